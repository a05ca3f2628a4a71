/*
 * Checks how ReferenceLists loads caller, service type and resource rows from a temporary
 * database, and how loadLayerTree builds a LayerNode tree from the layer table. Each test fills a
 * fresh TempDatabase with SQL, runs a loader, then compares the items in memory with the rows. The
 * cases cover NULL columns, text cut to a field's capacity, reversed order, duplicate keys,
 * undecodable images and a failed load. PremultiplyAlpha is checked through the rows that
 * premultiplyAlpha_data supplies. The outline helper flattens a tree into indented labels, so a
 * whole tree can be compared in one QCOMPARE.
 */
#include "LayerTree.h"
#include "Picture.h"
#include "ReferenceLists.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

// Labels of the tree, depth-first, children indented by two spaces.
QStringList outline(const LayerNode& node, int depth = 0)
{
    // Two spaces per level: at depth 2 a label gets four leading spaces, which matches the
    // expected strings in layerTree.
    QStringList lines{QString(depth * 2, QLatin1Char(' ')) + node.label};
    // Children are visited in the order the node holds them, so the outline shows whatever sibling
    // order the loader chose.
    for (const auto& child : node.children)
        lines += outline(*child, depth + 1);
    return lines;
}

} // namespace

class TestReferenceLists : public QObject
{
    Q_OBJECT

private slots:
    void callButtonsReadAsStored();
    void listsHoldTheReverseOfTheQueryOrder();
    void serviceTypeText();
    void iconsDecodeOrStayWithoutPicture();
    void premultiplyAlpha_data();
    void premultiplyAlpha();
    void aFailedLoadKeepsTheRowsRead();
    void layerTree();
    void emptyLayerTable();
};

void TestReferenceLists::callButtonsReadAsStored()
{
    TempDatabase temp;
    Database& db = temp.db();
    // AlarmOut is stored as -5 and the test expects it read back as 1. SName and LayerID are NULL
    // so the test can see how the loader turns NULL into values.
    db.exec(QStringLiteral(
        "INSERT INTO TB_Caller (Addr, SName, WarningTone, AlarmOut, Colour, LayerID, ResID, x, y, "
        "w, h) VALUES (65535, NULL, 3, -5, 2, NULL, 4, 10, 20, 30, 40)"));
    Statement insert =
        db.prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (2, ?1, 7)"));
    // 80 characters go in, and the loaded name is expected to come back as 63.
    insert.bind(1, QString(80, QLatin1Char('n'))).run();

    ReferenceLists lists;
    // An empty returned string means the load succeeded; aFailedLoadKeepsTheRowsRead expects a
    // non-empty one when the load fails.
    QVERIFY(lists.loadCallers(db).isEmpty());
    QCOMPARE(lists.callers().size(), size_t(2));
    const CALLER_ITEM* unplaced = lists.findCaller(65535);
    QVERIFY(unplaced);
    QCOMPARE(unplaced->SName, QString());
    QCOMPARE(unplaced->LayerID, 0); // NULL: placed on no layer
    QCOMPARE(unplaced->AlarmOut, 1);
    QCOMPARE(int(unplaced->WarningTone), 3);
    QCOMPARE(int(unplaced->Colour), 2);
    QCOMPARE(QList<int>({unplaced->ResID, unplaced->x, unplaced->y, unplaced->w, unplaced->h}),
             QList<int>({4, 10, 20, 30, 40}));
    QVERIFY(!unplaced->editCopy);

    const CALLER_ITEM* named = lists.findCaller(2);
    QCOMPARE(named->SName, QString(63, QLatin1Char('n'))); // cut to the field's capacity
    QCOMPARE(named->LayerID, 7);
    // Addr 3 was never inserted, so the lookup must give null rather than some other caller.
    QVERIFY(!lists.findCaller(3));
}

void TestReferenceLists::listsHoldTheReverseOfTheQueryOrder()
{
    TempDatabase temp;
    Database& db = temp.db();
    // The rows are inserted as 5, 1, 9, and the loaded list is expected as 9, 5, 1.
    for (int addr : {5, 1, 9})
        db.exec(QStringLiteral("INSERT INTO TB_Caller (Addr) VALUES (%1)").arg(addr));
    // Duplicated key codes: the row later in the query order is found.
    db.exec(QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (3, 'first'), (1, 'Order'), "
                           "(3, 'second')"));

    ReferenceLists lists;
    lists.loadCallers(db);
    lists.loadServiceTypes(db);
    QList<int> addrs;
    for (const auto& item : lists.callers())
        addrs << item->Addr;
    QCOMPARE(addrs, QList<int>({9, 5, 1}));
    // The last row inserted, (3, 'second'), is expected at the front of the list.
    QCOMPARE(lists.serviceTypes().front()->KeyCode, quint8(3));
    QCOMPARE(lists.serviceTypeText(3), QStringLiteral("second"));

    // A reload replaces the list instead of adding to it.
    lists.loadCallers(db);
    // The count is still three after loading the same three rows a second time.
    QCOMPARE(lists.callers().size(), size_t(3));
    lists.freeAll();
    QVERIFY(lists.callers().empty() && lists.serviceTypes().empty());
}

void TestReferenceLists::serviceTypeText()
{
    TempDatabase temp;
    temp.db().exec(
        QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (11, 'Coffee'), (2, NULL)"));
    ReferenceLists lists;
    lists.loadServiceTypes(temp.db());
    QCOMPARE(lists.serviceTypeText(11), QStringLiteral("Coffee"));
    // A NULL Type gives a null string, not the fallback text.
    QCOMPARE(lists.serviceTypeText(2), QString());
    // A key with no row gives the fallback text, spelled exactly as the loader returns it.
    QCOMPARE(lists.serviceTypeText(4), QStringLiteral("Unknow"));
}

void TestReferenceLists::iconsDecodeOrStayWithoutPicture()
{
    TempDatabase temp;
    QImage picture(3, 3, QImage::Format_ARGB32);
    // White at alpha 51, premultiplied: 255*51/255 = 51 on each channel, hence qRgba(51, 51, 51,
    // 51) below.
    picture.fill(qRgba(255, 255, 255, 51));
    Statement insert = temp.db().prepare(
        QStringLiteral("INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES (?1, 24, 24, ?2)"));
    insert.bind(1, QStringLiteral("Bell")).bind(2, encodePng(picture)).run();
    insert.reset();
    // Bytes that do not decode as an image: the resource row is still listed, but it gets no
    // picture.
    insert.bind(1, QStringLiteral("Broken")).bind(2, QByteArray("\x89PNG but not really")).run();
    // No Image value is given, so the column is NULL and this resource also has no picture.
    temp.db().exec(QStringLiteral("INSERT INTO TB_Resource (ResName) VALUES ('Empty')"));

    ReferenceLists lists;
    QVERIFY(lists.loadResources(temp.db()).isEmpty());
    QCOMPARE(lists.resources().size(), size_t(3));
    // Lookups use the ids the table gave the three inserts, 1 to 3; id 4 matches no row.
    const QImage* bell = lists.findResourceImage(1);
    QVERIFY(bell);
    QCOMPARE(bell->pixel(1, 1), qRgba(51, 51, 51, 51)); // premultiplied
    QCOMPARE(lists.findResource(1)->Width, 24);
    QVERIFY(lists.findResource(2));
    QVERIFY(!lists.findResourceImage(2));
    QVERIFY(!lists.findResourceImage(3));
    QVERIFY(!lists.findResourceImage(4));
}

void TestReferenceLists::premultiplyAlpha_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QRgb>("expected"); // stored pixel value after the call
    QTest::addColumn<QImage::Format>("format");

    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(255, 100, 3, 128));
    // trunc(255*128/255)=128, trunc(100*128/255)=50, trunc(3*128/255)=1
    QTest::newRow("channels are cut, not rounded")
        << half << qRgba(128, 50, 1, 128) << QImage::Format_ARGB32_Premultiplied;
    QImage clear(1, 1, QImage::Format_ARGB32);
    clear.setPixel(0, 0, qRgba(200, 200, 200, 0));
    // Alpha 0 multiplies every channel to 0, so the colour is lost.
    QTest::newRow("a transparent pixel becomes black")
        << clear << qRgba(0, 0, 0, 0) << QImage::Format_ARGB32_Premultiplied;
    // RGB32 pixels count as opaque (alpha 255), so the channels stay the same while the format
    // becomes premultiplied.
    QImage opaque(1, 1, QImage::Format_RGB32);
    opaque.setPixel(0, 0, qRgb(9, 8, 7));
    QTest::newRow("an opaque 32-bit picture keeps its colours")
        << opaque << qRgb(9, 8, 7) << QImage::Format_ARGB32_Premultiplied;
    // An 8-bit indexed picture keeps both its format and its colour table entry.
    QImage indexed(1, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(10, 20, 30, 40)});
    indexed.fill(0);
    QTest::newRow("a picture of another depth is left alone")
        << indexed << qRgba(10, 20, 30, 40) << QImage::Format_Indexed8;
}

void TestReferenceLists::premultiplyAlpha()
{
    QFETCH(QImage, image);
    QFETCH(QRgb, expected);
    QFETCH(QImage::Format, format);
    PremultiplyAlpha(image);
    QCOMPARE(image.format(), format);
    // For 32-bit formats the raw word is read, because QImage::pixel unpremultiplies premultiplied
    // pixels and would hide the stored value.
    const QRgb stored =
        image.depth() == 32 ? reinterpret_cast<const QRgb*>(image.constScanLine(0))[0] : image.pixel(0, 0);
    QCOMPARE(stored, expected);
}

void TestReferenceLists::aFailedLoadKeepsTheRowsRead()
{
    TempDatabase temp;
    // Without the table the load fails; the list must stay empty and an error must be returned.
    temp.db().exec(QStringLiteral("DROP TABLE TB_Caller"));
    ReferenceLists lists;
    QVERIFY(!lists.loadCallers(temp.db()).isEmpty());
    QVERIFY(lists.callers().empty());
}

void TestReferenceLists::layerTree()
{
    TempDatabase temp;
    // Rows are out of ID order and are linked by ParentID. 4 and 3 sit under 1, 9 sits under 4,
    // and 8 sits under 2. Row 7 names parent 42, which matches no row, yet the expected outline
    // still shows it under the root.
    temp.db().exec(QStringLiteral(
        "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h) VALUES "
        "(1, 'Hall', 'a.png', 0, 0, 5, 1, 2, 3, 4),"
        "(4, 'Terrace', 'b.png', 1, 1, 0, 0, 0, 0, 0),"
        "(2, 'Garden', 'c.png', 0, 0, 0, 0, 0, 0, 0),"
        "(3, 'Bar', 'd.png', 1, 1, 0, 0, 0, 0, 0),"
        "(9, 'Corner', 'e.png', 2, 4, 0, 0, 0, 0, 0),"
        "(7, 'Orphan', 'f.png', 1, 42, 0, 0, 0, 0, 0),"
        "(8, 'Kiosk', 'g.png', 1, 2, 0, 0, 0, 0, 0)"));
    LayerNode root;
    // This child is absent from the expected outline, so loading replaces what the root held
    // before.
    root.addChild(LAYER_ITEM{}, QStringLiteral("stale"));
    const LayerTreeLoad load = loadLayerTree(temp.db(), root, QStringLiteral("Floor Plan"));
    QVERIFY(load.error.isEmpty());
    // The largest ID among the rows.
    QCOMPARE(load.maxId, 9);
    QCOMPARE(outline(root), QStringList({QStringLiteral("Floor Plan"), QStringLiteral("  Hall"),
                                         QStringLiteral("    Bar"), QStringLiteral("    Terrace"),
                                         QStringLiteral("      Corner"), QStringLiteral("  Garden"),
                                         QStringLiteral("    Kiosk"), QStringLiteral("  Orphan")}));
    // The loader sets the root's own item: ID 0, home.png, width 32.
    QCOMPARE(root.item.ID, 0);
    QCOMPARE(root.item.FileName, QStringLiteral("home.png"));
    QCOMPARE(root.item.w, 32);
    const LayerNode* hall = root.findById(1);
    QCOMPARE(hall->item.FileName, QStringLiteral("a.png"));
    QCOMPARE(QList<int>({hall->item.ResID, hall->item.x, hall->item.y, hall->item.w, hall->item.h}),
             QList<int>({5, 1, 2, 3, 4}));
    // The parent pointers follow ParentID: Corner (9) points to Terrace (4).
    QCOMPARE(root.findById(9)->parent, root.findById(4));
}

void TestReferenceLists::emptyLayerTable()
{
    TempDatabase temp;
    LayerNode root;
    const LayerTreeLoad load = loadLayerTree(temp.db(), root, QStringLiteral("Floor Plan"));
    // With no rows, maxId stays 0 and the root gets no children.
    QCOMPARE(load.maxId, 0);
    QVERIFY(root.children.empty());
}

QTEST_GUILESS_MAIN(TestReferenceLists)
#include "tst_referencelists.moc"
