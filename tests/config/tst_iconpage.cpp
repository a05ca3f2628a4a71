/*
 * Tests the icon resource page. Each test seeds a fresh database in a temporary folder with three
 * icons that share one PNG, then starts a DataContext on it. The tests cover IconCell's placement
 * math, the edit form CResourceEdtDlg, the picture window CMyImageWnd and the list page
 * CResourceSetDlg. Page tests call load, then edit through addIcon, modifyIcon and deleteSelected,
 * then call save. They check both TB_Resource and the shared resource list in m_data->lists.
 * Message boxes are answered ahead of time with CMsgDlg::setNextAnswer, so a refusal never waits
 * for a click.
 */
#include "DataContext.h"
#include "FaultyDatabase.h"
#include "IconCell.h"
#include "MsgDlg.h"
#include "MyImageWnd.h"
#include "MyListCtrl.h"
#include "Picture.h"
#include "ResourceEdtDlg.h"
#include "ResourceSetDlg.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QLineEdit>
#include <QtTest>

namespace {

const QString Key = QStringLiteral("80264708826");

// A PNG with half-transparent pixels: encoding its premultiplied decode
// again would not give these bytes back.
QByteArray halfTransparentPng()
{
    // Picture is 20 x 10. Alpha runs from 30 at x = 0 to 220 at x = 19 (30 + 10 * x). Green
    // changes with each column and blue with each row, so no two neighbouring pixels match.
    QImage image(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(200, 120 + x, 40 + y, 30 + 10 * x));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes into bytes; it must be open for writing before save can encode into it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray& data)
{
    // Reflected CRC-32 as PNG chunks carry it: start from all ones, fold in each byte low bit
    // first, and invert at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG header announcing a picture far beyond what the program loads.
QByteArray hugePngHeader()
{
    QByteArray ihdr("IHDR");
    QDataStream out(&ihdr, QIODevice::Append);
    // IHDR data, big-endian as QDataStream writes by default: width and height 40000, bit depth 8,
    // colour type 6 (RGBA), then compression, filter and interlace 0. That is 13 bytes. Decoded,
    // such a picture would need 40000 * 40000 * 4 = 6.4e9 bytes.
    out << quint32(40000) << quint32(40000) << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Each piece gets a fresh Append stream, because a stream opened earlier keeps its old
    // position and would write over bytes appended since.
    QDataStream file(&png, QIODevice::Append);
    // The chunk length counts only the 13 data bytes, not the type.
    file << quint32(13);
    png.append(ihdr);
    QDataStream tail(&png, QIODevice::Append);
    // The CRC covers chunk type and data, which is why ihdr starts with "IHDR". No image data or
    // end chunk follows: the header alone announces the size.
    tail << crc32(ihdr);
    return png;
}

// Renders a resource list as ID:ResName strings in list order, so one QCOMPARE checks both content
// and order; the expectations below list the highest ID first.
QStringList names(const ReferenceLists::List<RESOURCE_ITEM>& list)
{
    QStringList result;
    for (const auto& icon : list)
        result.append(QStringLiteral("%1:%2").arg(icon->ID).arg(icon->ResName));
    return result;
}

} // namespace

class TestIconPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void iconCellPlacesTheIcon_data();
    void iconCellPlacesTheIcon();
    void formChecks_data();
    void formChecks();
    void pickedPictureProposesItsSizeWithinTheBox();
    void pictureTooLargeIsRefused();
    void renameKeepsTheStoredPictureByteForByte();
    void addModifyDeleteReachTableAndList();
    void refusedSaveKeepsTableListAndRows();

private:
    Database& db() { return *m_data->db; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    // The exact bytes stored in every seeded row, kept to compare against what saves write back.
    QByteArray m_png;
};

void TestIconPage::init()
{
    // A new folder for each test function, so no test sees another's edits.
    m_dir = std::make_unique<QTemporaryDir>();
    m_png = halfTransparentPng();
    {
        // The creating handle lives only in this block, so it is gone before DataContext opens the
        // same folder.
        auto database = createTestDatabase(m_dir->path(), Key);
        Statement insert = database->prepare(QStringLiteral(
            "INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES (?1, ?2, ?3, ?4)"));
        for (const char* name : {"Table", "Bar", "Door"}) {
            // Reset before rebinding so the prepared statement can run again; the three rows get
            // IDs 1 to 3 in this order, as the expectations assume.
            insert.reset();
            insert.bind(1, name).bind(2, 32).bind(3, 24).bind(4, m_png).run();
        }
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
}

void TestIconPage::cleanup()
{
    // The context goes first, then the folder, so the database is released before its files are
    // removed.
    m_data.reset();
    m_dir.reset();
}

void TestIconPage::iconCellPlacesTheIcon_data()
{
    QTest::addColumn<QSize>("icon");
    // Expected rects are centred in the 98 x 48 area counted from the cell's top-left. For 32 x
    // 24: x = 10 + (98 - 32) / 2 = 43 and y = 100 + (48 - 24) / 2 = 112.
    QTest::addColumn<QRect>("expected");
    // Cell (10,100) 100 x 50: 98 x 48 available.
    QTest::newRow("a small icon at its default size, centred") << QSize(32, 24) << QRect(43, 112, 32, 24);
    // 196 is twice the 98 available, so both sides halve to 98 x 12: x = 10, y = 100 + (48 - 12) /
    // 2 = 118.
    QTest::newRow("a wide icon scaled down keeping its proportions")
        << QSize(196, 24) << QRect(10, 118, 98, 12);
    // 96 is twice the 48 available, so both sides halve to 25 x 48: x = 10 + (98 - 25) / 2 = 46
    // with the half dropped, and y stays 100.
    QTest::newRow("a tall icon scaled to the row height") << QSize(50, 96) << QRect(46, 100, 25, 48);
}

void TestIconPage::iconCellPlacesTheIcon()
{
    QFETCH(QSize, icon);
    QFETCH(QRect, expected);
    QCOMPARE(IconCell::iconRect(QRect(10, 100, 100, 50), icon.width(), icon.height()), expected);
}

void TestIconPage::formChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("accepted");

    // Together these rows bound the sizes: width 16 is taken while 15 and 251 are refused, and
    // height 200 is taken while 201 is refused.
    QTest::newRow("a full form is taken") << "T1"
                                          << "16"
                                          << "200" << true << true;
    QTest::newRow("a width of 15 is refused") << "T1"
                                              << "15"
                                              << "32" << true << false;
    QTest::newRow("a width of 251 is refused") << "T1"
                                               << "251"
                                               << "32" << true << false;
    QTest::newRow("a height of 201 is refused") << "T1"
                                                << "32"
                                                << "201" << true << false;
    QTest::newRow("letters for a size are refused") << "T1"
                                                    << "3a"
                                                    << "32" << true << false;
    QTest::newRow("an empty item number is refused (526)") << ""
                                                           << "32"
                                                           << "32" << true << false;
    QTest::newRow("no picture is refused (527)") << "T1"
                                                 << "32"
                                                 << "32" << false << false;
}

void TestIconPage::formChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(bool, picture);
    QFETCH(bool, accepted);

    CResourceEdtDlg form(nullptr);
    form.nameEdit()->setText(name);
    form.widthEdit()->setText(width);
    form.heightEdit()->setText(height);
    if (picture)
        form.imageWnd()->SetImage(decodePicture(m_png), 20, 10);
    // Refusals show a message box, and the preset answer lets it return at once. Accepted rows
    // leave the answer unused.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    QCOMPARE(form.result() == QDialog::Accepted, accepted);
    // Set back after each row so an unused preset answer does not carry into the next row.
    CMsgDlg::setNextAnswer(-1);
}

void TestIconPage::pickedPictureProposesItsSizeWithinTheBox()
{
    const QString path = m_dir->filePath(QStringLiteral("big.png"));
    // 400 x 120: wider than the 300 x 250 box below, but not taller.
    QImage(400, 120, QImage::Format_RGB32).save(path);
    CResourceEdtDlg form(nullptr);
    form.imageWnd()->resize(300, 250);
    QVERIFY(form.imageWnd()->pickFile(path));
    // The test raises picturePicked itself; the form answers by filling the size edits.
    emit form.imageWnd()->picturePicked();
    // Each side is capped by the box on its own: 400 becomes 300 and 120 stays 120.
    QCOMPARE(form.widthEdit()->text(), QStringLiteral("300"));
    QCOMPARE(form.heightEdit()->text(), QStringLiteral("120"));
    // Beyond the icon's range: corrected before OK takes it.
    form.nameEdit()->setText(QStringLiteral("Wide"));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    // Width 300 is past 251, which formChecks already shows is refused.
    QVERIFY(form.result() != QDialog::Accepted);
}

void TestIconPage::pictureTooLargeIsRefused()
{
    const QString path = m_dir->filePath(QStringLiteral("huge.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the header is written; reading it is enough to learn the 40000 x 40000 size.
    file.write(hugePngHeader());
    file.close();
    CMyImageWnd window;
    window.resize(300, 250);
    // A picture is set first, so the final check proves the refused pick left it untouched.
    window.SetImage(decodePicture(m_png), 20, 10);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QVERIFY(!window.pickFile(path));
    CMsgDlg::setNextAnswer(-1);
    QCOMPARE(window.GetImage().size(), QSize(20, 10));
}

void TestIconPage::renameKeepsTheStoredPictureByteForByte()
{
    CResourceSetDlg page(*m_data);
    page.load();
    QCOMPARE(page.rows().count(), 3);
    // rows().at(1) is the row with ID 2, as the query below expects; the form is filled from that
    // row.
    CResourceEdtDlg form(page.rows().at(1));
    form.nameEdit()->setText(QStringLiteral("Counter"));
    // applied() returns the row carrying the form's edits, here only the new name.
    page.modifyIcon(1, form.applied(*page.rows().at(1)));
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));

    Statement query = db().prepare(QStringLiteral("SELECT ResName, Image FROM TB_Resource WHERE ID=2"));
    QVERIFY(query.next());
    QCOMPARE(query.text(0), QStringLiteral("Counter"));
    // Byte-for-byte: re-encoding the decoded picture would not give m_png back, so a rename has to
    // write the stored bytes unchanged.
    QCOMPARE(*query.blob(1), m_png);
    // The shared list follows the save without a reload.
    QCOMPARE(names(m_data->lists.resources()), (QStringList{"3:Door", "2:Counter", "1:Table"}));
}

void TestIconPage::addModifyDeleteReachTableAndList()
{
    CResourceSetDlg page(*m_data);
    page.load();
    ICON_ROW added;
    added.icon.ResName = QStringLiteral("Stage");
    added.icon.Width = 40;
    added.icon.Height = 40;
    added.icon.image = decodePicture(m_png);
    // The PNG bytes to store are prepared next to the decoded picture.
    added.png = ResourceStore::pngOf(added.icon.image);
    // modified = 1 marks the row for writing.
    added.icon.modified = 1;
    page.addIcon(added);
    // Row 0 is Table (ID 1), so after save the list holds Stage, Door and Bar.
    page.list()->selectOnly(0);
    page.deleteSelected();
    QVERIFY(page.isModified());
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    QVERIFY(!page.isModified());
    // The new row got ID 4, one past the highest seeded ID.
    QCOMPARE(names(m_data->lists.resources()), (QStringList{"4:Stage", "3:Door", "2:Bar"}));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM TB_Resource")), 3);

    // The added row carries its new ID: a second save updates it in place.
    ICON_ROW changed = *page.rows().at(2);
    QCOMPARE(changed.icon.ID, 4);
    changed.icon.Width = 48;
    changed.icon.modified = 1;
    // Index 2 is Stage, after Bar and Door once Table is gone.
    page.modifyIcon(2, changed);
    QVERIFY2(page.save(&error), qPrintable(error));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM TB_Resource")), 3);
    // Still 3 rows: the second save updated ID 4 instead of inserting a copy.
    QCOMPARE(scalar(db(), QStringLiteral("SELECT Width FROM TB_Resource WHERE ID=4")), 48);

    // Deleting every icon empties the table.
    for (int row = 0; row < page.rows().count(); ++row)
        page.list()->setRowSelected(row, true);
    // With every row selected, one deleteSelected removes them all.
    page.deleteSelected();
    QVERIFY2(page.save(&error), qPrintable(error));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM TB_Resource")), 0);
    QVERIFY(m_data->lists.resources().empty());
}

void TestIconPage::refusedSaveKeepsTableListAndRows()
{
    // Statements matching the INSERT text fail with the message "refused"; other statements run as
    // usual.
    FaultyDatabase::around(m_data->db)
        .fail(QStringLiteral("INSERT INTO TB_Resource"))
        .withMessage(QStringLiteral("refused"));
    CResourceSetDlg page(*m_data);
    page.load();
    // Row 0 is Table; the check below proves its rename never reaches the table.
    ICON_ROW renamed = *page.rows().at(0);
    renamed.icon.ResName = QStringLiteral("Renamed");
    renamed.icon.modified = 1;
    page.modifyIcon(0, renamed);
    // Row 2 is Door; its delete must not reach the table either.
    page.list()->selectOnly(2);
    page.deleteSelected();
    ICON_ROW added;
    added.icon.ResName = QStringLiteral("Stage");
    added.icon.Width = added.icon.Height = 32;
    added.icon.modified = 1;
    // Saving this row needs exactly the INSERT that is set to fail.
    page.addIcon(added);

    QString error;
    // With the insert refused, the save keeps neither the rename nor the delete.
    QVERIFY(!page.save(&error));
    QVERIFY(error.contains(QStringLiteral("refused")));
    QVERIFY(page.isModified());
    // The page still holds its edits: 3 rows (3 - 1 + 1), with the new row still at ID 0.
    QCOMPARE(page.rows().count(), 3);
    QCOMPARE(page.rows().at(2)->icon.ID, 0);
    // Both the table and the shared list still match the seeded state.
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM TB_Resource")), 3);
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM TB_Resource WHERE ResName='Table'")), 1);
    QCOMPARE(names(m_data->lists.resources()), (QStringList{"3:Door", "2:Bar", "1:Table"}));
}

QTEST_MAIN(TestIconPage)
#include "tst_iconpage.moc"
