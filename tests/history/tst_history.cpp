/*
 * Exercises the call-history window against a seeded call table, with a test clock fixed at 10:00
 * on 2 May 2026. Each test builds a CallTable, opens a CHistoryDlg on its data, sets the filter
 * controls through apply, starts Query or a page move, and waits with settled. It then checks the
 * shown IDs, the counts, the page controls or the table contents. The helpers find controls by
 * object name, so a renamed control stops the run instead of passing silently. Message boxes, file
 * choosers and the file opener are scripted through static hooks before the call that shows them,
 * and the opener is cleared afterwards.
 */
#include "BusyBar.h"
#include "CallRecords.h"
#include "CallTable.h"
#include "Choosers.h"
#include "ExportTask.h"
#include "HistoryDlg.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "MyListCtrl.h"
#include "ReadConnection.h"
#include "SqlCipherDatabase.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>

namespace {

// What the operator sets before Query; unset fields keep the window's start.
struct Controls
{
    // The default range, February to April, holds every seeded call, so a default Controls finds
    // all eight.
    QDate from{2026, 2, 1};
    QDate to{2026, 4, 30};
    // An invalid time unticks the box's "On" check box and leaves the time edit as it was.
    QTime callFrom; // invalid: box cleared
    QTime callTo;
    QString zone;
    QString position;
    // An empty name selects the first entry; any other name is looked up by text.
    QString serviceType; // "" for "All"
    QTime responseFrom;
    QTime responseTo;
    QString incharge; // "" for "All"
};

// Looks a control up by object name. A missing one ends the run with qFatal, so no test goes on
// with a null pointer.
template <typename T> T* child(QWidget& window, const char* name)
{
    // findChild searches recursively, so controls inside nested layouts or group boxes are found
    // too.
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Each optional time has a companion check box named after it with "On" appended. The check box is
// ticked exactly when the time is valid, and only a valid time is written to the edit.
void setTime(QWidget& window, const char* name, const QTime& time)
{
    child<QCheckBox>(window, (QByteArray(name) + "On").constData())->setChecked(time.isValid());
    if (time.isValid())
        child<QTimeEdit>(window, name)->setTime(time);
}

// Writes every field, so applying a default Controls undoes an earlier choice. Zone and position
// go in as edit text, which lets a typed name that is in neither list reach the filter.
void apply(CHistoryDlg& window, const Controls& c)
{
    child<QDateEdit>(window, "dateFrom")->setDate(c.from);
    child<QDateEdit>(window, "dateTo")->setDate(c.to);
    setTime(window, "callFrom", c.callFrom);
    setTime(window, "callTo", c.callTo);
    child<QComboBox>(window, "zone")->setEditText(c.zone);
    child<QComboBox>(window, "position")->setEditText(c.position);
    auto* type = child<QComboBox>(window, "serviceType");
    // A name that is not among the items makes findText give -1, which leaves the combo with no
    // current item.
    type->setCurrentIndex(c.serviceType.isEmpty() ? 0 : type->findText(c.serviceType));
    setTime(window, "responseFrom", c.responseFrom);
    setTime(window, "responseTo", c.responseTo);
    auto* incharge = child<QComboBox>(window, "incharge");
    incharge->setCurrentIndex(c.incharge.isEmpty() ? 0 : incharge->findText(c.incharge));
}

// Picks the page size by the item's data, not its text, so the label wording does not matter.
void setPerPage(CHistoryDlg& window, int size)
{
    auto* perPage = child<QComboBox>(window, "perPage");
    perPage->setCurrentIndex(perPage->findData(size));
}

// A Query, waited for; true when it ended well.
bool query(CHistoryDlg& window)
{
    // query() is false when the window refuses or is already busy; the && then skips the wait
    // because nothing was started.
    return window.query() && settled(window);
}

// The IDs of the rows on the current page, in the order the window shows them.
QList<qint64> shownIds(const CHistoryDlg& window)
{
    QList<qint64> result;
    for (const CALL_ITEM* record : window.rows().records())
        result << record->ID;
    return result;
}

} // namespace

// Registers Controls with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Controls)

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void filterFindsTheCallsOfTheControls_data();
    void filterFindsTheCallsOfTheControls();
    void invertedRangesAreRefused_data();
    void invertedRangesAreRefused();
    void pagesGiveEveryRowOnceBothWays_data();
    void pagesGiveEveryRowOnceBothWays();
    void pageControlsFollowTheCount_data();
    void pageControlsFollowTheCount();
    void typedPage_data();
    void typedPage();
    void callsRecordedMeanwhileWaitForTheNextQuery();
    void cellTexts();
    void zoneChoiceListsItsPositions();
    void editsChangeListAndTable_data();
    void editsChangeListAndTable();
    void refusedUpdateLeavesListAndTable();
    void exportWritesEveryRowOfTheQuery();
    void exportThatCannotBeWrittenNamesThePath();
    void readsRunOffTheWindowThread();
    void queryShowsItsWorkAndGreysWhatWouldStartIt();
    void cancelLeavesTheWindowAsItWasAndUsable_data();
    void cancelLeavesTheWindowAsItWasAndUsable();
    void cancelInterruptsAStatementThatWouldNeverEnd();
    void typedZoneThatMatchesNothingJoinsNoList();

private:
    // One clock serves every test; the busy-bar test advances it to move the elapsed time it
    // shows.
    TestClock m_clock{QDateTime(QDate(2026, 5, 2), QTime(10, 0))};
};

void TestHistory::filterFindsTheCallsOfTheControls_data()
{
    QTest::addColumn<Controls>("controls");
    QTest::addColumn<QList<qint64>>("expected");

    // The newest calls come first, and calls with the same date and time are ordered by descending
    // ID.
    QTest::newRow("the whole range, newest first, the shared time stamp by ID")
        << Controls{} << QList<qint64>{8, 7, 6, 5, 4, 3, 2, 1};
    Controls c;
    c.from = c.to = QDate(2026, 3, 2);
    QTest::newRow("one day") << c << QList<qint64>{4, 3};
    // Each row starts again from a default Controls, so only the fields set after it differ.
    c = {};
    c.from = QDate(2026, 2, 15);
    c.to = QDate(2026, 3, 31);
    QTest::newRow("a range includes both ends") << c << QList<qint64>{6, 5, 4, 3, 2};
    c = {};
    c.callFrom = QTime(22, 0);
    c.callTo = QTime(2, 0);
    // A start later than the end wraps past midnight: 22:00 to 02:00 takes calls from 22:00
    // onwards and up to 02:00.
    QTest::newRow("a call-time window across midnight") << c << QList<qint64>{7, 6, 2, 1};
    c = {};
    c.callFrom = QTime(12, 0);
    c.callTo = QTime(12, 0);
    // Equal start and end match only calls at exactly 12:00:00.
    QTest::newRow("equal call times ask for that second") << c << QList<qint64>{4, 3};
    c = {};
    c.callTo = QTime(8, 0);
    // With only the end set, the start is open, so every call at or before 08:00 matches.
    QTest::newRow("only the end of the call time") << c << QList<qint64>{7, 5, 2};
    c = {};
    c.zone = QStringLiteral("Terrace");
    QTest::newRow("a zone") << c << QList<qint64>{8, 5, 2};
    c.position = QStringLiteral("Table 1");
    // "Table 1" also exists in the Hall zone, whose calls must stay out once Terrace is chosen.
    QTest::newRow("a position of that zone, not its namesake in the other") << c << QList<qint64>{8, 5};
    c = {};
    // Quotes in the zone are bound as data, so the text matches no zone and returns no rows.
    c.zone = QStringLiteral("Hall' OR '1'='1");
    QTest::newRow("a zone with quotes is a value, not text of the statement") << c << QList<qint64>{};
    c = {};
    c.position = QStringLiteral("O'Neil's");
    QTest::newRow("a position with quotes") << c << QList<qint64>{2};
    c = {};
    c.serviceType = QStringLiteral("Bill"); // key 12
    QTest::newRow("a service type") << c << QList<qint64>{7, 4, 2};
    c = {};
    c.responseTo = QTime(0, 1);
    // Only the end of the response time is set, so the lower bound is open.
    QTest::newRow("only the end of the response time") << c << QList<qint64>{6, 5, 3, 1};
    c = {};
    c.responseFrom = QTime(0, 4);
    c.responseTo = QTime(0, 5);
    QTest::newRow("a response-time window") << c << QList<qint64>{4, 2};
    c = {};
    c.incharge = QStringLiteral("Ann");
    QTest::newRow("a person in charge") << c << QList<qint64>{8, 5, 1};
    // The person in charge is still Ann, so both conditions hold together and only ID 1 is left.
    c.zone = QStringLiteral("Hall");
    QTest::newRow("conditions together") << c << QList<qint64>{1};
}

void TestHistory::filterFindsTheCallsOfTheControls()
{
    QFETCH(Controls, controls);
    QFETCH(QList<qint64>, expected);
    CallTable site;
    CHistoryDlg window(site.data(), m_clock);
    apply(window, controls);
    QVERIFY(query(window));
    QCOMPARE(shownIds(window), expected);
    // The total is the full count of matches, and here it equals the shown rows because all of
    // them fit on one page.
    QCOMPARE(window.total(), expected.size());
}

void TestHistory::invertedRangesAreRefused_data()
{
    QTest::addColumn<Controls>("controls");
    Controls c;
    c.from = QDate(2026, 4, 1);
    c.to = QDate(2026, 3, 31);
    QTest::newRow("dates") << c;
    c = {};
    c.responseFrom = QTime(0, 5);
    c.responseTo = QTime(0, 4);
    QTest::newRow("response time") << c;
}

// The first query, on Terrace, sets a state that a refused query must leave unchanged.
void TestHistory::invertedRangesAreRefused()
{
    QFETCH(Controls, controls);
    CallTable site;
    CHistoryDlg window(site.data(), m_clock);
    Controls first;
    first.zone = QStringLiteral("Terrace");
    apply(window, first);
    QVERIFY(query(window));

    apply(window, controls);
    // Queues the answer for the error box before query() shows it.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // A refused query returns false without starting any work.
    QVERIFY(!window.query());
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Invalid date range!"));
    // The previous query stands.
    QCOMPARE(shownIds(window), (QList<qint64>{8, 5, 2}));
    // The filter kept by the window is still the previous one, not the new inverted controls.
    QCOMPARE(window.filter().zone, QStringLiteral("Terrace"));
}

// Adds `count` calls to the table; every three share a time stamp.
static void addCalls(Database& db, int count)
{
    Transaction transaction(db);
    Statement insert = db.prepare(
        QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, CallerName, LayerName, State) "
                       "VALUES (20260320, ?1, 1, 'Table 1', 'Hall', 2)"));
    for (int i = 0; i < count; ++i) {
        // Resets the prepared insert so it can run again with a new binding.
        insert.reset();
        insert.bind(1, qint64(1000 + i / 3)).run();
    }
    transaction.commit();
}

void TestHistory::pagesGiveEveryRowOnceBothWays_data()
{
    QTest::addColumn<int>("perPage");
    QTest::newRow("10 a page") << 10;
    QTest::newRow("20 a page") << 20;
    QTest::newRow("30 a page") << 30;
    QTest::newRow("50 a page") << 50;
}

void TestHistory::pagesGiveEveryRowOnceBothWays()
{
    QFETCH(int, perPage);
    CallTable site;
    // 65 added calls plus the eight seeded ones make 73 rows.
    addCalls(site.db(), 65); // 73 rows in all
    const QList<qint64> order =
        ids(site.db(), QStringLiteral("SELECT ID FROM TB_CallRecord "
                                      "ORDER BY CallDate DESC, CallTime DESC, ID DESC"));
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    setPerPage(window, perPage);
    QVERIFY(query(window));
    // Rounds up: 10 a page gives 72/10 + 1 = 8 pages, and 30 a page gives 72/30 + 1 = 3.
    const int pages = (73 - 1) / perPage + 1;
    QCOMPARE(window.pageCount(), pages);
    // Another choice of page size waits for the next Query.
    setPerPage(window, perPage == 10 ? 20 : 10);

    QList<QList<qint64>> forward{shownIds(window)};
    for (int page = 2; page <= pages; ++page) {
        window.nextPage();
        QVERIFY(settled(window));
        QCOMPARE(window.page(), page);
        forward << shownIds(window);
    }
    QList<qint64> all;
    for (const auto& rows : forward)
        all += rows;
    // Joined in order, the pages give each row exactly once, with no gap or repeat at a page
    // boundary.
    QCOMPARE(all, order);

    // Back from the last page meets the same pages.
    for (int page = pages - 1; page >= 1; --page) {
        window.previousPage();
        QVERIFY(settled(window));
        QCOMPARE(shownIds(window), forward[page - 1]);
    }
    // Typed pages, counted from either end, are the same again.
    auto* edit = child<QLineEdit>(window, "pageEdit");
    // Each typed jump starts from the last page, so a jump may cover the whole way from the far
    // end.
    for (int page = pages; page >= 1; --page) {
        window.lastPage();
        QVERIFY(settled(window));
        edit->setText(QString::number(page));
        window.goToTypedPage();
        QVERIFY(settled(window));
        QCOMPARE(window.page(), page);
        QCOMPARE(shownIds(window), forward[page - 1]);
    }
}

void TestHistory::pageControlsFollowTheCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("paged");
    // 12345/30 is 411.5, which rounds up to 412 pages; the count is shown with a thousands
    // separator.
    QTest::newRow("12,345 rows make 412 pages") << 12345 << QStringLiteral("12,345 calls, 412 pages") << true;
    QTest::newRow("31 rows make two pages") << 31 << QStringLiteral("31 calls, 2 pages") << true;
    QTest::newRow("30 rows fill one page") << 30 << QStringLiteral("30 calls, 1 page") << false;
    QTest::newRow("one row") << 1 << QStringLiteral("1 call, 1 page") << false;
    QTest::newRow("no rows say so") << 0 << QStringLiteral("No calls match") << false;
}

void TestHistory::pageControlsFollowTheCount()
{
    QFETCH(int, rows);
    QFETCH(QString, label);
    QFETCH(bool, paged);
    // The expected labels count only the added rows, so this site holds no seeded calls.
    CallTable site(false);
    addCalls(site.db(), rows);
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    QVERIFY(query(window));
    QCOMPARE(child<QLabel>(window, "pageLabel")->text(), label);
    // An empty result says so in the list, not with a blank one.
    QCOMPARE(child<QLabel>(window, "noCallsLabel")->isVisibleTo(&window), rows == 0);
    QCOMPARE(child<QLabel>(window, "noCallsLabel")->text(), QStringLiteral("No calls match"));
    // Next, Last, Go and the page edit are enabled only when there is more than one page. First is
    // off on page 1.
    QCOMPARE(child<CMyButton>(window, "nextButton")->isEnabled(), paged);
    QCOMPARE(child<CMyButton>(window, "lastButton")->isEnabled(), paged);
    QCOMPARE(child<CMyButton>(window, "goButton")->isEnabled(), paged);
    QCOMPARE(child<QLineEdit>(window, "pageEdit")->isEnabled(), paged);
    QVERIFY(!child<CMyButton>(window, "firstButton")->isEnabled());
    // Export needs at least one row.
    QCOMPARE(child<CMyButton>(window, "exportButton")->isEnabled(), rows > 0);
    // The default page size is 30.
    QCOMPARE(window.rows().count(), std::min(rows, 30));
    if (paged) {
        window.nextPage();
        QVERIFY(settled(window));
        // For 12345 rows the second page is full (30); for 31 rows it holds one.
        QCOMPARE(window.rows().count(), std::min(rows - 30, 30));
        QVERIFY(child<CMyButton>(window, "firstButton")->isEnabled());
        // On page 2, Next stays enabled only if a third page exists, that is, above 60 rows.
        QCOMPARE(child<CMyButton>(window, "nextButton")->isEnabled(), rows > 60);
    }
}

void TestHistory::typedPage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("page");
    QTest::newRow("a page") << QStringLiteral("3") << 3;
    QTest::newRow("blanks around it") << QStringLiteral(" 4 ") << 4;
    // An empty, zero, negative or partly non-numeric entry goes to page 1.
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("zero") << QStringLiteral("0") << 1;
    QTest::newRow("negative") << QStringLiteral("-3") << 1;
    QTest::newRow("letters") << QStringLiteral("3a") << 1;
    // A number past the end stops at the last page, 8, even one too large for any integer type.
    QTest::newRow("beyond the last page") << QStringLiteral("70000") << 8;
    QTest::newRow("beyond any number") << QStringLiteral("99999999999999999999999") << 8;
}

void TestHistory::typedPage()
{
    QFETCH(QString, typed);
    QFETCH(int, page);
    CallTable site;
    // At 10 rows a page, 73 rows make 8 pages.
    addCalls(site.db(), 65); // 73 rows, 8 pages of 10
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    setPerPage(window, 10);
    QVERIFY(query(window));
    // Starts on page 5, so a fallback to page 1 shows as a real move.
    window.loadPage(5);
    QVERIFY(settled(window));
    child<QLineEdit>(window, "pageEdit")->setText(typed);
    window.goToTypedPage();
    QVERIFY(settled(window));
    QCOMPARE(window.page(), page);
    // After the jump, the edit shows the page actually reached, not what was typed.
    QCOMPARE(child<QLineEdit>(window, "pageEdit")->text(), QString::number(page));
}

void TestHistory::callsRecordedMeanwhileWaitForTheNextQuery()
{
    CallTable site;
    addCalls(site.db(), 65);
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    setPerPage(window, 10);
    QVERIFY(query(window));
    const QList<qint64> first = shownIds(window);
    window.lastPage();
    QVERIFY(settled(window));
    const QList<qint64> last = shownIds(window);

    // A call of the queried day is recorded while the window is open.
    CALL_ITEM call;
    // The new call falls on the last day of the queried range and would be the newest row. If
    // paging re-read the table, every page would shift by one.
    call.CallDate = 20260430;
    call.CallTime = 86000;
    call.State = 2;
    CallRecords(site.db()).insert(call);

    // Page moves stay inside the result of the last Query: the first and last pages are unchanged
    // and the total stays 73.
    window.firstPage();

    QVERIFY(settled(window));
    QCOMPARE(shownIds(window), first);
    child<QLineEdit>(window, "pageEdit")->setText(QStringLiteral("8"));
    window.goToTypedPage();
    QVERIFY(settled(window));
    QCOMPARE(shownIds(window), last);
    QCOMPARE(window.total(), 73);

    // Only a new Query counts the added call.
    QVERIFY(query(window));
    QCOMPARE(window.total(), 74);
}

void TestHistory::cellTexts()
{
    CallTable site;
    // Sets the date format the cells are expected to follow before the window is built.
    site.data().config.DateFormat = 2;
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    QVERIFY(query(window));
    CMyListCtrl* list = window.list();
    QCOMPARE(list->columnCount(), 11);
    // The newest row is ID 8, so ID 7 is at index 1.
    const auto* completed = window.rows().at(1); // ID 7
    const auto* overdue = window.rows().at(0);   // ID 8
    const auto texts = window.cellTexts();
    // historyCells gives the eleven column texts for one record, in column order.
    const QStringList done = Workbook::historyCells(*completed, texts);
    QCOMPARE(done, (QStringList{"01/04/2026", "00:10:00", "Hall", "Table 1", "Bill", "Mara", "00:01:30",
                                "Completed", "00:11:30", "Bob", ""}));
    const QStringList late = Workbook::historyCells(*overdue, texts);
    // The overdue call shows its status text in column 7 and an empty column 8.
    QCOMPARE(late[7], QStringLiteral("Final Warning"));
    QCOMPARE(late[8], QString());
    QCOMPARE(late[4], QStringLiteral("Water"));
    CALL_ITEM unknown = *completed;
    unknown.SERType = 99;
    // An unknown service type key gives the fallback text, compared letter for letter.
    QCOMPARE(Workbook::historyCell(unknown, 4, texts), QStringLiteral("Unknow"));
    QCOMPARE(list->columnText(6), QStringLiteral("Average Time"));
}

void TestHistory::zoneChoiceListsItsPositions()
{
    CallTable site;
    CHistoryDlg window(site.data(), m_clock);
    auto* zone = child<QComboBox>(window, "zone");
    auto* position = child<QComboBox>(window, "position");
    // The two zones are listed, with none chosen at the start.
    QCOMPARE(zone->count(), 2);
    QCOMPARE(zone->currentIndex(), -1);
    zone->setCurrentIndex(zone->findText(QStringLiteral("Terrace")));
    QStringList names;
    for (int i = 0; i < position->count(); ++i)
        names << position->itemText(i);
    // Sorted first, so the check does not depend on the order the positions are listed in.
    names.sort();
    QCOMPARE(names, (QStringList{"O'Neil's", "Table 1"}));
}

void TestHistory::editsChangeListAndTable_data()
{
    QTest::addColumn<bool>("incharge");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("person in charge") << true << QStringLiteral("Bob") << QStringLiteral("Bob");
    QTest::newRow("remark") << false << QStringLiteral("checked 'twice'")
                            << QStringLiteral("checked 'twice'");
    QTest::newRow("empty remark") << false << QString() << QString();
}

void TestHistory::editsChangeListAndTable()
{
    QFETCH(bool, incharge);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    CallTable site;
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    QVERIFY(query(window));
    // Selects IDs 8 and 6 and leaves ID 7 between them unselected.
    window.list()->setRowSelected(0, true); // ID 8
    window.list()->setRowSelected(2, true); // ID 6
    if (incharge)
        child<QComboBox>(window, "incharge")->setCurrentIndex(2); // Bob
    else
        child<QLineEdit>(window, "remark")->setText(text);
    // The matching button must be enabled once there is a selection and a value to set.
    QVERIFY(child<CMyButton>(window, incharge ? "setInchargeButton" : "setRemarkButton")->isEnabled());

    // A No to the confirmation changes nothing and returns false; the Yes that follows does the
    // update.
    CMsgDlg::setNextAnswer(CMsgDlg::IDNO);
    QVERIFY(!(incharge ? window.setInchargeOfSelection() : window.setRemarkOfSelection()));
    CMsgDlg::setNextAnswer(CMsgDlg::IDYES);
    QVERIFY(incharge ? window.setInchargeOfSelection() : window.setRemarkOfSelection());
    const QString column = incharge ? QStringLiteral("ProcPersonnel") : QStringLiteral("Remark");
    QList<qint64> changed;
    Statement query = site.db().prepare(
        QStringLiteral("SELECT ID FROM TB_CallRecord WHERE ifnull(%1, '')=?1 ORDER BY ID").arg(column));
    query.bind(1, stored);
    while (query.next())
        changed << query.int64(0);
    // IDs 2 and 7 already had Bob, and only 6 and 8 are added. An empty remark joins the rows that
    // already had none.
    const QList<qint64> expected =
        incharge ? QList<qint64>{2, 6, 7, 8}
                 : (stored.isEmpty() ? QList<qint64>{2, 3, 5, 6, 7, 8} : QList<qint64>{6, 8});
    QCOMPARE(changed, expected);
    for (int row : {0, 2}) {
        const CALL_ITEM* record = window.rows().at(row);
        QCOMPARE(incharge ? record->ProcPersonnel : record->Remark, stored);
    }
    // The unselected row between the two selected ones keeps its empty remark.
    QCOMPARE(window.rows().at(1)->Remark, QString());
}

void TestHistory::refusedUpdateLeavesListAndTable()
{
    CallTable site;
    // The trigger makes every change to Remark fail, so the window's update meets a database
    // error.
    execSql(site.db(), QStringLiteral("CREATE TRIGGER NoRemarks BEFORE UPDATE OF Remark ON TB_CallRecord "
                                      "BEGIN SELECT RAISE(ABORT, 'remarks are locked'); END"));
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    QVERIFY(query(window));
    window.list()->setRowSelected(2, true); // ID 6, remark "late"
    child<QLineEdit>(window, "remark")->setText(QStringLiteral("changed"));
    CMsgDlg::setNextAnswer(CMsgDlg::IDYES);
    // Queues the OK for the error box that reports the failure.
    answerShownMessage(CMsgDlg::IDOK);
    QVERIFY(!window.setRemarkOfSelection());
    QVERIFY(CMsgDlg::lastText().contains(QLatin1String("remarks are locked")));
    // The row in the list keeps the old remark, and the table still has it only on ID 6.
    QCOMPARE(window.rows().at(2)->Remark, QStringLiteral("late"));
    QCOMPARE(ids(site.db(), QStringLiteral("SELECT ID FROM TB_CallRecord WHERE Remark='late'")),
             QList<qint64>{6});
}

void TestHistory::exportWritesEveryRowOfTheQuery()
{
    CallTable site;
    addCalls(site.db(), 65);
    CHistoryDlg window(site.data(), m_clock);
    Controls c;
    c.zone = QStringLiteral("Hall");
    apply(window, c);
    setPerPage(window, 10);
    QVERIFY(query(window));
    // 65 added Hall calls plus the five seeded Hall calls make 70.
    QCOMPARE(window.total(), 70);
    // A call recorded after the Query is not part of its export.
    CALL_ITEM call;
    call.CallDate = 20260430;
    call.LayerName = QStringLiteral("Hall");
    CallRecords(site.db()).insert(call);

    const QString path = QDir(site.folder()).filePath(QStringLiteral("calls.xlsx"));
    QString opened;
    // The opener hook receives the path of the written file, in place of opening it.
    ExportTask::setOpener([&opened](const QString& file) { opened = file; });
    Choosers::setNextFileName(path);
    QVERIFY(window.exportHistory());
    QVERIFY(settled(window));
    // Cleared, so the hook's reference to a local does not outlive this test.
    ExportTask::setOpener({});
    QCOMPARE(opened, path);

    QProcess python;
    // Reads the file with python3 and openpyxl. It prints the number of rows, a zone cell of the
    // first data row and the date of the last row.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(ws.max_row, ws['C2'].value, ws['A71'].value)"),
                  path});
    QVERIFY(python.waitForFinished(60000));
    // 71 rows means one header row plus all 70 queried calls, although only 10 were shown a page.
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("71 Hall 2026/02/14"));
}

void TestHistory::exportThatCannotBeWrittenNamesThePath()
{
    CallTable site;
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    QVERIFY(query(window));
    // The folder "gone" does not exist, so the file cannot be created.
    const QString path = QDir(site.folder()).filePath(QStringLiteral("gone/calls.xlsx"));
    bool opened = false;
    ExportTask::setOpener([&opened](const QString&) { opened = true; });
    Choosers::setNextFileName(path);
    answerShownMessage(CMsgDlg::IDOK);
    // exportHistory returns true because the work started; the failure is reported later in a
    // message box.
    QVERIFY(window.exportHistory());
    QVERIFY(settled(window));
    ExportTask::setOpener({});
    QVERIFY(!opened);
    QVERIFY(CMsgDlg::lastText().contains(path));
    // The failed export leaves no file and never calls the opener.
    QVERIFY(!QFileInfo::exists(path));
}

// Statements that read the call records on the window's own connection.
static int traceRecordReads(unsigned, void* seen, void* statement, void*)
{
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && QByteArray(sql).contains("TB_Call"))
        static_cast<QStringList*>(seen)->append(QString::fromUtf8(sql));
    return 0;
}

void TestHistory::readsRunOffTheWindowThread()
{
    // The trace must attach to the local encrypted file's connection, so the test is skipped when
    // tests run against a server.
    if (testsOnServer())
        QSKIP("statements are traced on the encrypted file's connection");
    CallTable site;
    addCalls(site.db(), 65);
    QStringList onWindowThread;
    // Traces the test's own connection. A record read there would mean the window read on it
    // instead of on its separate reader.
    sqlite3_trace_v2(static_cast<SqlCipherDatabase&>(site.db()).handle(), SQLITE_TRACE_STMT,
                     &traceRecordReads, &onWindowThread);
    CHistoryDlg window(site.data(), m_clock);
    apply(window, Controls{});
    setPerPage(window, 10);

    // Query returns before anything is read: the window thread goes on.
    QVERIFY(window.query());
    QVERIFY(window.busy());
    QCOMPARE(window.rows().count(), 0);
    QVERIFY(settled(window));
    QCOMPARE(window.rows().count(), 10);
    // Every page move also starts work in the background and is busy right away.
    for (const auto& move : {&CHistoryDlg::nextPage, &CHistoryDlg::lastPage, &CHistoryDlg::previousPage,
                             &CHistoryDlg::firstPage}) {
        (window.*move)();
        QVERIFY(window.busy());
        QVERIFY(settled(window));
    }
    child<QLineEdit>(window, "pageEdit")->setText(QStringLiteral("4"));
    window.goToTypedPage();
    QVERIFY(settled(window));
    QCOMPARE(window.page(), 4);
    ExportTask::setOpener([](const QString&) {});
    Choosers::setNextFileName(QDir(site.folder()).filePath(QStringLiteral("calls.xlsx")));
    QVERIFY(window.exportHistory());
    QVERIFY(settled(window));
    ExportTask::setOpener({});
    // Detaches the trace before the list is checked and goes out of scope.
    sqlite3_trace_v2(static_cast<SqlCipherDatabase&>(site.db()).handle(), 0, nullptr, nullptr);
    QCOMPARE(onWindowThread, QStringList());
}

void TestHistory::queryShowsItsWorkAndGreysWhatWouldStartIt()
{
    CallTable site;
    addCalls(site.db(), 65);
    CHistoryDlg window(site.data(), m_clock);
    // Shown, so that isVisible reflects the busy bar's own state.
    window.show();
    apply(window, Controls{});
    QVERIFY(query(window));
    QVERIFY(!window.busyBar()->isVisible());

    QVERIFY(window.query());
    QVERIFY(window.busyBar()->isVisible());
    // The bar shows the seconds elapsed on the test clock.
    QCOMPARE(window.busyBar()->text(), QStringLiteral("Counting the calls (0 s)"));
    // 10.6 s shows as 10 s, so the seconds are cut off, not rounded.
    m_clock.advance(10'600);
    QCOMPARE(window.busyBar()->text(), QStringLiteral("Counting the calls (10 s)"));
    for (const char* name : {"queryButton", "exportButton", "nextButton", "lastButton", "goButton"})
        QVERIFY2(!child<CMyButton>(window, name)->isEnabled(), name);
    // A second click starts nothing.
    QVERIFY(!window.query());
    QVERIFY(!window.exportHistory());
    QVERIFY(settled(window));
    QVERIFY(!window.busyBar()->isVisible());
    // When the work ends, the buttons come back; 73 rows at 30 a page need Next and Last.
    for (const char* name : {"queryButton", "exportButton", "nextButton", "lastButton", "goButton"})
        QVERIFY2(child<CMyButton>(window, name)->isEnabled(), name);
}

void TestHistory::cancelLeavesTheWindowAsItWasAndUsable_data()
{
    QTest::addColumn<int>("work");
    // The integer picks the work to cancel: 0 a count, 1 a page load, 2 an export.
    QTest::newRow("a count") << 0;
    QTest::newRow("a page") << 1;
    QTest::newRow("an export") << 2;
}

void TestHistory::cancelLeavesTheWindowAsItWasAndUsable()
{
    QFETCH(int, work);
    CallTable site;
    addCalls(site.db(), 65);
    CHistoryDlg window(site.data(), m_clock);
    window.show();
    Controls terrace;
    terrace.zone = QStringLiteral("Terrace");
    apply(window, terrace);
    QVERIFY(query(window));
    const QList<qint64> before = shownIds(window);
    // The controls now differ from the Terrace query, so a cancel that applied them would show up
    // in the checks below.
    apply(window, Controls{});
    setPerPage(window, 10);

    const QString path = QDir(site.folder()).filePath(QStringLiteral("calls.xlsx"));
    bool opened = false;
    ExportTask::setOpener([&opened](const QString&) { opened = true; });
    if (work == 2)
        Choosers::setNextFileName(path);
    QVERIFY(work == 0 ? window.query() : work == 1 ? window.loadPage(1) : window.exportHistory());
    window.busyBar()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    // settled reports that the work did not end well.
    QVERIFY(!settled(window));
    ExportTask::setOpener({});
    QVERIFY(!window.busy());
    QVERIFY(!window.busyBar()->isVisible());
    QCOMPARE(shownIds(window), before);
    QCOMPARE(window.filter().zone, QStringLiteral("Terrace"));
    QVERIFY(!opened);
    QVERIFY(!QFileInfo::exists(path));
    // No hidden partial file of the export is left in the folder.
    QCOMPARE(QDir(site.folder()).entryList({QStringLiteral(".calls.xlsx*")}, QDir::Hidden | QDir::Files),
             QStringList());
    QVERIFY(child<CMyButton>(window, "queryButton")->isEnabled());

    // The window goes on working.
    QVERIFY(query(window));
    QCOMPARE(window.total(), 73);
    QCOMPARE(window.rows().count(), 10);
}

void TestHistory::cancelInterruptsAStatementThatWouldNeverEnd()
{
    CallTable site;
    // A plain QObject is enough as the reader's parent.
    QObject window;
    ReadConnection reader(site.data(), &window);
    // Atomic, because the read function sets it on the reader's thread while the test polls it.
    std::atomic<bool> reading{false};
    std::optional<ReadConnection::Outcome> outcome;
    QVERIFY(reader.start(
        [&reading](Database& db) {
            reading = true;
            Statement endless = db.prepare(QStringLiteral(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n"));
            endless.next();
        },
        [&outcome](ReadConnection::Outcome o, const QString&) { outcome = o; }));
    // QTRY_VERIFY keeps the event loop running until the read has really begun.
    QTRY_VERIFY(reading);
    // A second read is refused while one is running.
    QVERIFY(!reader.start([](Database&) {}, {}));
    reader.cancel();
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(*outcome, ReadConnection::Cancelled);
    QVERIFY(!reader.busy());

    // The connection serves the next read.
    qint64 count = 0;
    outcome.reset();
    QVERIFY(reader.start(
        [&count](Database& db) {
            Statement rows = db.prepare(QStringLiteral("SELECT count(*) FROM TB_CallRecord"));
            rows.next();
            count = rows.int64(0);
        },
        [&outcome](ReadConnection::Outcome o, const QString&) { outcome = o; }));
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(*outcome, ReadConnection::Done);
    // The same connection serves a new read afterwards and counts the eight seeded calls.
    QCOMPARE(count, 8);
}

void TestHistory::typedZoneThatMatchesNothingJoinsNoList()
{
    CallTable site;
    CHistoryDlg window(site.data(), m_clock);
    window.show();
    auto* zone = child<QComboBox>(window, "zone");
    zone->lineEdit()->clear();
    // Types a zone that is in neither list and confirms it with Return.
    QTest::keyClicks(zone->lineEdit(), QStringLiteral("Cellar"));
    QTest::keyClick(zone->lineEdit(), Qt::Key_Return);
    // The typed zone is not added as an item, but it stays as the combo's text.
    QCOMPARE(zone->count(), 2);
    QCOMPARE(zone->currentText(), QStringLiteral("Cellar"));
    QVERIFY(query(window));
    // The filter still takes the typed zone, which matches no call.
    QCOMPARE(window.filter().zone, QStringLiteral("Cellar"));
    QCOMPARE(child<QLabel>(window, "pageLabel")->text(), QStringLiteral("No calls match"));
}

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
