/*
 * A dialog for editing the floor-plan layer tree and where the call buttons sit on it. It loads
 * the layers from the database into a tree widget and gives each call button an edit copy of its
 * placement. An edit-mode CLayerPanel changes the layers and placements and shows whichever layer
 * the tree selects. On OK, save writes the layers as rows and the changed placements, then copies
 * the edit copies onto the buttons. The layer folder is cleaned once, whether the dialog finishes
 * or is destroyed.
 */
#include "LayoutSetDlg.h"

#include "DataContext.h"
#include "DebugOutput.h"
#include "LanguageManager.h"
#include "LayerPanel.h"
#include "MsgDlg.h"
#include "MyTreeCtrl.h"
#include "Texts.h"

#include <QPushButton>
#include <QSet>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int DialogId = 128;
constexpr int RootLabelId = 681;
const QSize MinimumSize(640, 400);

// True when the edit copy matches all six stored fields; such a button is left out of the save.
bool samePlacement(const PLACEMENT& a, const CALLER_ITEM& b)
{
    return a.LayerID == b.LayerID && a.ResID == b.ResID && a.x == b.x && a.y == b.y && a.w == b.w &&
           a.h == b.h;
}

} // namespace

CLayoutSetDlg::CLayoutSetDlg(DataContext& context, QWidget* parent)
    : CMyDialog(parent), m_data(context), m_tree(new CMyTreeCtrl(this))
{
    setObjectName(QStringLiteral("layoutSetDlg"));
    setWindowTitle(dialogString(DialogId));
    // Resizable, with a maximise box: the plan grows with the window.
    setFrameStyle(true, true, true, false, true);
    m_tree->setObjectName(QStringLiteral("layerTree"));

    // The page versions are read before the load; save checks against them, and they decide how a
    // failed save is handled.
    m_versions.read();
    const LayerTreeLoad load = loadLayerTree(*m_data.db, m_layers, uiString(RootLabelId));
    if (!load.error.isEmpty())
        debugLine(load.error);
    QString error;
    // The next layer id is the store's value, or one past the largest loaded id when the store
    // fails (returns zero or less), and never below that: store 5 and largest loaded 9 give 10.
    qint32 nextId = LayoutStore(*m_data.db, m_data.folder.layerDir).nextLayerId(&error);
    if (nextId <= 0) {
        debugLine(error);
        nextId = load.maxId + 1;
    }
    nextId = std::max(nextId, load.maxId + 1);
    m_rootItem = CLayerPanel::addTreeItems(m_layers, nullptr, m_tree);
    m_rootItem->setExpanded(true);

    // Edit copies of every placement; a button on a layer that no longer
    // exists is offered for placing again.
    QSet<qint32> layers;
    // The set holds the layers present in the tree, in the form onLayer gives them; a button whose
    // LayerID is not among them starts with an empty placement.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (const LAYER_ITEM* layer = CLayerPanel::layerOf(*it))
            layers.insert(PLACEMENT::onLayer(layer->ID));
    }
    for (const auto& button : m_data.lists.callers()) {
        button->editCopy = std::make_unique<PLACEMENT>(
            PLACEMENT{button->LayerID, button->ResID, button->x, button->y, button->w, button->h});
        if (!layers.contains(button->LayerID))
            *button->editCopy = PLACEMENT{};
    }

    m_panel = new CLayerPanel(m_tree, nextId, CLayerPanel::EditMode, m_data.config, m_data.lists,
                              m_data.folder.layerDir, this);
    m_panel->setObjectName(QStringLiteral("layerPanel"));

    m_ok = new QPushButton(uiString(106), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(uiString(107), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Neither button becomes the default on focus, so Enter in the tree or panel does not close
    // the dialog.
    for (QPushButton* button : {m_ok, m_cancel})
        button->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &CLayoutSetDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CLayoutSetDlg::selectionChanged);

    // The size it opens with on a large screen; a smaller one shrinks it to
    // its work area.
    setMinimumSize(MinimumSize);
    resize(1230, 680);
    // The selection signal is already connected, so this shows the root layer in the panel.
    m_tree->setCurrentItem(m_rootItem);
}

CLayoutSetDlg::~CLayoutSetDlg()
{
    cleanUp();
    // The items point into m_layers and the panel's records: they go first.
    disconnect(m_tree, nullptr, this, nullptr);
    m_tree->clear();
    delete m_panel;
    for (const auto& button : m_data.lists.callers())
        button->editCopy.reset();
}

void CLayoutSetDlg::selectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    // Only the first selected item is shown; an empty selection leaves the panel's layer as it
    // was.
    if (!selected.isEmpty())
        m_panel->SetLayer(selected.first());
}

std::vector<LayoutStore::LayerRow> CLayoutSetDlg::layerRows() const
{
    std::vector<LayoutStore::LayerRow> rows;
    // Depth-first, each child right after its parent's subtree starts.
    std::vector<std::pair<QTreeWidgetItem*, int>> stack;
    // The root itself is not a row; its children start at level 1. They are pushed in reverse, so
    // they pop in tree order: a root with A (holding A1) and B gives A at 1, A1 at 2, then B at 1.
    for (int i = m_rootItem->childCount() - 1; i >= 0; --i)
        stack.emplace_back(m_rootItem->child(i), 1);
    while (!stack.empty()) {
        const auto [item, level] = stack.back();
        stack.pop_back();
        const LAYER_ITEM* layer = CLayerPanel::layerOf(item);
        const LAYER_ITEM* parent = CLayerPanel::layerOf(item->parent());
        if (!layer || !parent)
            continue;
        LayoutStore::LayerRow row;
        row.layer = *layer;
        // ParentID comes from the item's place in the tree, so a layer moved in the tree is saved
        // under its new parent.
        row.layer.ParentID = parent->ID;
        row.nodeLevel = level;
        rows.push_back(row);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.emplace_back(item->child(i), level + 1);
    }
    return rows;
}

std::vector<LayoutStore::Placement> CLayoutSetDlg::changedPlacements() const
{
    std::vector<LayoutStore::Placement> placements;
    for (const auto& button : m_data.lists.callers()) {
        if (button->editCopy && !samePlacement(*button->editCopy, *button))
            placements.push_back({button->Addr, *button->editCopy});
    }
    return placements;
}

bool CLayoutSetDlg::save()
{
    // A pending icon is dropped before the placements are collected.
    m_panel->CancelPending();
    const std::vector<LayoutStore::Placement> placements = changedPlacements();
    QString error;
    LayoutStore store(*m_data.db, m_data.folder.layerDir, m_versions.check());
    if (!store.save(layerRows(), placements, m_layers.item.FileName, &error)) {
        debugLine(error);
        // The dialog stays open unless a reload is wanted, which rejects it.
        switch (m_versions.refusal(this, &error)) {
        case PageVersions::Refusal::None:
            ShowMessageText(operatorError(1150, error), uiString(104), CMsgDlg::MB_OK, this);
            break;
        case PageVersions::Refusal::Kept:
            break;
        case PageVersions::Refusal::Reload:
            // The plan holds the buttons of the lists: they are read again
            // only once this dialog is gone.
            m_reloadWanted = true;
            reject();
            break;
        }
        return false;
    }
    m_versions.saved();
    // The root's picture takes the store's fixed name only after a successful save.
    m_layers.item.FileName = QString::fromLatin1(LayoutStore::RootPicture);
    // Buttons take their edit copies only once the store has succeeded; a failed save leaves them
    // as loaded.
    for (const auto& button : m_data.lists.callers()) {
        if (!button->editCopy)
            continue;
        const PLACEMENT& p = *button->editCopy;
        button->LayerID = p.LayerID;
        button->ResID = p.ResID;
        button->x = p.x;
        button->y = p.y;
        button->w = p.w;
        button->h = p.h;
    }
    return true;
}

QStringList CLayoutSetDlg::tables()
{
    return {QStringLiteral("TB_Layer"), QStringLiteral("TB_Caller")};
}

void CLayoutSetDlg::accept()
{
    if (save())
        CMyDialog::accept();
}

void CLayoutSetDlg::done(int result)
{
    CMyDialog::done(result);
    // cleanUp also runs from the destructor; m_cleaned lets only the first call clean the folder.
    cleanUp();
}

void CLayoutSetDlg::cleanUp()
{
    if (m_cleaned)
        return;
    m_cleaned = true;
    QString error;
    // A cleaning error is only logged.
    LayoutStore(*m_data.db, m_data.folder.layerDir).cleanLayerFolder(&error);
    if (!error.isEmpty())
        debugLine(error);
}

void CLayoutSetDlg::resizeEvent(QResizeEvent* event)
{
    CMyDialog::resizeEvent(event);
    const QRect client = clientRect();
    const int w = client.width();
    const int h = client.height();
    // The tree is a 250-wide column at the left, and the panel fills the width from 275 to 15
    // short of the right edge. Both leave 65 below for the buttons, with heights clamped at zero:
    // a 1200×650 client area gives a 910×585 panel.
    m_tree->setGeometry(client.left() + 12, client.top() + 12, 250, std::max(0, h - 65));
    m_panel->setGeometry(client.left() + 275, client.top() + 12, std::max(0, w - 290), std::max(0, h - 65));
    m_ok->setGeometry(client.left() + w - 210, client.top() + h - 40, 90, 30);
    m_cancel->setGeometry(client.left() + w - 110, client.top() + h - 40, 90, 30);
}
