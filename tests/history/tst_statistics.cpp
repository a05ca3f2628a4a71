/*
 * Checks the CallStatistics queries against the call history that CallTable builds. Each case
 * makes a fresh CallTable, runs one query on its database and compares the result in one of three
 * ways: as the cells the window shows, as the chart data each row carries, or as a thrown DbError.
 * The Query column holds each query as a lambda, so one test body serves every statistic. The
 * helpers turn Rows into text, so a whole result is checked in one comparison.
 */
#include "CallStatistics.h"
#include "CallTable.h"
#include "TestSupport.h"

#include <QtTest>

using CallStatistics::Row;

namespace {

// Rows as the window shows them: key cells, calls, overtimes, percent.
QList<QStringList> cells(const QList<Row>& rows)
{
    // Keys come first, then the counts and percentOfPass, in the window's column order, so the
    // percent text is checked along with the numbers.
    QList<QStringList> result;
    for (const Row& row : rows)
        result << (row.keys + QStringList{QString::number(row.calls), QString::number(row.overtimes),
                                          CallStatistics::percentOfPass(row.calls, row.overtimes)});
    return result;
}

// Adds every row's calls and overtimes and lets totalPercentOfPass format them: 8 calls with 3
// overtimes give 5 / 8 = "62.50 %", and no calls give "100 %" without decimals.
QStringList total(const QList<Row>& rows)
{
    qint64 calls = 0;
    qint64 overtimes = 0;
    for (const Row& row : rows) {
        calls += row.calls;
        overtimes += row.overtimes;
    }
    return {QString::number(calls), QString::number(overtimes),
            CallStatistics::totalPercentOfPass(calls, overtimes)};
}

using Query = std::function<QList<Row>(Database&)>;

// What a row gives its charts, as text: the first day, the sum of the
// response times, the calls per response class, and each hour of the week
// with calls as "day:hour=calls" (day 0 Sunday).
QString chartData(const Row& row)
{
    // Prints one number per response class in order, and only the nonzero week-hour cells. The
    // index gives the day as hour / 24 and the hour as hour % 24, so index 36 prints as "1:12=…",
    // Monday noon.
    QStringList classes;
    for (const qint64 calls : row.responses)
        classes << QString::number(calls);
    QStringList hours;
    for (int hour = 0; hour < CallStatistics::WeekHours; ++hour) {
        if (row.weekHours[size_t(hour)] != 0)
            hours
                << QStringLiteral("%1:%2=%3").arg(hour / 24).arg(hour % 24).arg(row.weekHours[size_t(hour)]);
    }
    return QStringLiteral("%1 %2s [%3] %4")
        .arg(row.firstDate)
        .arg(row.responseSeconds)
        .arg(classes.join(QLatin1Char(' ')), hours.join(QLatin1Char(' ')));
}

} // namespace

// Lets the Query lambda travel through a QTest data column.
Q_DECLARE_METATYPE(Query)

class TestStatistics : public QObject
{
    Q_OBJECT

private slots:
    void statisticsOfTheCallTable_data();
    void statisticsOfTheCallTable();
    void rowsCarryWhatTheirChartsDraw_data();
    void rowsCarryWhatTheirChartsDraw();
    void overtimeCallsCountForTheStaffOnDuty();
    void emptyHistoryGivesOnlyTheTotal();
    void weekRunsFromSundayToSaturday_data();
    void weekRunsFromSundayToSaturday();
    void failedReadGivesNoRows();
};

void TestStatistics::statisticsOfTheCallTable_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QStringList>("total");

    // Ann's 3 calls with 1 overtime give 2 / 3 = 66.67 %. The five rows add up to 8 calls and 3
    // overtimes, the same total as the positions and the months of this range.
    QTest::newRow("staff: a call no one took counts for the staff on duty, Zed and Ines have no number")
        << Query([](Database& db) { return CallStatistics::staff(db, 20260201, 20260430); })
        << QList<QStringList>{{"", "", "1", "0", "100.00 %"},
                              {"", "Ines", "1", "1", "0.00 %"},
                              {"", "Zed", "1", "0", "100.00 %"},
                              {"A01", "Ann", "3", "1", "66.67 %"},
                              {"B02", "Bob", "2", "1", "50.00 %"}}
        << QStringList{"8", "3", "62.50 %"};
    // With 0 as the last date, only the first date's rows come back, here the two calls of
    // 2026-03-02.
    QTest::newRow("staff of one day")
        << Query([](Database& db) { return CallStatistics::staff(db, 20260302, 0); })
        << QList<QStringList>{{"", "Ines", "1", "1", "0.00 %"}, {"", "Zed", "1", "0", "100.00 %"}}
        << QStringList{"2", "1", "50.00 %"};
    // A person without a staff number is still found by name alone.
    QTest::newRow("days of the staff on duty of a call no one took")
        << Query([](Database& db) { return CallStatistics::staffDays(db, 20260201, 20260430, "Ines"); })
        << QList<QStringList>{{"20260302", "1", "1", "0.00 %"}} << QStringList{"1", "1", "0.00 %"};
    // An empty zone selects every zone, and the position name with an apostrophe comes back whole.
    QTest::newRow("positions of every zone")
        << Query([](Database& db) { return CallStatistics::positions(db, 20260201, 20260430, {}); })
        << QList<QStringList>{{"Hall", "Table 1", "3", "1", "66.67 %"},
                              {"Hall", "Table 2", "2", "0", "100.00 %"},
                              {"Terrace", "O'Neil's", "1", "1", "0.00 %"},
                              {"Terrace", "Table 1", "2", "1", "50.00 %"}}
        << QStringList{"8", "3", "62.50 %"};
    QTest::newRow("positions of one zone")
        << Query([](Database& db) { return CallStatistics::positions(db, 20260201, 20260430, "Terrace"); })
        << QList<QStringList>{{"Terrace", "O'Neil's", "1", "1", "0.00 %"},
                              {"Terrace", "Table 1", "2", "1", "50.00 %"}}
        << QStringList{"3", "2", "33.33 %"};
    QTest::newRow("days of one person")
        << Query([](Database& db) { return CallStatistics::staffDays(db, 20260201, 20260430, "Ann"); })
        << QList<QStringList>{{"20260214", "1", "0", "100.00 %"},
                              {"20260315", "1", "0", "100.00 %"},
                              {"20260430", "1", "1", "0.00 %"}}
        << QStringList{"3", "1", "66.67 %"};
    // Table 1 exists in both zones; only Terrace's two days are counted.
    QTest::newRow("days of a position of one zone, not its namesake in the other")
        << Query([](Database& db) {
               return CallStatistics::positionDays(db, 20260201, 20260430, "Terrace", "Table 1");
           })
        << QList<QStringList>{{"20260315", "1", "0", "100.00 %"}, {"20260430", "1", "1", "0.00 %"}}
        << QStringList{"2", "1", "50.00 %"};
    // Days of a month are keyed by the bare day number, without padding; the months of a year
    // below are keyed the same way.
    QTest::newRow("days of March") << Query([](Database& db) {
        return CallStatistics::daysOfMonth(db, 202603);
    })
                                   << QList<QStringList>{{"2", "2", "1", "50.00 %"},
                                                         {"15", "1", "0", "100.00 %"},
                                                         {"31", "1", "0", "100.00 %"}}
                                   << QStringList{"4", "1", "75.00 %"};
    QTest::newRow("days of February, up to day 31")
        << Query([](Database& db) { return CallStatistics::daysOfMonth(db, 202602); })
        << QList<QStringList>{{"14", "1", "0", "100.00 %"}, {"15", "1", "1", "0.00 %"}}
        << QStringList{"2", "1", "50.00 %"};
    QTest::newRow("months of the year")
        << Query([](Database& db) { return CallStatistics::monthsOfYear(db, 2026); })
        << QList<QStringList>{{"2", "2", "1", "50.00 %"},
                              {"3", "4", "1", "75.00 %"},
                              {"4", "2", "1", "50.00 %"}}
        << QStringList{"8", "3", "62.50 %"};
    // A year without calls gives no rows, and the total then shows "100 %".
    QTest::newRow("a year without calls")
        << Query([](Database& db) { return CallStatistics::monthsOfYear(db, 2025); }) << QList<QStringList>{}
        << QStringList{"0", "0", "100 %"};
}

void TestStatistics::statisticsOfTheCallTable()
{
    QFETCH(Query, query);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QStringList, total);
    CallTable site;
    // Each data row runs on a fresh CallTable, so no query sees another's changes.
    const QList<Row> result = query(site.db());
    QCOMPARE(cells(result), rows);
    // The scope operator reaches the helper total(), which the QFETCH variable of the same name
    // hides.
    QCOMPARE(::total(result), total);
}

// The call table's dates fall on: 2026-02-14 a Saturday (6), 02-15 Sunday
// (0), 03-02 Monday (1), 03-15 Sunday, 03-31 Tuesday (2), 04-01 Wednesday
// (3), 04-30 Thursday (4). Classes: answered within 1, 2, 3, 5, 10 minutes,
// then later or not answered (State 5).
void TestStatistics::rowsCarryWhatTheirChartsDraw_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QStringList>("rows");

    // The 20260214 row adds its 3 calls to 390 s and still puts one call in the last class, the
    // one closed at the final warning.
    QTest::newRow("positions: a call at the final warning is not answered, whatever its time")
        << Query([](Database& db) { return CallStatistics::positions(db, 20260201, 20260430, "Hall"); })
        << QStringList{"20260214 390s [1 1 0 0 0 1] 1:12=1 3:0=1 6:22=1",
                       "20260302 50s [2 0 0 0 0 0] 1:12=1 2:23=1"};
    // Rows are compared in the order staff() returns them, so the order is checked too.
    QTest::newRow("staff: the staff on duty's call keeps its response time")
        << Query([](Database& db) { return CallStatistics::staff(db, 20260301, 20260331); })
        << QStringList{"20260331 20s [1 0 0 0 0 0] 2:23=1", "20260302 240s [0 0 0 0 0 1] 1:12=1",
                       "20260302 30s [1 0 0 0 0 0] 1:12=1", "20260315 45s [1 0 0 0 0 0] 0:8=1"};
    QTest::newRow("days of a person: one row a day")
        << Query([](Database& db) { return CallStatistics::staffDays(db, 20260201, 20260430, "Ann"); })
        << QStringList{"20260214 60s [1 0 0 0 0 0] 6:22=1", "20260315 45s [1 0 0 0 0 0] 0:8=1",
                       "20260430 600s [0 0 0 0 0 1] 4:18=1"};
    // March worked out: 270 + 45 + 20 = 335 s, and the classes [1 0 0 0 0 1], [1 0 0 0 0 0] and [1
    // 0 0 0 0 0] add up to [3 0 0 0 0 1]. The first date is the month's first day with calls,
    // 20260302.
    QTest::newRow("months: the days of a month folded into one row")
        << Query([](Database& db) { return CallStatistics::monthsOfYear(db, 2026); })
        << QStringList{"20260214 360s [1 0 0 0 0 1] 0:1=1 6:22=1",
                       "20260302 335s [3 0 0 0 0 1] 0:8=1 1:12=2 2:23=1",
                       "20260401 690s [0 1 0 0 0 1] 3:0=1 4:18=1"};
    QTest::newRow("days of a month") << Query([](Database& db) {
        return CallStatistics::daysOfMonth(db, 202603);
    })
                                     << QStringList{"20260302 270s [1 0 0 0 0 1] 1:12=2",
                                                    "20260315 45s [1 0 0 0 0 0] 0:8=1",
                                                    "20260331 20s [1 0 0 0 0 0] 2:23=1"};
}

void TestStatistics::rowsCarryWhatTheirChartsDraw()
{
    QFETCH(Query, query);
    QFETCH(QStringList, rows);
    CallTable site;
    QStringList result;
    for (const Row& row : query(site.db()))
        result << chartData(row);
    QCOMPARE(result, rows);
}

// An evening as the monitor records it: a call cancelled at its button has
// the staff on duty as its person in charge, one closed at the final warning
// has none.
void TestStatistics::overtimeCallsCountForTheStaffOnDuty()
{
    // CallTable(false) starts without calls, so only the six inserted here are counted.
    CallTable site(false);
    execSql(site.db(),
            QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, SERPersonnel, State, "
                           "ProcPersonnel) VALUES "
                           "(20260310, 1000, 1, 'Ann', 2, 'Ann'), (20260310, 2000, 1, 'Ann', 5, ''), "
                           "(20260310, 3000, 2, 'Bob', 2, 'Bob'), (20260310, 4000, 2, 'Bob', 2, 'Bob'), "
                           "(20260310, 5000, 2, 'Bob', 5, NULL), (20260310, 6000, 3, NULL, 5, NULL)"));
    // Ann's State 5 call with an empty ProcPersonnel counts for her as staff on duty, and Bob's
    // NULL one counts for him. The call with no one on duty lands in the row with empty keys, as 1
    // call and 1 overtime.
    QCOMPARE(cells(CallStatistics::staff(site.db(), 20260310, 0)),
             (QList<QStringList>{{"", "", "1", "1", "0.00 %"},
                                 {"A01", "Ann", "2", "1", "50.00 %"},
                                 {"B02", "Bob", "3", "1", "66.67 %"}}));
    // Bob's three calls of one day fold into one row with the same counts as his staff row.
    QCOMPARE(cells(CallStatistics::staffDays(site.db(), 20260301, 20260331, "Bob")),
             (QList<QStringList>{{"20260310", "3", "1", "66.67 %"}}));
}

void TestStatistics::emptyHistoryGivesOnlyTheTotal()
{
    CallTable site(false);
    const QList<Row> rows = CallStatistics::staff(site.db(), 20260101, 20261231);
    QVERIFY(rows.isEmpty());
    // Even without rows, the total row has text to show.
    QCOMPARE(total(rows), (QStringList{"0", "0", "100 %"}));
}

void TestStatistics::weekRunsFromSundayToSaturday_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // 2024-12-31 is a Tuesday, so its week runs from Sunday 2024-12-29 to Saturday 2025-01-04.
    QTest::newRow("across the year") << QDate(2024, 12, 31) << 20241229 << 20250104;
    QTest::newRow("a Sunday starts its week") << QDate(2026, 3, 1) << 20260301 << 20260307;
    QTest::newRow("a Saturday ends its week") << QDate(2026, 2, 28) << 20260222 << 20260228;
    QTest::newRow("across two months") << QDate(2026, 4, 30) << 20260426 << 20260502;
}

void TestStatistics::weekRunsFromSundayToSaturday()
{
    QFETCH(QDate, date);
    QFETCH(int, first);
    QFETCH(int, last);
    const CallStatistics::Week week = CallStatistics::weekOf(date);
    QCOMPARE(week.first, first);
    QCOMPARE(week.last, last);
}

void TestStatistics::failedReadGivesNoRows()
{
    CallTable site;
    // Dropping a table the staff query reads makes it throw DbError instead of returning rows.
    execSql(site.db(), QStringLiteral("DROP TABLE TB_Users"));
    QVERIFY_THROWS_EXCEPTION(DbError, CallStatistics::staff(site.db(), 20260201, 20260430));
}

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
