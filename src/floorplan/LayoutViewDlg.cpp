/*
 * Builds the read-only layout view: the layer records are loaded into m_layers, mirrored as tree
 * items, and the tree is handed to a CLayerPanel in view mode. Selecting an item, by hand or
 * through NavigateToLayer() and reload(), records its layer ID and passes the item to the panel in
 * selectionChanged(). The tree items point into m_layers, so the tree is emptied before m_layers
 * is refilled or destroyed. A timer started on show and stopped on hide drives the panel's
 * blinking.
 */
#include "LayoutViewDlg.h"

#include "DebugOutput.h"
#include "LanguageManager.h"
#include "LayerPanel.h"
#include "MyTreeCtrl.h"
#include "WidgetHelpers.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int RootLabelId = 681;

} // namespace

CLayoutViewDlg::CLayoutViewDlg(Database& db, const COMMON_CONFIG& config, const ReferenceLists& lists,
                               const QString& layerDir, QWidget* parent)
    : QWidget(parent), m_db(db), m_tree(new CMyTreeCtrl(this)), m_blinkTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("layoutView"));
    m_tree->setObjectName(QStringLiteral("layerTree"));

    m_tree->setFont(LanguageManager::packFont(15));

    // A failed load keeps the layers read so far; the view shows them.
    m_maxLayerId = loadLayerTree(db, m_layers, uiString(RootLabelId)).maxId;
    m_rootItem = CLayerPanel::addTreeItems(m_layers, nullptr, m_tree);
    m_rootItem->setExpanded(true);

    // The panel is built after the tree is filled, so it starts from the loaded tree and the
    // largest layer ID found.
    m_panel = new CLayerPanel(m_tree, m_maxLayerId, CLayerPanel::ViewMode, config, lists, layerDir, this);
    m_blinkTimer->setInterval(BlinkPeriodMs);
    connect(m_blinkTimer, &QTimer::timeout, this, &CLayoutViewDlg::blinkTick);

    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CLayoutViewDlg::selectionChanged);
}

CLayoutViewDlg::~CLayoutViewDlg()
{
    // The items point into m_layers: let them go first.
    disconnect(m_tree, nullptr, this, nullptr);
    m_tree->clear();
}

const LAYER_ITEM* CLayoutViewDlg::layerOf(const QTreeWidgetItem* item)
{
    return CLayerPanel::layerOf(item);
}

QTreeWidgetItem* CLayoutViewDlg::findItem(qint32 layerId) const
{
    // Walks every item in tree order and returns the first whose record carries the ID; items
    // without a record are skipped.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const LAYER_ITEM* layer = layerOf(*it);
        if (layer && layer->ID == layerId)
            return *it;
    }
    return nullptr;
}

QString CLayoutViewDlg::layerName(qint32 layerId) const
{
    const QTreeWidgetItem* item = findItem(layerId);
    const LAYER_ITEM* layer = item ? layerOf(item) : nullptr;
    return layer ? layer->LayerName : QString();
}

QString CLayoutViewDlg::NavigateToLayer(qint32 layerId)
{
    QTreeWidgetItem* item = findItem(layerId);
    if (!item) {
        m_tree->setCurrentItem(m_rootItem);
        return {};
    }
    const LAYER_ITEM* layer = layerOf(item);
    // Selecting the item already current would change no selection and so reach nothing, so the
    // call buttons blink at once instead.
    if (layer->ID == m_currentLayerId) {
        BlinkToggle();
    } else {
        m_tree->setCurrentItem(item);
        m_tree->scrollToItem(item);
    }
    return layer->LayerName;
}

void CLayoutViewDlg::reload()
{
    // Kept before the reset below, which forgets the shown layer.
    const qint32 shown = m_currentLayerId;
    {
        // With the tree's signals blocked, clearing and refilling runs no selectionChanged(); the
        // panel is told to drop its layer itself before m_layers is overwritten.
        const QSignalBlocker blocker(m_tree);
        m_tree->clear();
        m_rootItem = nullptr;
        m_panel->SetLayer(nullptr);
        const LayerTreeLoad load = loadLayerTree(m_db, m_layers, uiString(RootLabelId));
        if (!load.error.isEmpty())
            debugLine(load.error);
        m_maxLayerId = load.maxId;
        m_rootItem = CLayerPanel::addTreeItems(m_layers, nullptr, m_tree);
        m_rootItem->setExpanded(true);
    }
    // The rebuilt tree has nothing selected; selecting below goes through selectionChanged()
    // again, which sets the ID anew.
    m_currentLayerId = -1;
    emit reloaded();
    if (shown < 0)
        return;
    QTreeWidgetItem* item = findItem(shown);
    m_tree->setCurrentItem(item ? item : m_rootItem);
    m_tree->scrollToItem(m_tree->currentItem());
}

void CLayoutViewDlg::BlinkToggle()
{
    m_panel->BlinkToggle();
}

void CLayoutViewDlg::blinkTick()
{
    // A tick that arrives while the view is hidden changes nothing.
    if (isVisible())
        m_panel->BlinkToggle();
}

void CLayoutViewDlg::RefreshRootText()
{
    m_tree->setFont(LanguageManager::packFont(15));
    m_layers.label = uiString(RootLabelId);
    m_rootItem->setText(0, m_layers.label);
}

void CLayoutViewDlg::selectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    if (const LAYER_ITEM* layer = layerOf(selected.first())) {
        m_currentLayerId = layer->ID;
        // An item without a layer record leaves the current ID and the panel's layer as they were.
        m_panel->SetLayer(selected.first());
    }
}

void CLayoutViewDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_tree->setGeometry(TreeLeft, 0, TreeWidth, height());
    // Held at width 0 when the view is narrower than PanelLeft (262).
    m_panel->setGeometry(PanelLeft, 0, std::max(0, width() - PanelLeft), height());
}

void CLayoutViewDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_blinkTimer->start();
}

void CLayoutViewDlg::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_blinkTimer->stop();
}

void CLayoutViewDlg::keyPressEvent(QKeyEvent* event)
{
    // Keys the helper takes are not passed on to QWidget.
    if (!swallowEnterOrEscape(event))
        QWidget::keyPressEvent(event);
}
