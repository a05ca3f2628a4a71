/*
 * Drives the floor-plan layout view against a temporary database that holds four layers under one
 * root. It checks the tree the view builds and where NavigateToLayer moves the selection, along
 * with the name it returns. It also checks the root caption after a language switch, how the view
 * is split between tree and panel, and the panel's blink timer. Each test builds its own database
 * and view. Where keys or the visibility of an enclosing window matter, the view is made the child
 * of a QDialog, and the dialog is shown instead.
 */
#include "CommonConfig.h"
#include "LanguageManager.h"
#include "LayerPanel.h"
#include "LayoutViewDlg.h"
#include "MyTreeCtrl.h"
#include "ReferenceLists.h"
#include "TestSupport.h"

#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QtTest>

namespace {

// Floor Plan
//   Main hall (1)
//     Stage (3)
//   Terrace (2)
//     Bar (4)
void addLayers(Database& db)
{
    // ParentID 0 puts a layer directly under the root item, while NodeLevel 1 rows hang under the
    // layer whose ID is their ParentID. So Stage sits under Main hall and Bar under Terrace.
    execSql(db, QStringLiteral("INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID) VALUES "
                               "(1, 'Main hall', 'a.png', 0, 0), (2, 'Terrace', 'b.png', 0, 0), "
                               "(3, 'Stage', 'c.png', 1, 1), (4, 'Bar', 'd.png', 1, 2)"));
}

// What the view needs besides the database: settings, lists and the Layer
// folder (empty here, so every plan is the white one).
struct ViewSources
{
    COMMON_CONFIG config;
    ReferenceLists lists;
    QTemporaryDir layers;

    ViewSources() { SetCommonConfigDefaults(config); }
};

// ViewSources is listed first because base classes are built in declaration order. That way
// config, lists and the layer folder already exist when CLayoutViewDlg is handed references to
// them and the folder's path.
struct View : ViewSources, CLayoutViewDlg
{
    explicit View(Database& db, QWidget* parent = nullptr)
        : CLayoutViewDlg(db, config, lists, layers.path(), parent)
    {
    }
};

} // namespace

class TestLayoutView : public QObject
{
    Q_OBJECT

private slots:
    void treeHoldsTheLayers();
    void navigateToLayer_data();
    void navigateToLayer();
    void navigatingToTheShownLayerKeepsTheSelection();
    void refreshRootText();
    void layout();
    void enterAndEscapeStayInTheView_data();
    void enterAndEscapeStayInTheView();
    void theSelectedLayerIsShownInThePanel();
    void blinkTimerRunsOnlyWhileShown();
};

void TestLayoutView::treeHoldsTheLayers()
{
    TempDatabase temp;
    addLayers(temp.db());
    View view(temp.db());

    QTreeWidgetItem* root = view.rootItem();
    QCOMPARE(root->text(0), QStringLiteral("Floor Plan"));
    // The root carries a layer record with ID 0, which is also what currentLayerId reports once
    // the root is selected.
    QCOMPARE(CLayoutViewDlg::layerOf(root)->ID, 0);
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(1)->child(0)->text(0), QStringLiteral("Bar"));
    QCOMPARE(CLayoutViewDlg::layerOf(root->child(1)->child(0))->FileName, QStringLiteral("d.png"));
    QCOMPARE(view.maxLayerId(), 4);
    // Nothing is selected at creation.
    QCOMPARE(view.currentLayerId(), -1);
    QVERIFY(view.tree()->selectedItems().isEmpty());
}

void TestLayoutView::navigateToLayer_data()
{
    QTest::addColumn<int>("layerId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("shown");

    QTest::newRow("a top-level layer") << 2 << "Terrace"
                                       << "Terrace" << 2;
    QTest::newRow("a layer inside a collapsed one") << 4 << "Bar"
                                                    << "Bar" << 4;
    // An ID with no layer behind it falls back to the root: the call returns an empty name, the
    // root becomes the one selected item, and currentLayerId reads 0.
    QTest::newRow("an unknown layer selects the root and gives no name") << 9 << ""
                                                                         << "Floor Plan" << 0;
}

void TestLayoutView::navigateToLayer()
{
    QFETCH(int, layerId);
    QFETCH(QString, name);
    QFETCH(QString, selected);
    QFETCH(int, shown);

    TempDatabase temp;
    addLayers(temp.db());
    View view(temp.db());
    view.resize(800, 600);
    view.show();
    // Starting on Stage means every row moves the selection away from a layer already shown, not
    // away from no selection at all.
    view.NavigateToLayer(3);

    QCOMPARE(view.NavigateToLayer(layerId), name);

    const QList<QTreeWidgetItem*> selection = view.tree()->selectedItems();
    QCOMPARE(selection.size(), 1);
    QCOMPARE(selection.first()->text(0), selected);
    QCOMPARE(view.currentLayerId(), shown);
    // A non-empty visual rectangle means the item is on screen. For Bar, that means its collapsed
    // parent Terrace was expanded and the tree scrolled to it.
    QVERIFY(!view.tree()->visualItemRect(selection.first()).isEmpty());
}

void TestLayoutView::navigatingToTheShownLayerKeepsTheSelection()
{
    TempDatabase temp;
    addLayers(temp.db());
    View view(temp.db());
    view.show();
    QCOMPARE(view.NavigateToLayer(3), QStringLiteral("Stage"));
    // The spy starts after the first call, so it counts only what the repeated call does.
    QSignalSpy selectionChanges(view.tree(), &QTreeWidget::itemSelectionChanged);

    QCOMPARE(view.NavigateToLayer(3), QStringLiteral("Stage"));

    QCOMPARE(selectionChanges.count(), 0);
    QCOMPARE(view.tree()->currentItem()->text(0), QStringLiteral("Stage"));
    QCOMPARE(view.currentLayerId(), 3);

    // The operator picks another layer; the next call switches back.
    view.tree()->setCurrentItem(view.rootItem()->child(1));
    // Setting the tree's current item is enough to change currentLayerId, so the shown layer
    // follows the operator's pick, and the next NavigateToLayer has a real change to make.
    QCOMPARE(view.currentLayerId(), 2);
    QCOMPARE(view.NavigateToLayer(3), QStringLiteral("Stage"));
    QCOMPARE(view.currentLayerId(), 3);
}

void TestLayoutView::refreshRootText()
{
    QTemporaryDir languages;
    QFile pack(languages.filePath(QStringLiteral("LangDeutsch.dll")));
    QVERIFY(pack.open(QIODevice::WriteOnly));
    // The pack's [strings] entries supply the texts used after SelectLanguage; the root caption
    // expected below comes from this file.
    pack.write("[strings]\n102=Deutsch\n681=Grundriss\n");
    pack.close();
    LanguageManager language(languages.path());

    TempDatabase temp;
    addLayers(temp.db());
    View view(temp.db());
    view.NavigateToLayer(4);
    QVERIFY(language.SelectLanguage(1));
    // RefreshRootText renames only the root: the layer names come from the database and stay as
    // they are, and the current item remains Bar, where NavigateToLayer put it.
    view.RefreshRootText();

    QCOMPARE(view.rootItem()->text(0), QStringLiteral("Grundriss"));
    QCOMPARE(view.rootItem()->child(0)->text(0), QStringLiteral("Main hall"));
    QCOMPARE(view.tree()->currentItem()->text(0), QStringLiteral("Bar"));
}

void TestLayoutView::layout()
{
    TempDatabase temp;
    View view(temp.db());
    view.resize(900, 500);
    view.show();

    // In a 900 by 500 view, the tree takes 250 pixels after an 8-pixel margin, a 4-pixel gap
    // follows, and the panel gets the rest: 900 - 262 = 638.
    QCOMPARE(view.tree()->geometry(), QRect(8, 0, 250, 500));
    QCOMPARE(view.panel()->geometry(), QRect(262, 0, 638, 500));
    // An empty layer table leaves the root alone, without an expand glyph.
    QCOMPARE(view.rootItem()->childCount(), 0);
    QVERIFY(view.tree()->glyphRect(view.rootItem()).isEmpty());
}

void TestLayoutView::enterAndEscapeStayInTheView_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestLayoutView::enterAndEscapeStayInTheView()
{
    QFETCH(int, key);
    TempDatabase temp;
    addLayers(temp.db());
    // The view lives inside a shown dialog, so a key that closed the window would show up as
    // window.isVisible() turning false.
    QDialog window;
    auto* view = new View(temp.db(), &window);
    view->resize(600, 300);
    window.show();
    view->NavigateToLayer(1);

    // Return and Escape are the keys a dialog takes as accept and reject. The view has to keep
    // them, leaving both the window and the shown layer as they were.
    QTest::keyClick(view->tree(), Qt::Key(key));
    QVERIFY(window.isVisible());
    QCOMPARE(view->currentLayerId(), 1);
}

void TestLayoutView::theSelectedLayerIsShownInThePanel()
{
    TempDatabase temp;
    addLayers(temp.db());
    View view(temp.db());
    view.resize(900, 500);
    view.show();
    CLayerPanel* panel = view.panel();
    // The panel shows no layer until the first navigation.
    QVERIFY(!panel->currentLayer());

    view.NavigateToLayer(2);
    QCOMPARE(panel->currentLayer()->LayerName, QStringLiteral("Terrace"));
    // The terrace's child layer stands on it.
    QCOMPARE(panel->entities().size(), std::size_t(1));
    QCOMPARE(panel->entities()[0].layer->LayerName, QStringLiteral("Bar"));

    // A new call on the shown layer redraws its calls at once.
    const bool phase = panel->blinkPhase();
    view.NavigateToLayer(2);
    // The repeated call flips the blink phase at once instead of waiting for the timer, and
    // BlinkToggle flips it back.
    QCOMPARE(panel->blinkPhase(), !phase);
    view.BlinkToggle();
    QCOMPARE(panel->blinkPhase(), phase);
}

void TestLayoutView::blinkTimerRunsOnlyWhileShown()
{
    TempDatabase temp;
    addLayers(temp.db());
    QDialog window;
    auto* view = new View(temp.db(), &window);
    view->resize(600, 300);
    // The timer follows visibility, not construction: it stays stopped until the enclosing window
    // is shown, then ticks every 300 ms.
    QVERIFY(!view->blinkTimer()->isActive());
    window.show();
    QVERIFY(view->blinkTimer()->isActive());
    QCOMPARE(view->blinkTimer()->interval(), 300);
    view->NavigateToLayer(1);

    CLayerPanel* panel = view->panel();
    const bool phase = panel->blinkPhase();
    view->blinkTick();
    QCOMPARE(panel->blinkPhase(), !phase);
    view->blinkTick();
    QCOMPARE(panel->blinkPhase(), phase);

    view->hide();
    QVERIFY(!view->blinkTimer()->isActive());
    // While the view is hidden, a direct blinkTick leaves the phase unchanged.
    view->blinkTick();
    QCOMPARE(panel->blinkPhase(), phase);
    view->show();
    QVERIFY(view->blinkTimer()->isActive());
    // The main window hidden to the tray hides the view with it.
    window.hide();
    QVERIFY(!view->blinkTimer()->isActive());
}

QTEST_MAIN(TestLayoutView)
#include "tst_layoutview.moc"
