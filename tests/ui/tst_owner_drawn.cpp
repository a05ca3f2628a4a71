/*
 * Drives the owner-drawn list, header and tree widgets through QtTest as a user would, then checks
 * both their state and the pixels they paint. LetterList builds a fixed five-row list whose
 * first-column text, second-column text and item data all follow from the row's letter, so after a
 * drag order() can spot a row whose parts came apart. Each data-driven slot runs its test body
 * once per table row. Pixel checks grab the widget again each time, so they read the current
 * painting.
 */
#include "CommonConfig.h"
#include "MyHeaderCtrl.h"
#include "MyListCtrl.h"
#include "MyTreeCtrl.h"

#include <QtTest>

namespace {

// Row i of LetterList gets kLetters[i] as text and i + 1 as item data, so a letter's index here is
// also the key for its data.
const QStringList kLetters{"A", "B", "C", "D", "E"};

// A shown list of five rows "A" to "E" whose item data is 1 to 5.
struct LetterList
{
    CMyListCtrl list;
    // Counts calls of the deletion handler; the drag tests expect it to stay 0, so moving a row
    // must not reach that handler.
    int deletions = 0;

    LetterList()
    {
        list.resize(600, 400);
        list.insertColumn(0, QStringLiteral("Letter"), 200);
        list.insertColumn(1, QStringLiteral("Data"), 200);
        for (int i = 0; i < kLetters.size(); ++i) {
            list.insertRow(i, kLetters[i], quintptr(i + 1));
            list.setText(i, 1, QString::number(i + 1));
        }
        list.setDeletionHandler([this](quintptr) { ++deletions; });
        list.show();
    }

    QStringList order() const
    {
        QStringList letters;
        // Reads the rows top to bottom. A row whose data or second column no longer matches its
        // letter adds "<mismatch>" after it: "B" carrying data 3 gives {..., "B", "<mismatch>",
        // ...}, so the comparison with a plain order fails at that spot.
        for (int row = 0; row < list.rowCount(); ++row) {
            letters.append(list.text(row, 0));
            // The item data and every text travel with the row.
            if (list.itemData(row) != quintptr(kLetters.indexOf(list.text(row, 0)) + 1) ||
                list.text(row, 1) != QString::number(list.itemData(row)))
                letters.append(QStringLiteral("<mismatch>"));
        }
        return letters;
    }

    // The point used both for mouse events sent to the viewport and for pixel reads on it.
    QPoint centreOf(int row) const { return list.rowRect(row).center(); }

    // Presses on a row, drags it away and then to `to`, and releases there.
    void drag(int row, const QPoint& to)
    {
        QWidget* viewport = list.viewport();
        const QPoint from = centreOf(row);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // The detour, 40 pixels right and two rows down, carries the pointer past the drag start
        // distance before it reaches `to`. Without it, dropping a row on its own centre would be a
        // plain click and would never start a drag.
        QTest::mouseMove(viewport, from + QPoint(40, 2 * list.rowHeight()));
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }
};

// Each call renders the widget again, so a check made after a change sees the new painting.
QColor pixel(QWidget* widget, const QPoint& pos)
{
    return widget->grab().toImage().pixelColor(pos);
}

} // namespace

class TestOwnerDrawn : public QObject
{
    Q_OBJECT

private slots:
    void dragAndDrop_data();
    void dragAndDrop();
    void dragWithTwoSelectedRowsStartsNothing();
    void rowsAndHeaderLook();
    void groupHeaderColours_data();
    void groupHeaderColours();
    void treeGlyphOnlyForItemsWithChildren_data();
    void treeGlyphOnlyForItemsWithChildren();
};

void TestOwnerDrawn::dragAndDrop_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("target"); // a row number, "empty" or "outside"
    QTest::addColumn<QStringList>("order");

    // A row dropped on a later row lands before that row, so dropping on the next row keeps the
    // order: removing B and reinserting it before C puts it back at row 1.
    QTest::newRow("a row dropped on its own place stays") << 1 << "1" << QStringList{"A", "B", "C", "D", "E"};
    QTest::newRow("a row dropped on the row right after it stays")
        << 1 << "2" << QStringList{"A", "B", "C", "D", "E"};
    QTest::newRow("a row dropped on an earlier row goes before it")
        << 3 << "0" << QStringList{"D", "A", "B", "C", "E"};
    // Traced: B (row 1) dropped on D (row 3); removing B gives A C D E, and inserting it before D
    // gives A C B D E.
    QTest::newRow("a row dropped two rows further goes before that row")
        << 1 << "3" << QStringList{"A", "C", "B", "D", "E"};
    QTest::newRow("a row dropped on the last row goes before it")
        << 0 << "4" << QStringList{"B", "C", "D", "A", "E"};
    // Space below the last row means the end of the list, so E, already last, stays where it is
    // and emits nothing.
    QTest::newRow("a row dropped on empty space moves to the end")
        << 1 << "empty" << QStringList{"A", "C", "D", "E", "B"};
    QTest::newRow("the last row dropped on empty space stays")
        << 4 << "empty" << QStringList{"A", "B", "C", "D", "E"};
    QTest::newRow("a row released outside the list stays")
        << 1 << "outside" << QStringList{"A", "B", "C", "D", "E"};
}

void TestOwnerDrawn::dragAndDrop()
{
    QFETCH(int, row);
    QFETCH(QString, target);
    QFETCH(QStringList, order);

    LetterList letters;
    QSignalSpy moved(&letters.list, &CMyListCtrl::rowMoved);
    QPoint to;
    // "empty" aims 60 pixels below the last row; "outside" aims 30 pixels past the viewport's
    // right edge, level with row 2.
    if (target == QLatin1String("empty"))
        to = QPoint(100, letters.list.rowRect(4).bottom() + 60);
    else if (target == QLatin1String("outside"))
        to = QPoint(letters.list.viewport()->width() + 30, letters.centreOf(2).y());
    else
        to = letters.centreOf(target.toInt());

    letters.drag(row, to);

    // The release must end the drag whatever the target, including one outside the widget.
    QVERIFY(!letters.list.isDragging());
    QCOMPARE(letters.order(), order);
    QCOMPARE(letters.deletions, 0);
    // movedTo is where the dragged letter sits in the expected order; if it equals the start row
    // nothing moved, so no rowMoved signal is expected. For row 1 dropped on "3", B ends at index
    // 2: one signal, row 2 selected, and findRow(2) returns 2.
    const int movedTo = int(order.indexOf(kLetters[row]));
    QCOMPARE(moved.count(), movedTo == row ? 0 : 1);
    QCOMPARE(letters.list.selectedRows(), QList<int>{movedTo});
    QCOMPARE(letters.list.findRow(quintptr(row + 1)), movedTo);
}

void TestOwnerDrawn::dragWithTwoSelectedRowsStartsNothing()
{
    LetterList letters;
    QWidget* viewport = letters.list.viewport();
    // Ctrl-click adds row 2 to row 1's selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, letters.centreOf(1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, letters.centreOf(2));
    QCOMPARE(letters.list.selectedRows(), (QList<int>{1, 2}));

    const QPoint to = letters.centreOf(4);
    // Pressing on a row of a multi-row selection and moving well past the drag distance must not
    // start a drag. The press must also not narrow the selection to row 1.
    QTest::mousePress(viewport, Qt::LeftButton, {}, letters.centreOf(1));
    QTest::mouseMove(viewport, to);
    QVERIFY(!letters.list.isDragging());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);

    QCOMPARE(letters.order(), kLetters);
    QCOMPARE(letters.list.selectedRows(), (QList<int>{1, 2}));
}

void TestOwnerDrawn::rowsAndHeaderLook()
{
    LetterList letters;
    // Only row 2 is selected, so row 1 shows the plain fill and row 2 the selected fill.
    letters.list.selectOnly(2);
    QWidget* viewport = letters.list.viewport();
    const QRect plain = letters.list.rowRect(1);
    const QRect selected = letters.list.rowRect(2);

    // Rows are 30 pixels tall. The point 3 pixels under the top is clear of the bottom pixel row,
    // which must be the light grey line (241, 241, 241).
    QCOMPARE(plain.height(), 30);
    QCOMPARE(pixel(viewport, plain.topLeft() + QPoint(150, 3)), QColor(Qt::white));
    QCOMPARE(pixel(viewport, QPoint(150, plain.bottom())), QColor(241, 241, 241));
    QCOMPARE(pixel(viewport, selected.topLeft() + QPoint(150, 3)), QColor(0, 64, 128));

    CMyHeaderCtrl* header = letters.list.header();
    QCOMPARE(header->height(), 30);
    const QImage face = header->grab().toImage();
    QCOMPARE(face.pixelColor(100, 0), QColor(Qt::white));
    QCOMPARE(face.pixelColor(100, 29), QColor(Qt::white));
    QCOMPARE(face.pixelColor(199, 15), QColor(Qt::white)); // separator at the right edge of column 0
    // The header face is darker near its top than near its bottom: at x 150, the pixel at y 2 must
    // have a lower lightness than the pixel at y 27.
    QVERIFY(face.pixelColor(150, 2).lightness() < face.pixelColor(150, 27).lightness());
}

void TestOwnerDrawn::groupHeaderColours_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QColor>("fill");

    // The settings keep red in the lowest byte: NoAnswerBackColor 0x0000FF must paint as (255, 0,
    // 0), and Warning2's 0x00FFFF as (255, 255, 0).
    QTest::newRow("group 1 takes the no-answer colour") << 1 << QColor(255, 0, 0);
    QTest::newRow("group 2 takes the attended colour") << 2 << QColor(0, 255, 0);
    QTest::newRow("group 3 takes the first warning colour") << 3 << QColor(0, 0, 255);
    QTest::newRow("group 4 takes the second warning colour") << 4 << QColor(255, 255, 0);
    QTest::newRow("group 5 takes the final warning colour") << 5 << QColor(255, 0, 255);
    QTest::newRow("group 6 is not filled") << 6 << QColor(Qt::white);
}

void TestOwnerDrawn::groupHeaderColours()
{
    QFETCH(int, group);
    QFETCH(QColor, fill);

    COMMON_CONFIG config;
    config.NoAnswerBackColor = 0x0000FF;
    config.AttendedBackColor = 0x00FF00;
    config.Warning1.BackColor = 0xFF0000;
    config.Warning2.BackColor = 0x00FFFF;
    config.FinalBackColor = 0xFF00FF;

    CMyListCtrl list;
    list.resize(500, 500);
    list.insertColumn(0, QStringLiteral("Text"), 300);
    // Each group gets one row; the fourth argument of insertRow puts that row in group `id`, with
    // item data 0.
    for (int id = 1; id <= 6; ++id) {
        list.insertGroup(id, QStringLiteral("Group %1").arg(id));
        list.insertRow(list.rowCount(), QStringLiteral("row of %1").arg(id), 0, id);
    }
    // Groups 1 to 5 take the five configured colours; group 6 has none and keeps the white
    // background.
    list.setStateColours(&config);
    list.setGroupViewEnabled(true);
    list.setGroupHeaderHeight(30);
    list.show();

    // The sample sits 4 pixels in from the header's top-left corner, inside the fill.
    const QRect header = list.groupHeaderRect(group);
    QCOMPARE(header.height(), 30);
    QCOMPARE(pixel(list.viewport(), header.topLeft() + QPoint(4, 4)), fill);
    // A colour changed after the list was given the settings shows only in a
    // new list: the fill colours are made once, as at start-up.
    config.NoAnswerBackColor = 0;
    QCOMPARE(pixel(list.viewport(), header.topLeft() + QPoint(4, 4)), fill);
}

void TestOwnerDrawn::treeGlyphOnlyForItemsWithChildren_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("glyph");

    QTest::newRow("an item without children shows no glyph") << "Terrace" << false;
    QTest::newRow("an item with children shows a glyph") << "Main hall" << true;
    QTest::newRow("the root shows a glyph") << "Floor Plan" << true;
}

void TestOwnerDrawn::treeGlyphOnlyForItemsWithChildren()
{
    QFETCH(QString, item);
    QFETCH(bool, glyph);

    CMyTreeCtrl tree;
    tree.resize(250, 300);
    // Floor Plan holds Main hall, which has Stage as a child, and Terrace, which has none. Only
    // the root is expanded, so Main hall shows but Stage does not.
    auto* root = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Floor Plan")});
    auto* hall = new QTreeWidgetItem(root, QStringList{QStringLiteral("Main hall")});
    new QTreeWidgetItem(hall, QStringList{QStringLiteral("Stage")});
    new QTreeWidgetItem(root, QStringList{QStringLiteral("Terrace")});
    root->setExpanded(true);
    tree.show();

    // value(0) yields null when no item matches, and the QVERIFY stops the test there.
    QTreeWidgetItem* shown = tree.findItems(item, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(shown);
    const QRect text = tree.textRect(shown);
    // Rows are 28 pixels tall; the glyph rectangle is empty exactly for an item without children.
    QCOMPARE(text.height(), 28);
    QCOMPARE(tree.glyphRect(shown).isEmpty(), !glyph);

    // The 16 pixels that end 5 pixels left of the text hold the glyph, or
    // only background.
    const QImage image = tree.viewport()->grab().toImage();
    bool onlyBackground = true;
    // Any pixel differing from the tree background (240, 243, 248) marks the strip as painted; an
    // item without children must leave every pixel of it at that colour.
    for (int x = text.left() - 21; x < text.left() - 5; ++x) {
        for (int y = text.top(); y <= text.bottom(); ++y)
            onlyBackground = onlyBackground && image.pixelColor(x, y) == QColor(240, 243, 248);
    }
    QCOMPARE(onlyBackground, !glyph);
}

QTEST_MAIN(TestOwnerDrawn)
#include "tst_owner_drawn.moc"
