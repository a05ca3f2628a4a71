#include "LayoutViewDlg.h"

#include "LanguageManager.h"
#include "MyTreeCtrl.h"
#include "WidgetHelpers.h"

#include <QKeyEvent>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int RootLabelId = 681;

// One tree item per layer node, below `parent`, carrying the node's record.
QTreeWidgetItem* addItems(LayerNode& node, QTreeWidgetItem* parent, CMyTreeCtrl* tree)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, node.label);
    CMyTreeCtrl::setItemData(item, reinterpret_cast<quintptr>(&node.item));
    for (const auto& child : node.children)
        addItems(*child, item, tree);
    return item;
}

} // namespace

CLayoutViewDlg::CLayoutViewDlg(Database& db, QWidget* parent)
    : QWidget(parent), m_tree(new CMyTreeCtrl(this)), m_panelArea(new QWidget(this))
{
    setObjectName(QStringLiteral("layoutView"));
    m_tree->setObjectName(QStringLiteral("layerTree"));
    m_panelArea->setObjectName(QStringLiteral("floorPlanArea"));

    // Until the floor-plan panel takes this place it shows a plain white area.
    QPalette white = m_panelArea->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_panelArea->setPalette(white);
    m_panelArea->setAutoFillBackground(true);

    QFont font(uiString(120));
    font.setPixelSize(15);
    m_tree->setFont(font);

    // A failed load keeps the layers read so far; the view shows them.
    m_maxLayerId = loadLayerTree(db, m_layers, uiString(RootLabelId)).maxId;
    m_rootItem = addItems(m_layers, nullptr, m_tree);
    m_rootItem->setExpanded(true);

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
    return reinterpret_cast<const LAYER_ITEM*>(CMyTreeCtrl::itemData(item));
}

QTreeWidgetItem* CLayoutViewDlg::findItem(qint32 layerId) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const LAYER_ITEM* layer = layerOf(*it);
        if (layer && layer->ID == layerId)
            return *it;
    }
    return nullptr;
}

QString CLayoutViewDlg::NavigateToLayer(qint32 layerId)
{
    QTreeWidgetItem* item = findItem(layerId);
    if (!item) {
        m_tree->setCurrentItem(m_rootItem);
        return {};
    }
    const LAYER_ITEM* layer = layerOf(item);
    if (layer->ID == m_currentLayerId) {
        BlinkToggle();
    } else {
        m_tree->setCurrentItem(item);
        m_tree->scrollToItem(item);
    }
    return layer->LayerName;
}

void CLayoutViewDlg::BlinkToggle()
{
    // The floor-plan panel redraws its call-button overlays here.
}

void CLayoutViewDlg::RefreshRootText()
{
    m_layers.label = uiString(RootLabelId);
    m_rootItem->setText(0, m_layers.label);
}

void CLayoutViewDlg::selectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    if (const LAYER_ITEM* layer = layerOf(selected.first()))
        m_currentLayerId = layer->ID;
}

void CLayoutViewDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_tree->setGeometry(TreeLeft, 0, TreeWidth, height());
    m_panelArea->setGeometry(PanelLeft, 0, std::max(0, width() - PanelLeft), height());
}

void CLayoutViewDlg::keyPressEvent(QKeyEvent* event)
{
    if (!swallowEnterOrEscape(event))
        QWidget::keyPressEvent(event);
}
