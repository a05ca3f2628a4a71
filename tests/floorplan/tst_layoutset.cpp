/*
 * Drives the floor-plan layout editor against a temporary database seeded with three layers, four
 * call buttons and one icon, plus plan pictures in the layer folder. Each test opens CLayoutSetDlg
 * and works its CLayerPanel and tree by direct calls and synthetic mouse events. It then compares
 * the stored TB_Layer and TB_Caller rows and the folder's file list with snapshots taken
 * beforehand. Edits go to each button's editCopy and reach the stored row only when OK saves. The
 * helpers render layers and rows as one-line strings so trees and tables compare as string lists,
 * while CMsgDlg::setNextAnswer presets the answer to the next message box.
 */
#include "CallBoard.h"
#include "DataContext.h"
#include "EntityCallerEditDlg.h"
#include "FaultyDatabase.h"
#include "LayerEditDlg.h"
#include "LayerPanel.h"
#include "LayerTree.h"
#include "LayoutSetDlg.h"
#include "LayoutStore.h"
#include "LayoutViewDlg.h"
#include "MsgDlg.h"
#include "MyImageWnd.h"
#include "MyListCtrl.h"
#include "MyTreeCtrl.h"
#include "Schema.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestViews.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

namespace {

// Passed both when the database is created and when a second connection opens it, so both
// connections use the same value.
const QString Key = QStringLiteral("80264708826");

// QVERIFY returns from this helper on failure, so the calling test carries on, but it is already
// marked failed.
void writePicture(const QString& path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

// Every layer of a tree as "ID parent level name file x,y wxh icon", depth-first.
QStringList dump(const QTreeWidgetItem* item, int level = 0)
{
    // Level 0 is the dialog's root item, which gets no line. Its children are level 1, and the
    // root's own layer supplies their parent ID.
    QStringList lines;
    if (level > 0) {
        const LAYER_ITEM* l = CLayerPanel::layerOf(item);
        const LAYER_ITEM* p = CLayerPanel::layerOf(item->parent());
        // The two-string arg fills %4 and %5 in one pass, so a name holding "%" is not substituted
        // again. The format matches storedLayers, so a tree line and a stored row of the same
        // layer read alike.
        lines.append(QStringLiteral("%1 %2 %3 %4 %5 %6,%7 %8x%9 %10")
                         .arg(l->ID)
                         .arg(p->ID)
                         .arg(level)
                         .arg(l->LayerName, l->FileName)
                         .arg(l->x)
                         .arg(l->y)
                         .arg(l->w)
                         .arg(l->h)
                         .arg(l->ResID));
    }
    // Children are visited in tree order, each subtree before its next sibling.
    for (int i = 0; i < item->childCount(); ++i)
        lines += dump(item->child(i), level + 1);
    return lines;
}

// The query has no ORDER BY, so rows come in whatever order the database returns them. Callers
// either search with contains or rely on that order as it comes.
QStringList storedLayers(Database& db)
{
    QStringList rows;
    Statement query = db.prepare(QStringLiteral(
        "SELECT ID, ParentID, NodeLevel, LayerName, FileName, x, y, w, h, ResID FROM TB_Layer"));
    while (query.next()) {
        rows.append(QStringLiteral("%1 %2 %3 %4 %5 %6,%7 %8x%9 %10")
                        .arg(query.integer(0))
                        .arg(query.integer(1))
                        .arg(query.integer(2))
                        .arg(query.text(3), query.text(4))
                        .arg(query.integer(5))
                        .arg(query.integer(6))
                        .arg(query.integer(7))
                        .arg(query.integer(8))
                        .arg(query.integer(9)));
    }
    return rows;
}

// Ordered by Addr, so with buttons 11 to 14 index 0 is button 11 and index 3 is button 14. An
// example line is "14 -1 1 500 400 32 32", read as Addr, LayerID, ResID, x, y, w, h.
QStringList storedPlacements(Database& db)
{
    QStringList rows;
    Statement query =
        db.prepare(QStringLiteral("SELECT Addr, LayerID, ResID, x, y, w, h FROM TB_Caller ORDER BY Addr"));
    while (query.next()) {
        QStringList values;
        // All seven columns are read as integers, so a NULL LayerID would print as 0.
        for (int c = 0; c < 7; ++c)
            values.append(QString::number(query.integer(c)));
        rows.append(values.join(QLatin1Char(' ')));
    }
    return rows;
}

// Walks every item, including the dialog's root item whose layer has ID 0, so shows can select the
// root plan by ID 0. Returns nullptr when no layer has the ID.
QTreeWidgetItem* findItem(QTreeWidget* tree, qint32 id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (CLayerPanel::layerOf(*it)->ID == id)
            return *it;
    }
    return nullptr;
}

// Lists plain files only, so a folder named like a picture never appears. The sort is
// case-sensitive by name, so "B.PNG" comes before lowercase names.
QStringList files(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    return names;
}

} // namespace

// QtTest calls init before and cleanup after each slot, so every test starts from the same freshly
// seeded database and folder.
class TestLayoutSet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layerTreeRoundTrip();
    void refusedLayerInsertKeepsRowsPlacementsAndPictures();
    void newRootPictureReplacesHomeAfterTheCommit();
    void cleanUpRemovesOnlyUnusedPictures_data();
    void cleanUpRemovesOnlyUnusedPictures();
    void newLayerIdPassesEveryUsedId();
    void cancelLeavesEverythingAndRemovesNewPictures();
    void clickPlacesAtThePicturePoint();
    void rootPlacementIsToldApartFromNotPlaced_data();
    void rootPlacementIsToldApartFromNotPlaced();
    void placedLayerAndButtonAreSavedByOk();
    void swappingTheButtonKeepsItsPlace();
    void deletingALayerUnplacesItsButtons();
    void rightClickWhilePlacingCancels();
    void menuEnabling_data();
    void menuEnabling();
    void draggingNeverRendersEverything();
    void buttonOnAMissingLayerIsOfferedAgain();
    void failedPictureWriteChangesNothing();
    void layerFormChecks_data();
    void layerFormChecks();
    void liveViewReloadKeepsTheShownLayer();
    void anotherStationsChangeRefusesOk_data();
    void anotherStationsChangeRefusesOk();

private:
    // The connection that m_data opened; every dialog is built on the same DataContext.
    Database& db() { return *m_data->db; }
    QString layerDir() const { return m_data->folder.layerDir; }
    // The dialog shown, its panel 1000 x 800 pixels (the 2000 x 1600 plans
    // fit at scale 0.5).
    std::unique_ptr<CLayoutSetDlg> openDialog();
    // The loaded button from the context's lists. Its x and LayerID hold the stored state, and
    // editCopy holds the dialog's edits, which the cancel test expects to be empty again after a
    // reject.
    CALLER_ITEM* button(quint16 addr) { return m_data->lists.findCaller(addr); }
    // Whether the "Add Call Button" form of the open dialog offers the button.
    bool offered(quint16 addr);
    // Whether the plan of the layer shows the button.
    static bool shows(CLayoutSetDlg& dialog, qint32 layerId, const CALLER_ITEM* button);

    // Holds both the database and the layer folder. cleanup resets it after m_data, so the context
    // closes before the directory is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
};

// Floor Plan (home.png) with Hall (1, hall.png) holding Kitchen (2,
// kitchen.png) and Garden (3, garden.png). Buttons 11 and 12 stand on the
// hall, 13 in the kitchen, 14 is not placed. One icon, ID 1.
void TestLayoutSet::init()
{
    // A new directory per test keeps tests from seeing each other's files.
    m_dir = std::make_unique<QTemporaryDir>();
    {
        // The braces end this seeding connection before m_data starts on the same path.
        auto database = createTestDatabase(m_dir->path(), Key);
        // The doubled quote is SQL escaping, so the stored name is Kitchen's, as the round trip
        // expects. Hall and Garden sit on the root at level 1, and Kitchen sits under Hall at
        // level 2.
        execSql(*database,
                QStringLiteral(
                    "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h)"
                    " VALUES (1, 'Hall', 'hall.png', 1, 0, 1, 300, 200, 32, 32),"
                    " (2, 'Kitchen''s', 'kitchen.png', 2, 1, 1, 400, 400, 32, 32),"
                    " (3, 'Garden', 'garden.png', 1, 0, 1, 600, 200, 32, 32)"));
        // Button 14's zeros mean not placed. Buttons 11 and 12 stand on the hall plan at picture
        // points (500,500) and (900,700).
        execSql(*database,
                QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID, ResID, x, y, w, h) VALUES"
                               " (11, 'T11', 1, 1, 500, 500, 32, 32),"
                               " (12, 'T12', 1, 1, 900, 700, 32, 32),"
                               " (13, 'T13', 2, 1, 100, 100, 32, 32),"
                               " (14, 'T14', 0, 0, 0, 0, 0, 0)"));
        // The icon is encoded as PNG into a byte array and bound as the Image blob. The layer form
        // expects it to come back as resource 1.
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        Statement insert = database->prepare(QStringLiteral(
            "INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES ('Seat', 32, 32, ?1)"));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        insert.bind(1, png).run();
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    // QVERIFY2 prints the start error so a failing setup explains itself.
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    QDir().mkpath(layerDir());
    // Every plan is 2000 x 1600, twice the panel size, which gives scale 0.5.
    writePicture(QDir(layerDir()).filePath(QStringLiteral("home.png")), QSize(2000, 1600), Qt::white);
    for (const char* name : {"hall.png", "kitchen.png", "garden.png"})
        writePicture(QDir(layerDir()).filePath(QString::fromLatin1(name)), QSize(2000, 1600), Qt::lightGray);
}

void TestLayoutSet::cleanup()
{
    m_data.reset();
    m_dir.reset();
}

// Geometry is set after show so the panel is exactly 1000 x 800 whatever the layout chose. At
// scale 0.5, panel point (250,200) is picture point (500,400).
std::unique_ptr<CLayoutSetDlg> TestLayoutSet::openDialog()
{
    auto dialog = std::make_unique<CLayoutSetDlg>(*m_data);
    dialog->show();
    dialog->panel()->setGeometry(275, 40, 1000, 800);
    // The root is made current and loaded explicitly, so each test starts on the root plan.
    dialog->tree()->setCurrentItem(dialog->rootItem());
    dialog->panel()->SetLayer(dialog->rootItem());
    return dialog;
}

void TestLayoutSet::layerTreeRoundTrip()
{
    // Seven layers: 4 under a missing parent, 5 and 6 each other's parent.
    execSql(db(), QStringLiteral(
                      "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h)"
                      " VALUES (4, 'Orphan', 'o.png', 2, 99, 1, 50, 60, 20, 30),"
                      " (5, 'Loop A', 'a.png', 2, 6, 1, 70, 80, 40, 50),"
                      " (6, 'Loop B', 'b.png', 3, 5, 1, 90, 100, 60, 70),"
                      " (7, 'Shed', 's.png', 2, 3, 1, 110, 120, 80, 90)"));
    // The three seeded layers plus four new ones make seven tree lines.
    QStringList before;
    {
        // The scope destroys the dialog before the stored rows are read.
        auto dialog = openDialog();
        before = dump(dialog->rootItem());
        QCOMPARE(before.size(), 7);
        QVERIFY(dialog->save());
    }
    // Stored where the tree shows them: the orphan and the loop's first
    // layer at the top, each child one level below its parent.
    const QStringList stored = storedLayers(db());
    // The orphan gets ParentID 0 and level 1. Layer 5 moves to the top, and 6 sits one level below
    // it at 2 instead of its stored 3.
    QVERIFY(stored.contains(QStringLiteral("4 0 1 Orphan o.png 50,60 20x30 1")));
    QVERIFY(stored.contains(QStringLiteral("5 0 1 Loop A a.png 70,80 40x50 1")));
    QVERIFY(stored.contains(QStringLiteral("6 5 2 Loop B b.png 90,100 60x70 1")));
    QVERIFY(stored.contains(QStringLiteral("2 1 2 Kitchen's kitchen.png 400,400 32x32 1")));

    // The same layers under the same parents (siblings come back by ID).
    auto again = openDialog();
    QStringList after = dump(again->rootItem());
    after.sort();
    before.sort();
    QCOMPARE(after, before);
}

void TestLayoutSet::refusedLayerInsertKeepsRowsPlacementsAndPictures()
{
    const QStringList layers = storedLayers(db());
    const QStringList placements = storedPlacements(db());
    const QByteArray home = fileBytes(QDir(layerDir()).filePath(QStringLiteral("home.png")));
    // Only an INSERT INTO TB_Layer whose bound value at position 1 is "3" fails. The test then
    // expects rows, placements and pictures exactly as they were before OK.
    FaultyDatabase::around(m_data->db)
        .fail(QStringLiteral("INSERT INTO TB_Layer"))
        .withMessage(QStringLiteral("layer refused"))
        .whenBound(QStringLiteral("3"), 1);
    auto dialog = openDialog();
    // An unsaved edit that must not reach either the stored row or button 11's loaded x.
    button(11)->editCopy->x = 777;
    // The root gets a new picture as well.
    QVERIFY(dialog->panel()->applyLayerEdit(const_cast<LAYER_ITEM*>(CLayerPanel::layerOf(dialog->rootItem())),
                                            QStringLiteral("Floor"), 32, 32, 1,
                                            QImage(QSize(50, 40), QImage::Format_RGB32), true));
    // The snapshot is taken after the edit wrote its picture, so OK itself must add or remove no
    // file.
    const QStringList pictures = files(layerDir());

    // IDOK answers the error box. -1 afterwards keeps the preset from carrying over to a later
    // box.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    dialog->accept();
    CMsgDlg::setNextAnswer(-1);
    // A refused save leaves the dialog open and not accepted.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->result() != QDialog::Accepted);
    QCOMPARE(storedLayers(db()), layers);
    QCOMPARE(storedPlacements(db()), placements);
    QCOMPARE(button(11)->x, 500);
    QCOMPARE(files(layerDir()), pictures);
    QCOMPARE(fileBytes(QDir(layerDir()).filePath(QStringLiteral("home.png"))), home);
}

void TestLayoutSet::anotherStationsChangeRefusesOk_data()
{
    // Cancel keeps the dialog with its edits, while Retry asks for a reload.
    QTest::addColumn<QString>("change"); // what another station writes while the dialog is open
    QTest::addColumn<int>("answer");
    QTest::newRow("a renamed layer, the editor kept")
        << "UPDATE TB_Layer SET LayerName = 'Patio' WHERE ID = 3" << int{CMsgDlg::IDCANCEL};
    QTest::newRow("a moved call button, the editor opened again")
        << "UPDATE TB_Caller SET x = 321 WHERE Addr = 12" << int{CMsgDlg::IDRETRY};
}

void TestLayoutSet::anotherStationsChangeRefusesOk()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    auto dialog = openDialog();
    button(11)->editCopy->x = 777;
    // A second connection stands for another station writing while the dialog is open.
    auto other = openTestDatabase(m_dir->path(), Key);
    QVERIFY(other);
    execSql(*other, change);
    // Snapshots are taken after the foreign write, so they hold that write and nothing from this
    // dialog.
    const QStringList layers = storedLayers(db());
    const QStringList placements = storedPlacements(db());

    CMsgDlg::setNextAnswer(answer);
    dialog->accept();
    QVERIFY(CMsgDlg::lastText().startsWith(QStringLiteral("Another station changed the ")));
    QCOMPARE(storedLayers(db()), layers);
    QCOMPARE(storedPlacements(db()), placements);
    QCOMPARE(button(11)->x, 500);
    // Only Retry asks the opener to reload, and then the dialog closes without saving.
    QCOMPARE(dialog->reloadWanted(), answer == CMsgDlg::IDRETRY);
    // Kept, the dialog stays with its edits; to reload, it closes without
    // saving for its opener to open it again.
    QCOMPARE(dialog->isVisible(), answer != CMsgDlg::IDRETRY);
    QVERIFY(dialog->result() != QDialog::Accepted);
}

void TestLayoutSet::newRootPictureReplacesHomeAfterTheCommit()
{
    // next.png is 30 x 20 and red, so its bytes differ from the 2000 x 1600 white home.png.
    const QString next = QDir(layerDir()).filePath(QStringLiteral("next.png"));
    writePicture(next, QSize(30, 20), Qt::red);
    LayoutStore store(db(), layerDir());
    QString error;
    // Empty layer and placement lists with a new root file name: every layer row goes, and
    // home.png takes next.png's bytes.
    QVERIFY2(store.save({}, {}, QStringLiteral("next.png"), &error), qPrintable(error));
    QCOMPARE(fileBytes(QDir(layerDir()).filePath(QStringLiteral("home.png"))), fileBytes(next));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM TB_Layer")), 0);
    // No home.png.new may be left in the folder after the save.
    QVERIFY(!files(layerDir()).contains(QStringLiteral("home.png.new")));
}

void TestLayoutSet::cleanUpRemovesOnlyUnusedPictures_data()
{
    QTest::addColumn<bool>("tableReadable");
    QTest::addColumn<QStringList>("left");
    // unstored.png and B.PNG go, so the upper-case extension counts as a picture. notes.txt stays
    // because it is not a picture.
    QTest::newRow("unused pictures of any letter case go; home, stored and other files stay")
        << true << QStringList{"garden.png", "hall.png", "home.png", "kitchen.png", "notes.txt"};
    // With the layer table renamed the store cannot tell which pictures are used, so every file
    // stays and an error is reported.
    QTest::newRow("an unreadable layer table deletes nothing")
        << false << QStringList{"B.PNG",       "garden.png", "hall.png",    "home.png",
                                "kitchen.png", "notes.txt",  "unstored.png"};
}

void TestLayoutSet::cleanUpRemovesOnlyUnusedPictures()
{
    QFETCH(bool, tableReadable);
    QFETCH(QStringList, left);
    for (const char* name : {"unstored.png", "B.PNG", "notes.txt"}) {
        QFile file(QDir(layerDir()).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A directory named like a picture must survive. files() never lists it, so it is checked on
    // its own at the end.
    QDir(layerDir()).mkdir(QStringLiteral("folder.png"));
    if (!tableReadable)
        execSql(db(), QStringLiteral("ALTER TABLE TB_Layer RENAME TO TB_LayerGone"));
    QString error;
    LayoutStore(db(), layerDir()).cleanLayerFolder(&error);
    // The error text is empty exactly when the table could be read.
    QCOMPARE(error.isEmpty(), tableReadable);
    QCOMPARE(files(layerDir()), left);
    QVERIFY(QFileInfo(QDir(layerDir()).filePath(QStringLiteral("folder.png"))).isDir());
}

void TestLayoutSet::newLayerIdPassesEveryUsedId()
{
    // An on-duty row naming layer 9 pushes the next ID to 10, although the highest layer ID is 3.
    // The panel must agree with the store.
    execSql(db(), QStringLiteral("INSERT INTO TB_Onduty (UName, LayerID) VALUES ('ann', 9)"));
    QCOMPARE(LayoutStore(db(), layerDir()).nextLayerId(), 10);
    auto dialog = openDialog();
    QCOMPARE(dialog->panel()->nextLayerId(), 10);
}

void TestLayoutSet::cancelLeavesEverythingAndRemovesNewPictures()
{
    const QStringList layers = storedLayers(db());
    const QStringList placements = storedPlacements(db());
    const QStringList pictures = files(layerDir());
    {
        auto dialog = openDialog();
        auto layer = std::make_unique<LAYER_ITEM>();
        layer->LayerName = QStringLiteral("Terrace");
        layer->w = layer->h = 32;
        layer->ResID = 1;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::green);
        // The new layer's picture is written when the layer is placed, one file more, and reject
        // must remove it again.
        dialog->panel()->beginAddLayer(std::move(layer), picture);
        QVERIFY(dialog->panel()->placePending(QPoint(100, 100)));
        QCOMPARE(files(layerDir()).size(), pictures.size() + 1);
        // An unsaved placement that must vanish with the cleared editCopy.
        button(14)->editCopy->LayerID = 3;
        dialog->reject();
    }
    QCOMPARE(storedLayers(db()), layers);
    QCOMPARE(storedPlacements(db()), placements);
    QCOMPARE(files(layerDir()), pictures);
    QVERIFY(!button(14)->editCopy);
}

void TestLayoutSet::clickPlacesAtThePicturePoint()
{
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    // Half scale comes from the 2000 x 1600 plans in the 1000 x 800 panel.
    QCOMPARE(panel->planGeometry().scale(), 0.5f);
    CALLER_ITEM* b = button(14);
    b->editCopy->ResID = 1;
    b->editCopy->w = b->editCopy->h = 32;
    panel->beginAddCaller(b);
    QVERIFY(panel->isPending());
    // At scale 0.5, panel point (250,200) becomes picture point (500,400), which the next checks
    // expect.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(250, 200));
    QVERIFY(!panel->isPending());
    QCOMPARE(b->editCopy->LayerID, PLACEMENT::OnRoot);
    QCOMPARE(QPoint(b->editCopy->x, b->editCopy->y), QPoint(500, 400));
    QVERIFY(shows(*dialog, 0, b));
    // A placed button is no longer listed in the "Add Call Button" form.
    QVERIFY(!offered(14));

    // Stored as a root placement, it comes back on the root plan.
    QVERIFY(dialog->save());
    // Index 3 is button 14, stored with LayerID -1 for the root. 0 stays free to mean not placed.
    QCOMPARE(storedPlacements(db()).at(3), QStringLiteral("14 -1 1 500 400 32 32"));
    // The dialog goes, and the buttons are reloaded from the stored rows, so the next dialog sees
    // only what was saved.
    dialog.reset();
    QVERIFY(m_data->lists.loadCallers(db()).isEmpty());
    auto again = openDialog();
    QVERIFY(shows(*again, 0, button(14)));
    QVERIFY(!offered(14));
}

bool TestLayoutSet::offered(quint16 addr)
{
    // A form built on the same lists. Its rows are keyed by the button's pointer value, and
    // findRow gives a negative row when the button is not listed.
    CEntityCallerEditDlg form(nullptr, m_data->lists);
    return form.callerList()->findRow(reinterpret_cast<quintptr>(button(addr))) >= 0;
}

bool TestLayoutSet::shows(CLayoutSetDlg& dialog, qint32 layerId, const CALLER_ITEM* button)
{
    // Selecting the layer in the tree loads its plan into the panel. The dialog is left on that
    // layer afterwards.
    dialog.tree()->setCurrentItem(findItem(dialog.tree(), layerId));
    const std::vector<PLAN_ENTITY>& entities = dialog.panel()->entities();
    // The button must be present among the plan's entities and visible.
    return std::any_of(entities.begin(), entities.end(),
                       [button](const PLAN_ENTITY& e) { return e.caller == button && e.visible; });
}

void TestLayoutSet::rootPlacementIsToldApartFromNotPlaced_data()
{
    // The text is spliced into the SQL, so "NULL" becomes an SQL NULL rather than a string.
    QTest::addColumn<QString>("stored");       // TB_Caller.LayerID of button 14
    QTest::addColumn<int>("plan");             // the layer whose plan shows it; -1 none
    QTest::addColumn<QList<int>>("navigated"); // the plans its call names and brings into view

    QTest::newRow("a button placed on the root plan shows there and its call brings the root")
        << "-1" << 0 << QList<int>{0};
    QTest::newRow("a 0 of an older database reads as not placed, offered for placing")
        << "0" << -1 << QList<int>{};
    QTest::newRow("a NULL of an older database reads as not placed, offered for placing")
        << "NULL" << -1 << QList<int>{};
    QTest::newRow("a button on a child plan shows on that plan only") << "3" << 3 << QList<int>{3};
}

void TestLayoutSet::rootPlacementIsToldApartFromNotPlaced()
{
    QFETCH(QString, stored);
    QFETCH(int, plan);
    QFETCH(QList<int>, navigated);
    // Places button 14 at (400,300) with the icon and size filled in, so only LayerID decides
    // where it shows.
    execSql(db(), QStringLiteral("UPDATE TB_Caller SET LayerID=%1, ResID=1, x=400, y=300, w=32, h=32"
                                 " WHERE Addr=14")
                      .arg(stored));
    QVERIFY(m_data->lists.loadCallers(db()).isEmpty());

    {
        auto dialog = openDialog();
        for (const qint32 layer : {0, 1, 2, 3})
            QCOMPARE(shows(*dialog, layer, button(14)), layer == plan);
        QCOMPARE(offered(14), plan < 0);
        // OK keeps the placement as it was read (a button on no plan as 0).
        QVERIFY(dialog->save());
        // COALESCE reads NULL as 0, so a save that keeps NULL and a save that writes 0 both pass
        // the NULL row.
        QCOMPARE(scalar(db(), QStringLiteral("SELECT COALESCE(LayerID, 0) FROM TB_Caller WHERE Addr=14")),
                 qint64(stored == QLatin1String("NULL") ? 0 : stored.toInt()));
    }

    // A call names the plan its button stands on, the root plan too; the
    // window's views bring that plan into view (tst_mainwindow).
    TestViews views;
    TestClock clock;
    // A call board on the same database and lists, with a test clock. The watched views record
    // which plans each call names.
    CallBoard board(db(), m_data->config, m_data->lists, nullptr, clock);
    views.watch(board);
    CALL_EVENT press;
    press.Addr = 14;
    press.Date = 20261216;
    press.Time = 12 * 3600;
    press.KeyCode = 1;
    // A press of button 14 with key code 1 makes one call row.
    board.handleCallEvent(press);
    QCOMPARE(views.named, navigated);
    QCOMPARE(views.rows.size(), 1);
    QCOMPARE(views.rows.first().LayerName, plan < 0 ? QString() : QStringLiteral("Hall %1").arg(plan));
}

void TestLayoutSet::placedLayerAndButtonAreSavedByOk()
{
    // The new layer is placed on Garden, and the button lands there too.
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    dialog->tree()->setCurrentItem(findItem(dialog->tree(), 3));
    auto layer = std::make_unique<LAYER_ITEM>();
    layer->LayerName = QStringLiteral("Shed");
    layer->w = layer->h = 40;
    layer->ResID = 1;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    panel->beginAddLayer(std::move(layer), picture);
    // Panel (100,150) at scale 0.5 places the Shed icon at picture point (200,300).
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 150));
    CALLER_ITEM* b = button(14);
    b->editCopy->ResID = 1;
    b->editCopy->w = b->editCopy->h = 32;
    panel->beginAddCaller(b);
    // Panel (300,300) puts button 14 at picture point (600,600) on Garden.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(300, 300));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));

    const QStringList stored = storedLayers(db());
    QCOMPARE(stored.size(), 4);
    // The new layer takes ID 4, the next free one, with parent 3 at level 2.
    QVERIFY2(stored.last().startsWith(QStringLiteral("4 3 2 Shed ")), qPrintable(stored.last()));
    QVERIFY(stored.last().endsWith(QStringLiteral(" 200,300 40x40 1")));
    // Field 4 of the line is the picture file name generated for the new layer, which must exist
    // in the folder.
    const QString file = stored.last().section(QLatin1Char(' '), 4, 4);
    QVERIFY(QFile::exists(QDir(layerDir()).filePath(file)));
    QCOMPARE(storedPlacements(db()).at(3), QStringLiteral("14 3 1 600 600 32 32"));
    // OK also updates the loaded button, not only its stored row.
    QCOMPARE(button(14)->LayerID, 3);
}

void TestLayoutSet::swappingTheButtonKeepsItsPlace()
{
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    dialog->tree()->setCurrentItem(findItem(dialog->tree(), 1));
    // Panel (250,250) is picture (500,500), where button 11 stands on the hall.
    panel->hoverAt(QPoint(250, 250)); // button 11 at (500,500)
    QVERIFY(panel->hovered() && panel->hovered()->caller == button(11));
    button(14)->editCopy->ResID = 1;
    button(14)->editCopy->w = 40;
    button(14)->editCopy->h = 40;
    // Button 14 takes button 11's layer and position but keeps its own icon and its 40 x 40 size.
    // Button 11 is left all zeros, not placed.
    panel->swapCaller(button(14));
    const PLACEMENT& now = *button(14)->editCopy;
    QCOMPARE(QList<int>({now.LayerID, now.ResID, now.x, now.y, now.w, now.h}),
             QList<int>({1, 1, 500, 500, 40, 40}));
    const PLACEMENT& old = *button(11)->editCopy;
    QCOMPARE(QList<int>({old.LayerID, old.ResID, old.x, old.y, old.w, old.h}),
             QList<int>({0, 0, 0, 0, 0, 0}));
}

void TestLayoutSet::deletingALayerUnplacesItsButtons()
{
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    // Shown: the kitchen, below the hall that is deleted.
    dialog->tree()->setCurrentItem(findItem(dialog->tree(), 2));
    QCOMPARE(panel->currentLayer()->ID, 2);
    // Deleting the hall deletes the kitchen below it as well. The shown kitchen falls back to the
    // root, ID 0.
    panel->deleteLayerItem(findItem(dialog->tree(), 1));
    QCOMPARE(panel->currentLayer()->ID, 0);
    QVERIFY(!findItem(dialog->tree(), 1) && !findItem(dialog->tree(), 2));
    for (quint16 addr : {11, 12, 13})
        QCOMPARE(button(addr)->editCopy->LayerID, 0);
    QVERIFY(dialog->save());
    // Only Garden is left stored, and every button that stood on the hall or kitchen is stored
    // unplaced.
    QCOMPARE(storedLayers(db()).size(), 1);
    QCOMPARE(storedPlacements(db()).at(0), QStringLiteral("11 0 0 0 0 0 0"));
}

void TestLayoutSet::rightClickWhilePlacingCancels()
{
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    CALLER_ITEM* b = button(14);
    b->editCopy->ResID = 1;
    b->editCopy->w = b->editCopy->h = 32;
    panel->beginAddCaller(b);
    // Pressing the right button while placing cancels the placement. The edit copy goes back to
    // unplaced, and the ResID of 1 set before is reset to 0.
    QTest::mousePress(panel, Qt::RightButton, {}, QPoint(250, 200));
    QVERIFY(!panel->isPending());
    QCOMPARE(b->editCopy->ResID, 0);
    QCOMPARE(b->editCopy->LayerID, 0);
    // The press also opens the context menu, which is hidden so it does not stay up.
    panel->contextMenu()->hide();
}

void TestLayoutSet::menuEnabling_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<bool>("deleteOn");
    QTest::addColumn<bool>("backTopOn");
    QTest::addColumn<QString>("modifyText");

    // (5,5) is picture (10,10), where the root plan has nothing.
    QTest::newRow("root, nothing under the mouse: all off")
        << 0 << QPoint(5, 5) << false << false << "Modify Layer";
    // Panel (150,100) is picture (300,200), the Hall icon's point on the root plan.
    QTest::newRow("root, an icon under the mouse: Delete only")
        << 0 << QPoint(150, 100) << true << false << "Modify Layer";
    QTest::newRow("a floor, nothing under the mouse: all on")
        << 1 << QPoint(5, 5) << true << true << "Modify Layer";
    // Panel (250,250) is picture (500,500), button 11 on the hall.
    QTest::newRow("a floor, a button under the mouse: all on")
        << 1 << QPoint(250, 250) << true << true << "Modify Call Button";
}

void TestLayoutSet::menuEnabling()
{
    QFETCH(int, layer);
    QFETCH(QPoint, mouse);
    QFETCH(bool, deleteOn);
    QFETCH(bool, backTopOn);
    QFETCH(QString, modifyText);
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    dialog->tree()->setCurrentItem(findItem(dialog->tree(), layer));
    panel->hoverAt(mouse);
    // Sets the menu's enabled state and texts for the hovered point without showing the menu.
    panel->prepareContextMenu();
    QCOMPARE(panel->menuAction(CLayerPanel::DeleteCommand)->isEnabled(), deleteOn);
    QCOMPARE(panel->menuAction(CLayerPanel::BackLayerCommand)->isEnabled(), backTopOn);
    QCOMPARE(panel->menuAction(CLayerPanel::TopLayerCommand)->isEnabled(), backTopOn);
    QCOMPARE(panel->menuAction(CLayerPanel::ModifyCommand)->text(), modifyText);
}

void TestLayoutSet::draggingNeverRendersEverything()
{
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    dialog->tree()->setCurrentItem(findItem(dialog->tree(), 1));
    // The move and hoverAt put button 11 under the cursor, so the press grabs it.
    QTest::mouseMove(panel, QPoint(250, 250));
    panel->hoverAt(QPoint(250, 250));
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(250, 250));
    const int renders = panel->fullRenders();
    // Twenty 5-pixel moves end 100 panel pixels to the right, and none may cause a full render.
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(panel, QPoint(250 + 5 * step, 250));
    QCOMPARE(panel->fullRenders(), renders);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(350, 250));
    // 100 panel pixels at scale 0.5 are 200 picture pixels, so x goes from 500 to 700 and y stays
    // at 500.
    QCOMPARE(button(11)->editCopy->x, 700);
    QCOMPARE(button(11)->editCopy->y, 500);
    QCOMPARE(button(11)->x, 500); // only OK stores it
}

void TestLayoutSet::buttonOnAMissingLayerIsOfferedAgain()
{
    // Both the stored row and the loaded button name layer 42, which no layer has.
    execSql(db(), QStringLiteral("UPDATE TB_Caller SET LayerID=42 WHERE Addr=12"));
    button(12)->LayerID = 42;
    auto dialog = openDialog();
    // Opening the dialog unplaces the button, so it is offered for placing again. Index 1 of the
    // stored placements is button 12.
    QCOMPARE(button(12)->editCopy->LayerID, 0);
    QVERIFY(dialog->save());
    QCOMPARE(storedPlacements(db()).at(1), QStringLiteral("12 0 0 0 0 0 0"));
}

void TestLayoutSet::failedPictureWriteChangesNothing()
{
    auto dialog = openDialog();
    CLayerPanel* panel = dialog->panel();
    dialog->tree()->setCurrentItem(findItem(dialog->tree(), 1));
    // The Layer folder is gone: no picture can be written.
    const QString folder = QDir(layerDir()).absolutePath();
    // With the folder renamed no picture can be written. It is renamed back at the end.
    QVERIFY(QDir().rename(folder, folder + QStringLiteral(".away")));
    auto* hall = const_cast<LAYER_ITEM*>(panel->currentLayer());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // A failed picture write leaves the layer's name and file unchanged. IDOK answers the error
    // box.
    QVERIFY(!panel->applyLayerEdit(hall, QStringLiteral("Lobby"), 40, 40, 1, picture, true));
    QCOMPARE(hall->LayerName, QStringLiteral("Hall"));
    QCOMPARE(hall->FileName, QStringLiteral("hall.png"));

    auto layer = std::make_unique<LAYER_ITEM>();
    layer->LayerName = QStringLiteral("Shed");
    layer->w = layer->h = 32;
    panel->beginAddLayer(std::move(layer), picture);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // Placing fails too. The layer stays pending, the hall keeps only the kitchen, and ID 4 is not
    // used up.
    QVERIFY(!panel->placePending(QPoint(100, 100)));
    CMsgDlg::setNextAnswer(-1);
    QVERIFY(panel->isPending());
    QCOMPARE(findItem(dialog->tree(), 1)->childCount(), 1);
    QCOMPARE(panel->nextLayerId(), 4);
    QVERIFY(QDir().rename(folder + QStringLiteral(".away"), folder));
}

void TestLayoutSet::layerFormChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("accepted");
    // Widths 16 and 32 pass, and 0 and 251 are refused. Each refusing row leaves every other field
    // valid.
    QTest::newRow("a full form is taken") << "Hall"
                                          << "16" << true << true << true;
    QTest::newRow("an icon 0 pixels wide is refused") << "Hall"
                                                      << "0" << true << true << false;
    QTest::newRow("an icon 251 pixels wide is refused") << "Hall"
                                                        << "251" << true << true << false;
    QTest::newRow("an empty name is refused (690)") << ""
                                                    << "32" << true << true << false;
    QTest::newRow("no icon is refused (692)") << "Hall"
                                              << "32" << false << true << false;
    QTest::newRow("no picture is refused (691)") << "Hall"
                                                 << "32" << true << false << false;
}

void TestLayoutSet::layerFormChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, width);
    QFETCH(bool, icon);
    QFETCH(bool, picture);
    QFETCH(bool, accepted);
    CLayerEditDlg form(nullptr, m_data->lists, layerDir());
    form.show();
    // The first icon is the seeded one, so an accepted form reports resource 1.
    if (icon)
        form.iconList()->selectOnly(0);
    form.nameEdit()->setText(name);
    form.widthEdit()->setText(width);
    if (picture)
        form.imageWnd()->SetImage(QImage(QSize(40, 30), QImage::Format_RGB32), 40, 30);
    // IDOK answers the refusal box of the rows that fail.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    CMsgDlg::setNextAnswer(-1);
    QCOMPARE(form.result() == QDialog::Accepted, accepted);
    if (accepted)
        QCOMPARE(form.resId(), 1);
}

void TestLayoutSet::liveViewReloadKeepsTheShownLayer()
{
    CLayoutViewDlg view(db(), m_data->config, m_data->lists, layerDir());
    view.resize(800, 600);
    view.show();
    // Layer 3 is Garden, made the shown layer.
    view.NavigateToLayer(3);
    QCOMPARE(view.currentLayerId(), 3);
    // An empty FileName is stored for Porch, under Garden.
    execSql(db(), QStringLiteral("INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID)"
                                 " VALUES (8, 'Porch', '', 2, 3)"));
    // Reloading keeps the shown layer as long as it still exists, and the new layer can be reached
    // by ID.
    view.reload();
    QCOMPARE(view.currentLayerId(), 3);
    QCOMPARE(view.NavigateToLayer(8), QStringLiteral("Porch"));
    execSql(db(), QStringLiteral("DELETE FROM TB_Layer WHERE ID IN (3, 8)"));
    // With the shown layer deleted, reload falls back to the root, ID 0.
    view.reload();
    QCOMPARE(view.currentLayerId(), 0);
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestLayoutSet)
#include "tst_layoutset.moc"
