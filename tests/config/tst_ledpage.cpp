/*
 * Tests the LED message page. Each test seeds TB_LedMessage with three rows inserted out of ID
 * order, then starts a DataContext and a DeviceLink for the CP1252 code page. The edit form
 * CLedMessageEditDlg checks text against that code page and keeps stored values it has no name
 * for. The list page CLedMessageSetDlg loads rows by ID and edits them in memory. Its save
 * rewrites the table numbered from 1 in list order. FaultyDatabase makes chosen statements fail,
 * showing that a refused or unneeded save leaves the table rows as they were.
 */
#include "CodePage.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "FaultyDatabase.h"
#include "LedMessageEditDlg.h"
#include "LedMessageSetDlg.h"
#include "LedMessageStore.h"
#include "MsgDlg.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {

const QString Key = QStringLiteral("80264708826");

// Builds one message; each number is cast to a byte, so a value above 255 would keep only its low
// byte.
LED_MESSAGE_ITEM message(const QString& text, int dataType = 0, int mode = 0, int speed = 1, int stay = 1,
                         int colour = 0)
{
    LED_MESSAGE_ITEM item;
    item.DataType = static_cast<quint8>(dataType);
    item.DisplayMode = static_cast<quint8>(mode);
    item.IntervalTime = static_cast<quint8>(speed);
    item.RetentionTime = static_cast<quint8>(stay);
    item.Color = static_cast<quint8>(colour);
    item.Content = text;
    return item;
}

QStringList texts(const std::vector<LED_MESSAGE_ITEM>& messages)
{
    QStringList result;
    for (const LED_MESSAGE_ITEM& m : messages)
        result.append(m.Content);
    return result;
}

// The table as "ID:text" rows, by ID.
QStringList stored(Database& db)
{
    // Reads the table directly, not through the page, so tests see what a save really wrote.
    QStringList rows;
    Statement query = db.prepare(QStringLiteral("SELECT ID, Content FROM TB_LedMessage ORDER BY ID"));
    while (query.next())
        rows.append(QStringLiteral("%1:%2").arg(query.integer(0)).arg(query.text(1)));
    return rows;
}

} // namespace

class TestLedPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newFormStartsWithTheDefaults();
    void formChecks_data();
    void formChecks();
    void storedValuesBeyondTheNameListsShowAsNumbers_data();
    void storedValuesBeyondTheNameListsShowAsNumbers();
    void loadReadsInIdOrder();
    void deleteAndSaveRenumbers();
    void draggingARowChangesTheOrderToSave();
    void no256thMessage();
    void unchangedPageWritesNothing();
    void refusedInsertKeepsTableRowsAndFlag();

private:
    Database& db() { return *m_data->db; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<DeviceLink> m_link; // never opened: the code page is all the forms need
};

void TestLedPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        auto db = createTestDatabase(m_dir->path(), Key);
        // Inserted as IDs 3, 1, 2, so a load that kept insert order would fail loadReadsInIdOrder.
        // The ID 1 row has every numeric field set to something other than the new-form defaults.
        execSql(*db, QStringLiteral("INSERT INTO TB_LedMessage (ID, DataType, DisplayMode, IntervalTime,"
                                    " RetentionTime, Color, Content) VALUES (3, 0, 2, 9, 20, 1, 'Third'),"
                                    " (1, 1, 4, 5, 6, 2, 'First'), (2, 0, 0, 1, 1, 0, 'Second')"));
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    // The code page name fixes which characters the forms accept; CP1252 lacks the character
    // tested in formChecks.
    m_link = std::make_unique<DeviceLink>(m_data->settings, QStringLiteral("CP1252"));
}

void TestLedPage::cleanup()
{
    // Torn down in reverse of construction, the link first, since it was built from the context's
    // settings.
    m_link.reset();
    m_data.reset();
    m_dir.reset();
}

void TestLedPage::newFormStartsWithTheDefaults()
{
    // With no item the form opens for adding, filled with defaults.
    const CLedMessageEditDlg form(nullptr, m_link->communication().codePage());
    QCOMPARE(form.windowTitle(), QStringLiteral("Add Message"));
    QCOMPARE(form.dataTypeCombo()->currentText(), QStringLiteral("Text mode"));
    QCOMPARE(form.displayModeCombo()->currentText(), QStringLiteral("Continuously Move Left"));
    // 8 display modes and 7 colours: the name lists that
    // storedValuesBeyondTheNameListsShowAsNumbers probes past.
    QCOMPARE(form.displayModeCombo()->count(), 8);
    QCOMPARE(form.speedEdit()->text(), QStringLiteral("1"));
    QCOMPARE(form.stayEdit()->text(), QStringLiteral("1"));
    QCOMPARE(form.colourCombo()->currentText(), QStringLiteral("Red"));
    QCOMPARE(form.colourCombo()->count(), 7);
    QVERIFY(form.textEdit()->text().isEmpty());
}

void TestLedPage::formChecks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");    // what the edit holds
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("a message of 8 characters is accepted") << "Welcome!"
                                                           << "Welcome!"
                                                           << "";
    QTest::newRow("the edit takes no more than 8 characters") << "Welcome back"
                                                              << "Welcome "
                                                              << "";
    QTest::newRow("an empty message is refused") << ""
                                                 << ""
                                                 << "Message cant't empty!";
    // No formatting is applied to the text; quotes and % directives stay as typed.
    QTest::newRow("quotes and directives are just a text") << "'%s\"%d"
                                                           << "'%s\"%d"
                                                           << "";
    const QString cannotShow =
        QStringLiteral("The devices cannot show these characters (code page CP1252): ");
    // The refusal names the very character the code page cannot encode.
    QTest::newRow("a character the code page lacks is refused")
        << QString::fromUtf8("Hi \xE4\xB8\xAD") << QString::fromUtf8("Hi \xE4\xB8\xAD")
        << cannotShow + QString::fromUtf8("\xE4\xB8\xAD");
    // Unprintable characters are named by code point instead.
    QTest::newRow("a control character is refused, named by its code") << "Hi\x01"
                                                                       << "Hi\x01" << cannotShow + "U+0001";
}

void TestLedPage::formChecks()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, message);

    CLedMessageEditDlg form(nullptr, m_link->communication().codePage());
    // Shown so isVisible can tell a refused form, which stays open, from an accepted one.
    form.show();
    // setText passes through the edit's length limit, so kept can be shorter than typed.
    form.textEdit()->setText(typed);
    QCOMPARE(form.textEdit()->text(), kept);
    // Only refusals raise a message box.
    if (!message.isEmpty())
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    if (message.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The item carries the text as the edit held it.
        QCOMPARE(form.item().Content, kept);
    } else {
        QVERIFY(form.isVisible());
        QCOMPARE(CMsgDlg::lastText(), message);
    }
}

void TestLedPage::storedValuesBeyondTheNameListsShowAsNumbers_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("stay");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QStringList>("cells"); // columns 1 to 5

    QTest::newRow("the last names of each list")
        << 1 << 7 << 250 << 6 << QStringList{"Move Right", "1", "250", "White", "Time mode"};
    QTest::newRow("one past each list, and a stay time over 250")
        << 2 << 8 << 251 << 7 << QStringList{"8", "1", "251", "7", "2"};
    QTest::newRow("the largest bytes")
        << 255 << 255 << 255 << 255 << QStringList{"255", "1", "255", "255", "255"};
}

void TestLedPage::storedValuesBeyondTheNameListsShowAsNumbers()
{
    QFETCH(int, dataType);
    QFETCH(int, mode);
    QFETCH(int, stay);
    QFETCH(int, colour);
    QFETCH(QStringList, cells);

    const LED_MESSAGE_ITEM item = message(QStringLiteral("Hi"), dataType, mode, 1, stay, colour);
    QStringList shown;
    // cellText takes the item, its row index and a column. Columns 1 to 5 are display mode, speed,
    // stay, colour and data type, as the rows above show.
    for (int column = 1; column <= 5; ++column)
        shown.append(CLedMessageSetDlg::cellText(item, 4, column));
    QCOMPARE(shown, cells);
    // Column 0 shows the row number, so index 4 shows as 5.
    QCOMPARE(CLedMessageSetDlg::cellText(item, 4, 0), QStringLiteral("5"));

    // The form keeps a value it has no name for.
    const CLedMessageEditDlg form(&item, m_link->communication().codePage());
    QCOMPARE(form.windowTitle(), QStringLiteral("Modify Message"));
    // Values past the combo lists come back from item() unchanged.
    QCOMPARE(int(form.item().DataType), dataType);
    QCOMPARE(int(form.item().DisplayMode), mode);
    QCOMPARE(int(form.item().Color), colour);
    // The stay time shows as stored, even past 250: never changed silently.
    QCOMPARE(form.stayEdit()->text(), QString::number(stay));
}

void TestLedPage::loadReadsInIdOrder()
{
    // ID 4 has a stay of 300 and no text; ID 5 has 40 characters.
    execSql(db(),
            QStringLiteral("INSERT INTO TB_LedMessage (ID, RetentionTime, Content) VALUES (4, 300, NULL),"
                           " (5, 1, '%1')")
                .arg(QString(40, QLatin1Char('x'))));
    CLedMessageSetDlg page(*m_data, *m_link);
    page.load();
    const std::vector<LED_MESSAGE_ITEM> rows = page.records();
    // NULL loads as empty text, and the 40 characters are cut to 31.
    QCOMPARE(texts(rows), QStringList({"First", "Second", "Third", "", QString(31, QLatin1Char('x'))}));
    QCOMPARE(int(rows[0].DataType), 1);
    QCOMPARE(int(rows[0].DisplayMode), 4);
    QCOMPARE(int(rows[0].IntervalTime), 5);
    QCOMPARE(int(rows[0].RetentionTime), 6);
    QCOMPARE(int(rows[0].Color), 2);
    // The stay is kept as a byte: 300 & 0xFF = 44.
    QCOMPARE(int(rows[3].RetentionTime), 300 & 0xFF);
    QVERIFY(!page.isModified());
    QCOMPARE(page.list()->columnCount(), 7);
    // Sync is enabled once rows are loaded; delete stays disabled until a row is selected.
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("syncButton"))->isEnabled());
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("deleteButton"))->isEnabled());
}

void TestLedPage::deleteAndSaveRenumbers()
{
    CLedMessageSetDlg page(*m_data, *m_link);
    page.load();
    // Row 0 is First (ID 1).
    page.list()->selectOnly(0);
    page.deleteSelected();
    // After the delete, index 1 is Third; its new text holds quotes and % that must reach the
    // table as text.
    page.modifyMessage(1, message(QStringLiteral("x'%s\"")));
    QVERIFY(page.addMessage(message(QStringLiteral("Fourth"))));
    // 10000 characters end up as 31, both in the table and in the page's row.
    QVERIFY(page.addMessage(message(QString(10000, QLatin1Char('w')))));
    QVERIFY(page.isModified());
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    QVERIFY(!page.isModified());
    // IDs are renumbered 1 to 4 in list order, so ID 1, freed by the delete, now holds Second.
    QCOMPARE(stored(db()),
             QStringList({"1:Second", "2:x'%s\"", "3:Fourth", "4:" + QString(31, QLatin1Char('w'))}));
    QCOMPARE(page.rows().at(3)->Content.size(), 31);
}

void TestLedPage::draggingARowChangesTheOrderToSave()
{
    CLedMessageSetDlg page(*m_data, *m_link);
    page.load();
    page.resize(900, 400);
    page.show();
    // Sized, shown and exposed so rowRect reports real geometry and the mouse events reach a
    // laid-out viewport.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    CMyListCtrl* list = page.list();
    QWidget* viewport = list->viewport();
    // The drag starts on row 2 (Third) and ends on row 0.
    const QPoint from = list->rowRect(2).center();
    const QPoint to = list->rowRect(0).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(40, 2 * list->rowHeight()));
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    // Dropping Third on row 0 puts it first, and the other rows shift down.
    QCOMPARE(texts(page.records()), QStringList({"Third", "First", "Second"}));
    QVERIFY(page.isModified());
    // Row numbers follow the new position.
    QCOMPARE(CLedMessageSetDlg::cellText(*page.rows().at(0), 0, 0), QStringLiteral("1"));

    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    // Save writes IDs in the dragged order.
    QCOMPARE(stored(db()), QStringList({"1:Third", "2:First", "3:Second"}));
}

void TestLedPage::no256thMessage()
{
    std::vector<LED_MESSAGE_ITEM> many;
    // The store is filled to its limit without going through the page; 255 rows load, so
    // MaxMessages is 255 here.
    for (int i = 0; i < LedMessageStore::MaxMessages; ++i)
        many.push_back(message(QString::number(i)));
    QVERIFY(LedMessageStore(db()).replaceAll(many));
    CLedMessageSetDlg page(*m_data, *m_link);
    page.load();
    QCOMPARE(page.rows().count(), 255);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // The extra message is refused with a message box and leaves the page unmodified.
    QVERIFY(!page.addMessage(message(QStringLiteral("more"))));
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("No more than 255 messages can be kept!"));
    QCOMPARE(page.rows().count(), 255);
    QVERIFY(!page.isModified());
}

void TestLedPage::unchangedPageWritesNothing()
{
    // Wrapped before load, but the failure is armed only after it, so any DELETE issued by save
    // would fail.
    FaultyDatabase& faulty = FaultyDatabase::around(m_data->db);
    CLedMessageSetDlg page(*m_data, *m_link);
    page.load();
    faulty.fail(QStringLiteral("DELETE FROM TB_LedMessage")).withMessage(QStringLiteral("touched"));
    QString error;
    // An unchanged page saves successfully and changes no rows.
    QVERIFY(page.save(&error));
    QVERIFY(error.isEmpty());
    QCOMPARE(faulty.rowsChanged(), qint64(0));
}

void TestLedPage::refusedInsertKeepsTableRowsAndFlag()
{
    CLedMessageSetDlg page(*m_data, *m_link);
    page.load();
    // Deletes First, so a save would have to renumber Second and Third.
    page.list()->selectOnly(0);
    page.deleteSelected();
    QVERIFY(page.addMessage(message(QStringLiteral("bad"))));
    // Only an insert that binds "bad" fails; inserts of the other rows go through.
    FaultyDatabase::around(m_data->db)
        .fail(QStringLiteral("INSERT INTO TB_LedMessage"))
        .withMessage(QStringLiteral("no"))
        .whenBound(QStringLiteral("bad"));
    // Snapshot taken after the edits, which live only in the page until save.
    const QStringList before = stored(db());

    QString error;
    QVERIFY(!page.save(&error));
    QVERIFY2(error.contains(QStringLiteral("no")), qPrintable(error));
    QVERIFY(page.isModified());
    QCOMPARE(texts(page.records()), QStringList({"Second", "Third", "bad"}));
    // The table equals the snapshot, so nothing written earlier in the refused save is kept.
    QCOMPARE(stored(db()), before);
}

QTEST_MAIN(TestLedPage)
#include "tst_ledpage.moc"
