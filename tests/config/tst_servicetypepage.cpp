/*
 * Checks the service type settings: the add and modify form CServiceTypeEditDlg, which offers only
 * free key codes, refuses texts the devices cannot show and tells how a long text is cut, and the
 * page CServiceTypeSetDlg, which loads the table into rows sorted by key code, keeps a bit mask of
 * used codes through add, modify and delete, and on save writes the table and refreshes the shared
 * lists. init builds a fresh database per test with three service types stored out of key order,
 * and cleanup tears the fixtures down again. FaultyDatabase wraps the open database so a chosen
 * statement fails, which lets tests check that a refused or needless write leaves the table, the
 * lists and the page as they were.
 */
#include "CodePage.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "FaultyDatabase.h"
#include "MsgDlg.h"
#include "Schema.h"
#include "ServiceTypeEditDlg.h"
#include "ServiceTypeSetDlg.h"
#include "ServiceTypeStore.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// Passed to createTestDatabase when the test database is made.
const QString Key = QStringLiteral("80264708826");

// Narrows the code to quint8: the add rows pass -1, which becomes 255, but that item is never
// handed to the form because it gets a null pointer instead.
SERVICE_TYPE_ITEM type(int keyCode, const QString& text)
{
    SERVICE_TYPE_ITEM item;
    item.KeyCode = static_cast<quint8>(keyCode);
    item.Type = text;
    return item;
}

// One bit per key code: {0, 3, 11} gives 1 + 8 + 2048 = 2057. The codes used here stay within 0 to
// 15, well inside the 32 bits.
quint32 maskOf(const QList<int>& keys)
{
    quint32 mask = 0;
    for (const int key : keys)
        mask |= 1u << key;
    return mask;
}

QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// What a page or a list holds, as "key=text" in order.
QStringList entries(const std::vector<SERVICE_TYPE_ITEM>& types)
{
    QStringList result;
    for (const SERVICE_TYPE_ITEM& t : types)
        result.append(QStringLiteral("%1=%2").arg(t.KeyCode).arg(t.Type));
    return result;
}

// Copies each listed item out of its pointer so both overloads give the same "key=text" form.
QStringList entries(const ReferenceLists::List<SERVICE_TYPE_ITEM>& list)
{
    std::vector<SERVICE_TYPE_ITEM> types;
    for (const auto& t : list)
        types.push_back(*t);
    return entries(types);
}

} // namespace

class TestServiceTypePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formOffersTheFreeKeyCodes_data();
    void formOffersTheFreeKeyCodes();
    void formChecks_data();
    void formChecks();
    void formTellsHowALongTextReadsOnTheDevices_data();
    void formTellsHowALongTextReadsOnTheDevices();
    void loadsSortedByKeyCodeShownInHex();
    void addModifyDeleteFollowTheUsedKeys();
    void duplicateKeyCodesOfAnOldTable();
    void saveReplacesTableAndListAsTheLoaderWould();
    void unchangedPageWritesNothing();
    void refusedInsertKeepsTableListRowsAndFlag();

private:
    Database& db() { return *m_data->db; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<DeviceLink> m_link; // never opened: the code page is all the forms need
};

void TestServiceTypePage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        // Rows go in as 11, 0, 3 so that the sorted order seen later comes from the page and not
        // from insertion; the handle is closed before DataContext opens the folder.
        auto db = createTestDatabase(m_dir->path(), Key);
        execSql(*db,
                QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (11, 'Pay'), (0, 'Water'),"
                               " (3, 'Bill')"));
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    m_link = std::make_unique<DeviceLink>(m_data->settings, QStringLiteral("CP1252"));
}

// Torn down in reverse: the link was built from the data's settings and the data lives in the
// folder.
void TestServiceTypePage::cleanup()
{
    m_link.reset();
    m_data.reset();
    m_dir.reset();
}

void TestServiceTypePage::formOffersTheFreeKeyCodes_data()
{
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("modifying"); // key code of the item modified, -1 to add
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("selected");

    // Codes appear as hex digits; 10 (A) is never offered for a new type.
    QTest::newRow("nothing taken: every code but the cancel key A, the first selected")
        << QList<int>{} << -1
        << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "B", "C", "D", "E", "F"} << "0";
    QTest::newRow("0 to 3 taken: adding offers 4 to 9 and B to F")
        << QList<int>{0, 1, 2, 3} << -1 << QStringList{"4", "5", "6", "7", "8", "9", "B", "C", "D", "E", "F"}
        << "4";
    QTest::newRow("modifying the row of key 5 offers 5 again and selects it")
        << QList<int>{0, 1, 2, 3, 4} << 5 << QStringList{"5", "6", "7", "8", "9", "B", "C", "D", "E", "F"}
        << "5";
    // Only 10 and 15 are free. Modifying the stored row of 10 still offers A, after F, and selects
    // it.
    QTest::newRow("a stored cancel key is shown and kept when modified")
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14} << 10 << QStringList{"F", "A"} << "A";
    QTest::newRow("every code taken: adding offers none")
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15} << -1 << QStringList{} << "";
}

void TestServiceTypePage::formOffersTheFreeKeyCodes()
{
    QFETCH(QList<int>, taken);
    QFETCH(int, modifying);
    QFETCH(QStringList, offered);
    QFETCH(QString, selected);

    const SERVICE_TYPE_ITEM item = type(modifying, QStringLiteral("Tea"));
    // A null item makes an add form; an item makes a modify form preset from it.
    const CServiceTypeEditDlg form(modifying < 0 ? nullptr : &item, maskOf(taken),
                                   m_link->communication().codePage());
    QCOMPARE(comboTexts(form.keyCombo()), offered);
    QCOMPARE(form.keyCombo()->currentText(), selected);
    QCOMPARE(form.windowTitle(),
             modifying < 0 ? QStringLiteral("Add Service Type") : QStringLiteral("Modify Service Type"));
    if (modifying >= 0) {
        QCOMPARE(form.textEdit()->text(), QStringLiteral("Tea"));
        QCOMPARE(int(form.item().KeyCode), modifying);
    }
}

void TestServiceTypePage::formChecks_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted

    const QString cannotShow =
        QStringLiteral("The devices cannot show these characters (code page CP1252): ");
    const QList<int> none;
    QTest::newRow("a text is accepted") << "CP1252" << none << "Water"
                                        << "";
    QTest::newRow("an empty text is refused") << "CP1252" << none << ""
                                              << "Text cant't empty!";
    QTest::newRow("quotes and directives are just a text") << "CP1252" << none << "x'%s\"%d"
                                                           << "";
    QTest::newRow("a character of the code page is accepted")
        << "CP1252" << none << QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC") << "";
    // A character missing from the code page is refused and named, instead of being sent as a zero
    // byte.
    QTest::newRow("a character the code page lacks is refused, not sent as a zero byte")
        << "CP1252" << none << QString::fromUtf8("Tea \xE4\xB8\xAD")
        << cannotShow + QString::fromUtf8("\xE4\xB8\xAD");
    // Control characters are named by their U+ codes, in order and separated by spaces.
    QTest::newRow("a text with control characters is refused, naming them by their code")
        << "CP1252" << none << "Tea\x1b[1m\r\n"
        << cannotShow + "U+001B U+000D U+000A";
    QTest::newRow("a two-byte code page carries it")
        << "GBK" << none << QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87") << "";
    // With every code but A taken, the add form has nothing to offer and refuses.
    QTest::newRow("no free key code is refused")
        << "CP1252" << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15} << "Tea"
        << "Every key code has a service type already!";
}

void TestServiceTypePage::formChecks()
{
    QFETCH(QString, codePage);
    QFETCH(QList<int>, taken);
    QFETCH(QString, text);
    QFETCH(QString, message);

    const CodePage cp(codePage);
    CServiceTypeEditDlg form(nullptr, maskOf(taken), cp);
    form.textEdit()->setText(text);
    form.show();
    // The answer is queued only when a message is expected, so an accepted row leaves no answer
    // behind.
    if (!message.isEmpty())
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    if (message.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.item().Type, text);
    } else {
        QVERIFY(form.isVisible());
        QCOMPARE(CMsgDlg::lastText(), message);
    }
}

void TestServiceTypePage::formTellsHowALongTextReadsOnTheDevices_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("onDevice"); // empty: the text fits, nothing is said

    QTest::newRow("a text of 7 bytes fits") << "CP1252"
                                            << "Dessert"
                                            << "";
    // Only the first 7 bytes reach the devices: "Dessert menu" reads "Dessert".
    QTest::newRow("a longer text reads as its first 7 bytes")
        << "CP1252"
        << "Dessert menu"
        << "The devices show the first 7 bytes of a key text: it will read \"Dessert\".";
    // Each of the four characters takes two bytes here: three fit in the first 6 bytes, and the
    // fourth would need bytes 7 and 8, so it is left out and the label shows three.
    QTest::newRow("a two-byte character that would straddle the 7th byte is left out")
        << "GBK" << QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87")
        << QString::fromUtf8("The devices show the first 7 bytes of a key text: it will read "
                             "\"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\".");
}

void TestServiceTypePage::formTellsHowALongTextReadsOnTheDevices()
{
    QFETCH(QString, codePage);
    QFETCH(QString, text);
    QFETCH(QString, onDevice);

    const CodePage cp(codePage);
    CServiceTypeEditDlg form(nullptr, 0, cp);
    form.show();
    // The label is hidden until a text is typed.
    QVERIFY(form.onDeviceLabel()->isHidden());
    form.textEdit()->setText(text);
    QCOMPARE(form.onDeviceLabel()->text(), onDevice);
    QCOMPARE(form.onDeviceLabel()->isHidden(), onDevice.isEmpty());
    // The whole text is kept for the live views and the history.
    form.accept();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.item().Type, text);
}

void TestServiceTypePage::loadsSortedByKeyCodeShownInHex()
{
    CServiceTypeSetDlg page(*m_data, *m_link);
    page.load();
    // Loaded in ascending key order regardless of the table's order.
    QCOMPARE(entries(page.records()), QStringList({"0=Water", "3=Bill", "11=Pay"}));
    QCOMPARE(page.usedKeys(), maskOf({0, 3, 11}));
    // Column 0 shows the key in hex, so 11 is "B"; column 1 shows the text.
    QCOMPARE(CServiceTypeSetDlg::cellText(*page.rows().at(2), 0), QStringLiteral("B"));
    QCOMPARE(CServiceTypeSetDlg::cellText(*page.rows().at(2), 1), QStringLiteral("Pay"));
    QCOMPARE(page.list()->columnWidth(1), 600);
    QVERIFY(!page.isModified());
    // Modify and delete wait for a selection; upload does not.
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("modifyButton"))->isEnabled());
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("uploadButton"))->isEnabled());
    page.list()->selectOnly(1);
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("modifyButton"))->isEnabled());
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("deleteButton"))->isEnabled());
}

void TestServiceTypePage::addModifyDeleteFollowTheUsedKeys()
{
    CServiceTypeSetDlg page(*m_data, *m_link);
    page.load();
    QSignalSpy modified(&page, &CMySetPage::modifiedChanged);
    // An added type takes its place in key order and sets its bit; it also marks the page
    // modified, which emits one signal.
    page.addType(type(5, QStringLiteral("Tea")));
    QVERIFY(page.isModified());
    QCOMPARE(modified.count(), 1);
    QCOMPARE(entries(page.records()), QStringList({"0=Water", "3=Bill", "5=Tea", "11=Pay"}));
    QCOMPARE(page.usedKeys(), maskOf({0, 3, 5, 11}));

    // Key 3 becomes 15: the row moves to the end, its old code is free.
    page.modifyType(1, type(15, QStringLiteral("Bill")));
    QCOMPARE(entries(page.records()), QStringList({"0=Water", "5=Tea", "11=Pay", "15=Bill"}));
    QCOMPARE(page.usedKeys(), maskOf({0, 5, 11, 15}));

    // Rows 0 and 2 hold Water and Pay at this point, so Tea and Bill remain.
    page.list()->setRowSelected(0, true);
    page.list()->setRowSelected(2, true);
    page.deleteSelected();
    QCOMPARE(entries(page.records()), QStringList({"5=Tea", "15=Bill"}));
    QCOMPARE(page.usedKeys(), maskOf({5, 15}));
    // Nothing is written before Apply.
    QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM TB_ServiceType")), 3);
}

void TestServiceTypePage::duplicateKeyCodesOfAnOldTable()
{
    // A second row with key 3 is one the loader still accepts, with an empty error.
    execSql(db(), QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (3, 'Check')"));
    QVERIFY(m_data->lists.loadServiceTypes(db()).isEmpty());
    CServiceTypeSetDlg page(*m_data, *m_link);
    page.load();
    QCOMPARE(page.rows().count(), 4);
    // Deleting one of the two rows of key 3 leaves the code in use.
    page.list()->selectOnly(1);
    page.deleteSelected();
    QCOMPARE(page.usedKeys(), maskOf({0, 3, 11}));
    page.list()->selectOnly(1);
    page.deleteSelected();
    QCOMPARE(page.usedKeys(), maskOf({0, 11}));
}

void TestServiceTypePage::saveReplacesTableAndListAsTheLoaderWould()
{
    CServiceTypeSetDlg page(*m_data, *m_link);
    page.load();
    // Row 2 is Pay with key 11; modifying keeps the key and changes the text.
    page.modifyType(2, type(11, QStringLiteral("Cash")));
    page.addType(type(5, QStringLiteral("x'%s\"")));
    // A text of 10000 characters is stored cut to 64, and the page row, the table and the shared
    // list all hold the cut text afterwards.
    page.addType(type(7, QString(10000, QLatin1Char('t'))));
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    QVERIFY(!page.isModified());

    // The live views name key 11 by its new text from the next call on.
    QCOMPARE(m_data->lists.serviceTypeText(11), QStringLiteral("Cash"));
    QCOMPARE(m_data->lists.serviceTypeText(5), QStringLiteral("x'%s\""));
    QCOMPARE(m_data->lists.serviceTypeText(7), QString(64, QLatin1Char('t')));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT length(Type) FROM TB_ServiceType WHERE KeyCode = 7")), 64);
    QCOMPARE(page.rows().at(3)->Type.size(), 64); // the row of key 7

    // A fresh ReferenceLists loaded from the table must give the same list the save left behind,
    // so saving and loading agree.
    const QStringList saved = entries(m_data->lists.serviceTypes());
    ReferenceLists reloaded;
    QVERIFY(reloaded.loadServiceTypes(db()).isEmpty());
    QCOMPARE(saved, entries(reloaded.serviceTypes()));
    // The shared list runs in descending key order, unlike the page rows.
    QCOMPARE(saved.first(), QStringLiteral("11=Cash")); // descending, as the loader builds it
}

void TestServiceTypePage::unchangedPageWritesNothing()
{
    // Any DELETE on the table would fail, so a page with nothing changed must save without
    // deleting.
    FaultyDatabase& faulty = FaultyDatabase::around(m_data->db);
    CServiceTypeSetDlg page(*m_data, *m_link);
    page.load();
    const SERVICE_TYPE_ITEM* listed = m_data->lists.serviceTypes().front().get();
    faulty.fail(QStringLiteral("DELETE FROM TB_ServiceType")).withMessage(QStringLiteral("touched"));
    QString error;
    QVERIFY(page.save(&error));
    QVERIFY(error.isEmpty());
    QCOMPARE(faulty.rowsChanged(), qint64(0));
    // The shared list still holds the very same item, so it was not rebuilt.
    QCOMPARE(m_data->lists.serviceTypes().front().get(), listed);
}

void TestServiceTypePage::refusedInsertKeepsTableListRowsAndFlag()
{
    CServiceTypeSetDlg page(*m_data, *m_link);
    page.load();
    page.list()->selectOnly(0);
    page.deleteSelected();
    // Water is deleted and "bad" added, so the save has an insert of "bad" to run, and that insert
    // is refused.
    page.addType(type(4, QStringLiteral("bad")));
    FaultyDatabase::around(m_data->db)
        .fail(QStringLiteral("INSERT INTO TB_ServiceType"))
        .withMessage(QStringLiteral("no"))
        .whenBound(QStringLiteral("bad"));
    // Taken just before the failing save, to compare with what is left after it.
    const QStringList rows = entries(page.records());
    const QStringList listed = entries(m_data->lists.serviceTypes());

    QString error;
    QVERIFY(!page.save(&error));
    QVERIFY2(error.contains(QStringLiteral("no")), qPrintable(error));
    // The failed save leaves the page modified, keeps its rows and leaves the shared list alone;
    // Water keeps its name and the table keeps its three rows.
    QVERIFY(page.isModified());
    QCOMPARE(entries(page.records()), rows);
    QCOMPARE(entries(m_data->lists.serviceTypes()), listed);
    QCOMPARE(m_data->lists.serviceTypeText(0), QStringLiteral("Water"));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM TB_ServiceType")), 3);
}

QTEST_MAIN(TestServiceTypePage)
#include "tst_servicetypepage.moc"
