#pragma once

#include "LayerTree.h"
#include "LayoutStore.h"
#include "MyDialog.h"
#include "PageVersions.h"

#include <vector>

class CLayerPanel;
class CMyTreeCtrl;
class DataContext;
class QPushButton;
class QTreeWidgetItem;

// Layout Management: the layer tree beside an edit-mode floor plan. The
// dialog edits its own copy of the tree and edit copies of the call
// buttons' placements; OK writes the layers, the root picture and the
// changed placements in one transaction (a refusal keeps the dialog open
// with the error), Cancel drops everything. When another station changed
// the layers or the call buttons since the dialog opened, OK writes nothing
// and offers to reload: the dialog then closes with reloadWanted(), and its
// opener reads both tables again and opens a new one. Whenever the dialog closes, the
// pictures no stored layer names are removed from the Layer folder.
class CLayoutSetDlg : public CMyDialog
{
    Q_OBJECT

public:
    explicit CLayoutSetDlg(DataContext& context, QWidget* parent = nullptr);
    ~CLayoutSetDlg() override;

    CMyTreeCtrl* tree() const { return m_tree; }
    CLayerPanel* panel() const { return m_panel; }
    QTreeWidgetItem* rootItem() const { return m_rootItem; }

    // The layers below the root as they stand in the tree, parents first,
    // with ParentID and NodeLevel from their place in it.
    std::vector<LayoutStore::LayerRow> layerRows() const;
    // The placements whose edit copy differs from the stored one.
    std::vector<LayoutStore::Placement> changedPlacements() const;
    // Writes everything; false with the error shown when the database
    // refused (nothing is written then).
    bool save();
    // Closed to be opened again on the tables as stored now.
    bool reloadWanted() const { return m_reloadWanted; }
    // The tables the dialog edits.
    static QStringList tables();

public slots:
    void accept() override;
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cleanUp();
    void selectionChanged();

    DataContext& m_data;
    PageVersions m_versions{m_data, tables()};
    LayerNode m_layers;
    CMyTreeCtrl* m_tree;
    CLayerPanel* m_panel;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QTreeWidgetItem* m_rootItem = nullptr;
    bool m_cleaned = false;
    bool m_reloadWanted = false;
};
