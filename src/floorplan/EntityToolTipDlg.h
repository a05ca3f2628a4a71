#pragma once

#include "ButtonState.h"
#include "PlanEntity.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class ReferenceLists;
struct COMMON_CONFIG;

// The translucent blue box beside a hovered icon: a layer's name, or a call
// button's name and, once the button has called, the date, time and service
// type of its last call. The floor-plan panel that owns it moves and shows it.
class CEntityToolTipDlg : public QWidget
{
    Q_OBJECT

public:
    CEntityToolTipDlg(const COMMON_CONFIG& config, const ReferenceLists& lists, QWidget* panel);

    // The lines shown for an entity: one for a layer or a button that has not
    // called, four once the button has called.
    // `live` is the button's live state.
    static QStringList rows(const PLAN_ENTITY& entity, const ReferenceLists& lists, int dateFormat,
                            const ButtonState& live = {});
    // The live states the box reads, the panel's copy; none reads none.
    void setButtonStates(const ButtonStates* states) { m_live = states; }

    // Shows the entity's details (repaints); none leaves only the tint.
    void SetEntity(const std::optional<PLAN_ENTITY>& entity);
    const std::optional<PLAN_ENTITY>& entity() const { return m_entity; }
    QStringList shownRows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const COMMON_CONFIG& m_config;
    const ReferenceLists& m_lists;
    std::optional<PLAN_ENTITY> m_entity;
    const ButtonStates* m_live = nullptr;
};
