#pragma once

#include "FormDialog.h"
#include "OndutyStore.h"

#include <vector>

class DataContext;
class QComboBox;
class QTimeEdit;

// The form that adds a timetable entry (no item) or modifies one: staff
// member, time window, service area and "ALL" or one button of that area.
// OK is refused with a message while no member, area or button is chosen.
class COndutyEditDlg : public CFormDialog
{
    Q_OBJECT

public:
    COndutyEditDlg(const ONDUTY_ITEM* item, DataContext& context, QWidget* parent = nullptr);

    // The entry as entered (ID kept); valid once the form closed with OK.
    ONDUTY_ITEM item() const { return m_item; }

    QComboBox* userCombo() const { return m_user; }
    QTimeEdit* startEdit() const { return m_start; }
    QTimeEdit* endEdit() const { return m_end; }
    QComboBox* areaCombo() const { return m_area; }
    QComboBox* buttonCombo() const { return m_button; }

public slots:
    void accept() override;

private:
    // "ALL", then the buttons on the area; `address` is selected when listed.
    void fillButtons(qint32 areaId, qint32 address);
    QTimeEdit* addTime(int control, const QString& objectName, qint32 seconds);

    DataContext& m_data;
    ONDUTY_ITEM m_item;
    QComboBox* m_user;
    QTimeEdit* m_start;
    QTimeEdit* m_end;
    QComboBox* m_area;
    QComboBox* m_button;
};
