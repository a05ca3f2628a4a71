/*
 * Tests the timetable form COndutyEditDlg and the timetable page COndutySetDlg against a database
 * seeded with three members, two areas and three buttons. The form tests preset CMsgDlg answers
 * and read the last message to check refusals, and they check how a stored entry is shown. The
 * page tests save entries and then ask m_data->duty who serves a button at a time of day. They
 * cover a span across midnight, a reordered list, and an insert that the database refuses.
 */
#include "DataContext.h"
#include "FaultyDatabase.h"
#include "MsgDlg.h"
#include "OndutyEditDlg.h"
#include "OndutySetDlg.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QTimeEdit>
#include <QtTest>

namespace {

const QString Key = QStringLiteral("80264708826");

// LayerName is left at its default; callers set it when the test needs it.
ONDUTY_ITEM entry(const QString& name, qint32 layer, qint32 address, qint32 start, qint32 end)
{
    ONDUTY_ITEM e;
    e.UName = name;
    e.LayerID = layer;
    e.CallerAddr = address;
    e.STime = start;
    e.ETime = end;
    return e;
}

// Seconds since midnight: hours(8, 30) is 30600, and hours(6) + 30 is 21630 for 06:00:30.
constexpr qint32 hours(int h, int m = 0)
{
    return h * 3600 + m * 60;
}

} // namespace

class TestTimetablePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formChecks_data();
    void formChecks();
    void formShowsAStoredEntry_data();
    void formShowsAStoredEntry();
    void appliedEntryServesNewCallsAcrossMidnight();
    void draggingARowChangesWhoServes();
    void refusedInsertChangesNothing();

private:
    Database& db() { return *m_data->db; }
    // Used only with the seeded addresses 4, 9 and 20.
    const CALLER_ITEM& button(quint16 address) { return *m_data->lists.findCaller(address); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
};

// 'Mar' is close to 'Mara' so that the form's name matching can be checked. Hall holds buttons 4
// and 9; Terrace holds only Bar (20).
void TestTimetablePage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        auto db = createTestDatabase(m_dir->path(), Key);
        execSql(*db, QStringLiteral(
                         "INSERT INTO TB_Users (UName, Type) VALUES ('Mara', 0), ('Mar', 1), ('Bo', 1)"));
        execSql(*db,
                QStringLiteral("INSERT INTO TB_Layer (ID, LayerName) VALUES (1, 'Hall'), (2, 'Terrace')"));
        execSql(*db, QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES"
                                    " (4, 'Table 4', 1), (9, 'Table 9', 1), (20, 'Bar', 2)"));
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
}

void TestTimetablePage::cleanup()
{
    m_data.reset();
    m_dir.reset();
}

void TestTimetablePage::formChecks_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("address");

    // Choosing ALL yields address 65535.
    QTest::newRow("all buttons of an area") << "Bo"
                                            << "Hall"
                                            << "ALL"
                                            << "" << 65535;
    QTest::newRow("one button of the area") << "Mara"
                                            << "Hall"
                                            << "Table 9"
                                            << "" << 9;
    // No member has an empty name, so no user is selected.
    QTest::newRow("no member") << ""
                               << "Hall"
                               << "ALL"
                               << "Not select user name!" << 0;
    QTest::newRow("no area") << "Bo"
                             << ""
                             << ""
                             << "Not select service area!" << 0;
    // "-" is not in the button list, so findText gives -1 and no button is selected.
    QTest::newRow("no button") << "Bo"
                               << "Terrace"
                               << "-"
                               << "Not select service position!" << 0;
}

void TestTimetablePage::formChecks()
{
    QFETCH(QString, user);
    QFETCH(QString, area);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(int, address);

    COndutyEditDlg form(nullptr, *m_data);
    // All three members are listed and none is chosen.
    QCOMPARE(form.userCombo()->count(), 3);
    QCOMPARE(form.userCombo()->currentIndex(), -1);
    QCOMPARE(form.buttonCombo()->count(), 0); // until an area is chosen
    QCOMPARE(form.startEdit()->time(), QTime(0, 0));
    form.userCombo()->setCurrentIndex(form.userCombo()->findText(user));
    form.areaCombo()->setCurrentIndex(form.areaCombo()->findText(area));
    if (!area.isEmpty()) {
        // Choosing an area lists ALL, selected, and its buttons.
        QCOMPARE(form.buttonCombo()->currentText(), QStringLiteral("ALL"));
        // Hall lists ALL plus two buttons (3); Terrace lists ALL plus Bar (2).
        QCOMPARE(form.buttonCombo()->count(), area == QLatin1String("Hall") ? 3 : 2);
    }
    form.buttonCombo()->setCurrentIndex(form.buttonCombo()->findText(button));
    form.startEdit()->setTime(QTime(22, 0));
    // The end is earlier than the start and carries seconds; it is accepted and kept as 21630.
    form.endEdit()->setTime(QTime(6, 0, 30));
    form.show();
    // The preset answer closes the message box, and a refused accept leaves the form open.
    if (!message.isEmpty())
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    if (!message.isEmpty()) {
        QVERIFY(form.isVisible());
        QCOMPARE(CMsgDlg::lastText(), message);
        return;
    }
    QCOMPARE(form.result(), int(QDialog::Accepted));
    const ONDUTY_ITEM result = form.item();
    QCOMPARE(result.UName, user);
    // Only Hall rows are accepted, so LayerID is always 1 here.
    QCOMPARE(result.LayerID, 1);
    QCOMPARE(result.LayerName, QStringLiteral("Hall"));
    QCOMPARE(result.CallerAddr, address);
    QCOMPARE(result.STime, hours(22));
    QCOMPARE(result.ETime, hours(6) + 30);
}

void TestTimetablePage::formShowsAStoredEntry_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("user");    // shown; empty for none
    QTest::addColumn<QString>("button");  // shown; empty for none
    QTest::addColumn<QString>("message"); // OK's answer; empty: accepted

    // "MARA" matches Mara whatever the letter case. "Ma" selects neither Mar nor Mara. Area 7 does
    // not exist, so the area and button show empty.
    QTest::newRow("the whole name in other letter case") << "MARA" << 1 << 9 << "Mara"
                                                         << "Table 9"
                                                         << "";
    QTest::newRow("a member who is gone is not replaced by a similar name") << "Ma" << 1 << 65535 << ""
                                                                            << "ALL"
                                                                            << "Not select user name!";
    QTest::newRow("a deleted area shows empty and asks for one") << "Bo" << 7 << 65535 << "Bo"
                                                                 << ""
                                                                 << "Not select service area!";
}

void TestTimetablePage::formShowsAStoredEntry()
{
    QFETCH(QString, storedName);
    QFETCH(int, layer);
    QFETCH(int, address);
    QFETCH(QString, user);
    QFETCH(QString, button);
    QFETCH(QString, message);

    const ONDUTY_ITEM stored = entry(storedName, layer, address, hours(8, 30), hours(17));
    COndutyEditDlg form(&stored, *m_data);
    // Given a stored entry, the form opens as a modification of it.
    QCOMPARE(form.windowTitle(), QStringLiteral("Modify Timetable"));
    QCOMPARE(form.userCombo()->currentText(), user);
    QCOMPARE(form.buttonCombo()->currentText(), button);
    QCOMPARE(form.startEdit()->time(), QTime(8, 30));
    QCOMPARE(form.endEdit()->time(), QTime(17, 0));
    form.show();
    if (!message.isEmpty())
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    if (message.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.item().CallerAddr, address);
    } else {
        QVERIFY(form.isVisible());
        QCOMPARE(CMsgDlg::lastText(), message);
    }
}

void TestTimetablePage::appliedEntryServesNewCallsAcrossMidnight()
{
    COndutySetDlg page(*m_data);
    page.load();
    QCOMPARE(page.rows().count(), 0);
    // 22:00 to 06:00 for every Hall button; the second entry, with start equal to end, covers
    // Terrace's Bar all day.
    ONDUTY_ITEM night = entry(QStringLiteral("Bo"), 1, 65535, hours(22), hours(6));
    night.LayerName = QStringLiteral("Hall");
    page.addEntry(night);
    page.addEntry(entry(QStringLiteral("Mara"), 2, 20, hours(9), hours(9))); // the whole day
    QVERIFY(page.isModified());
    // Before save, the duty lookup does not know the added entry.
    QVERIFY(!m_data->duty.lookup(button(4), hours(23, 30)));

    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    QVERIFY(!page.isModified());
    // Both sides of midnight match (23:30 and 05:00), noon does not, and button 20 matches at
    // 03:00.
    QCOMPARE(m_data->duty.lookup(button(4), hours(23, 30)).value_or(QString()), QStringLiteral("Bo"));
    QCOMPARE(m_data->duty.lookup(button(9), hours(5)).value_or(QString()), QStringLiteral("Bo"));
    QVERIFY(!m_data->duty.lookup(button(4), hours(12)));
    QCOMPARE(m_data->duty.lookup(button(20), hours(3)).value_or(QString()), QStringLiteral("Mara"));

    // Shown again as stored: "ALL" for every button, the button's name.
    COndutySetDlg reopened(*m_data);
    reopened.load();
    QCOMPARE(reopened.rows().count(), 2);
    // Rows come back in the order added, with ALL stored as 65535 and the area name filled in.
    QCOMPARE(reopened.rows().at(0)->CallerAddr, 65535);
    QCOMPARE(reopened.rows().at(0)->LayerName, QStringLiteral("Hall"));
    QCOMPARE(reopened.rows().at(1)->CallerAddr, 20);
    QCOMPARE(reopened.list()->columnCount(), 5);
    reopened.resize(900, 400);
    // Five columns, and the page renders at 900 by 400.
    QVERIFY(!reopened.grab().isNull());
}

void TestTimetablePage::draggingARowChangesWhoServes()
{
    // Both rows cover the whole day. For button 4 at noon Bo answers, so the row listed first
    // wins.
    execSql(db(), QStringLiteral("INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES"
                                 " ('Bo', 1, 65535, 0, 0), ('Mara', 1, 4, 0, 0)"));
    QVERIFY(m_data->duty.reload(db()).isEmpty());
    QCOMPARE(m_data->duty.lookup(button(4), hours(12)).value_or(QString()), QStringLiteral("Bo"));

    COndutySetDlg page(*m_data);
    page.resize(900, 400);
    page.show();
    page.load();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    CMyListCtrl* list = page.list();
    QWidget* viewport = list->viewport();
    // Drags the second row above the first. The middle move goes two rows down to pass the drag
    // distance before ending on row 0.
    const QPoint from = list->rowRect(1).center();
    const QPoint to = list->rowRect(0).topLeft() + QPoint(40, 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(40, 2 * list->rowHeight()));
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(page.rows().at(0)->UName, QStringLiteral("Mara"));
    QVERIFY(page.isModified());

    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    // After the drag Mara is first, so she serves button 4, while Bo still serves button 9.
    QCOMPARE(m_data->duty.lookup(button(4), hours(12)).value_or(QString()), QStringLiteral("Mara"));
    QCOMPARE(m_data->duty.lookup(button(9), hours(12)).value_or(QString()), QStringLiteral("Bo"));
}

void TestTimetablePage::refusedInsertChangesNothing()
{
    execSql(db(), QStringLiteral("INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES"
                                 " ('Bo', 1, 65535, 0, 0)"));
    QVERIFY(m_data->duty.reload(db()).isEmpty());
    // Fails the TB_Onduty insert only when 'Mara' is bound, so 'Bo' could be written but the save
    // as a whole fails.
    FaultyDatabase::around(m_data->db)
        .fail(QStringLiteral("INSERT INTO TB_Onduty"))
        .whenBound(QStringLiteral("Mara"));
    COndutySetDlg page(*m_data);
    page.load();
    page.addEntry(entry(QStringLiteral("Mara"), 1, 4, 0, 0));
    QString error;
    QVERIFY(!page.save(&error));
    QVERIFY2(error.contains(QStringLiteral("refused by the test")), qPrintable(error));
    // The page keeps both rows and its modified mark for another try.
    QVERIFY(page.isModified());
    QCOMPARE(page.rows().count(), 2);
    // The table still has only Bo's row, and the duty lookup still holds one entry.
    QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM TB_Onduty WHERE UName = 'Bo'")), qint64(1));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM TB_Onduty")), qint64(1));
    QCOMPARE(m_data->duty.entries().size(), std::size_t(1));
}

QTEST_MAIN(TestTimetablePage)
#include "tst_timetablepage.moc"
