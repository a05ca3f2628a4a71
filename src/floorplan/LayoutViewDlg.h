#pragma once

#include "LayerTree.h"

#include <QWidget>

#include <memory>

class CLayerPanel;
class CMyTreeCtrl;
class Database;
class QTimer;
class QTreeWidgetItem;
class ReferenceLists;
struct COMMON_CONFIG;

// The layout view: the layer tree on the left and, from x = 262, the
// floor-plan panel that shows the selected layer with its live calls. The
// tree is loaded once, at creation; a new call brings its button's layer into
// view through NavigateToLayer(). While the view is shown, a 300 ms timer
// makes the calls blink and brings their state changes onto the plan.
class CLayoutViewDlg : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TreeLeft = 8;
    static constexpr int TreeWidth = 250;
    static constexpr int PanelLeft = 262;
    static constexpr int BlinkPeriodMs = 300;

    // The settings record gives the call colours and the date format, the
    // lists the call buttons, icons and service types; the plans' pictures
    // are read from layerDir.
    CLayoutViewDlg(Database& db, const COMMON_CONFIG& config, const ReferenceLists& lists,
                   const QString& layerDir, QWidget* parent = nullptr);
    ~CLayoutViewDlg() override;

    // Selects the layer's item, or, when that layer is already shown, makes
    // its call buttons blink at once. Returns the layer's name; for an
    // unknown ID selects the root item and returns "".
    QString NavigateToLayer(qint32 layerId);
    // The name of a layer, "" when unknown; nothing changes on screen.
    QString layerName(qint32 layerId) const;
    // Loads the tree again (after the layout editor saved, or the call
    // buttons changed) and shows the layer shown before, or the root when
    // that layer is gone.
    void reload();
    // Redraws the shown plan's call-button overlays.
    void BlinkToggle();
    // The root item's label in the current language.
    void RefreshRootText();

    // The layer shown, -1 until an item has been selected.
    qint32 currentLayerId() const { return m_currentLayerId; }
    // Largest layer ID of the tree, from which new layers would be numbered.
    qint32 maxLayerId() const { return m_maxLayerId; }
    CMyTreeCtrl* tree() const { return m_tree; }
    CLayerPanel* panel() const { return m_panel; }
    QTimer* blinkTimer() const { return m_blinkTimer; }

signals:
    // The tree was loaded again: the plans, their buttons or pictures may
    // have changed.
    void reloaded();

public:
    QTreeWidgetItem* rootItem() const { return m_rootItem; }
    // The layer record an item of the tree carries.
    static const LAYER_ITEM* layerOf(const QTreeWidgetItem* item);

    // The blink timer's tick: BlinkToggle() while the view is visible.
    void blinkTick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void selectionChanged();
    QTreeWidgetItem* findItem(qint32 layerId) const;

    Database& m_db;
    LayerNode m_layers; // the records the tree items point at
    qint32 m_maxLayerId = 0;
    qint32 m_currentLayerId = -1;
    CMyTreeCtrl* m_tree;
    CLayerPanel* m_panel;
    QTimer* m_blinkTimer;
    QTreeWidgetItem* m_rootItem = nullptr;
};
