// The series each chart of a statistic draws, from hand-made rows.
#include "CommonConfig.h"
#include "StatisticChart.h"

#include <QtTest>

#include <numeric>

using CallStatistics::Row;
using StatisticChart::Period;

namespace {

// Builds a Row from its key cells, its first date as a number like 20260302, its call and overtime
// counts and its summed response seconds. responses and weekHours keep their defaults, so tests
// that need them set them afterwards.
Row row(const QStringList& keys, int firstDate, qint64 calls, qint64 overtimes, qint64 seconds)
{
    Row result;
    result.keys = keys;
    result.firstDate = firstDate;
    result.calls = calls;
    result.overtimes = overtimes;
    result.responseSeconds = seconds;
    return result;
}

// One row a day from `first`, `days` days, one call each.
QList<Row> daily(const QDate& first, int days)
{
    // Each row is keyed on its own date text, so no two rows share keys, and each holds one
    // in-time call of 60 s; a first date of 2026-03-01 with 31 days gives rows through 2026-03-31.
    QList<Row> rows;
    for (int day = 0; day < days; ++day) {
        const int date = CallStatistics::dateNumber(first.addDays(day));
        rows << row({QString::number(date)}, date, 1, 0, 60);
    }
    return rows;
}

// Starts from SetCommonConfigDefaults so every other setting is filled, then overrides the two
// warning thresholds and the final one, in seconds: 120 shows as "2:00" in the legend below.
COMMON_CONFIG thresholds(quint32 first, quint32 second, quint32 final)
{
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    config.Warning1.Threshold = first;
    config.Warning2.Threshold = second;
    config.FinalThreshold = final;
    return config;
}

using Classes = std::array<qint64, CallStatistics::ResponseClasses>;
using Stages = std::array<int, CallStatistics::ResponseClasses>;

} // namespace

// QTest::addColumn and QFETCH can carry only registered metatypes, so each column type that Qt
// does not know is declared here.
Q_DECLARE_METATYPE(Period)
Q_DECLARE_METATYPE(COMMON_CONFIG)
Q_DECLARE_METATYPE(Classes)
Q_DECLARE_METATYPE(Stages)

class TestStatisticChart : public QObject
{
    Q_OBJECT

private slots:
    void periodBarsAndResponseLine_data();
    void periodBarsAndResponseLine();
    void longRangesFoldIntoReadablePeriods_data();
    void longRangesFoldIntoReadablePeriods();
    void rankingPutsTheFastestFirst_data();
    void rankingPutsTheFastestFirst();
    void distributionMeetsTheWarningStages_data();
    void distributionMeetsTheWarningStages();
    void weekHoursAddUpTheRows();
};

void TestStatisticChart::periodBarsAndResponseLine_data()
{
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<Period>("period");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<qint64>>("inTime");
    QTest::addColumn<QList<qint64>>("overtime");
    QTest::addColumn<QList<double>>("minutes");

    // The 2026-03-02 row has 2 calls, 1 overtime and 270 s, so 1 in time, 1 over and 270 / 2 / 60
    // = 2.25 minutes. 2026-03-03 has no row yet gets a zero bar, and 45 s over one call is 0.75.
    QTest::newRow("a day without calls between two days shows as an empty bar")
        << QList<Row>{row({"20260302"}, 20260302, 2, 1, 270), row({"20260304"}, 20260304, 1, 0, 45)}
        << Period::Day << QStringList{"2026/03/02", "2026/03/03", "2026/03/04"} << QList<qint64>{1, 0, 1}
        << QList<qint64>{1, 0, 0} << QList<double>{2.25, 0, 0.75};
    // 2026-02-28 is a Saturday and ends the week of 02-22; 03-01 and 03-07 share the week of
    // 03-01, which adds up to 3 calls, 2 overtimes, 1 in time and (240 + 180) / 3 = 140 s, hence
    // 140 / 60 minutes.
    QTest::newRow("days fold into weeks from Sunday to Saturday")
        << QList<Row>{row({}, 20260228, 1, 0, 60), row({}, 20260301, 2, 1, 240), row({}, 20260307, 1, 1, 180)}
        << Period::Week << QStringList{"Week of 2026/02/22", "Week of 2026/03/01"} << QList<qint64>{1, 1}
        << QList<qint64>{0, 2} << QList<double>{1, 140.0 / 60};
    // Means per month: 360 s over 2 calls is 3 minutes and 690 s over 2 is 5.75; March gets a zero
    // bar though no row names it.
    QTest::newRow("months of a year, a month without calls between")
        << QList<Row>{row({"2"}, 20260214, 2, 1, 360), row({"4"}, 20260401, 2, 1, 690)} << Period::Month
        << QStringList{"2026/02", "2026/03", "2026/04"} << QList<qint64>{1, 0, 1} << QList<qint64>{1, 0, 1}
        << QList<double>{3, 0, 5.75};
    // 90 s over 3 calls is 0.5 minutes in 2025; 600 s over 1 call is 10 minutes in 2026.
    QTest::newRow("days fold into the years across new year")
        << QList<Row>{row({}, 20251231, 3, 0, 90), row({}, 20260101, 1, 1, 600)} << Period::Year
        << QStringList{"2025", "2026"} << QList<qint64>{3, 0} << QList<qint64>{0, 1}
        << QList<double>{0.5, 10};
    // No rows give empty labels and series, not a single zero bar.
    QTest::newRow("empty history") << QList<Row>{} << Period::Day << QStringList{} << QList<qint64>{}
                                   << QList<qint64>{} << QList<double>{};
}

void TestStatisticChart::periodBarsAndResponseLine()
{
    QFETCH(QList<Row>, rows);
    QFETCH(Period, period);
    const StatisticChart::PeriodSeries series = StatisticChart::periods(rows, period, 0);
    QTEST(series.labels, "labels");
    QTEST(series.inTime, "inTime");
    QTEST(series.overtime, "overtime");
    QTEST(series.averageMinutes, "minutes");
}

// readablePeriod widens the finest period as the date range grows: 31 days stay daily, 365 days go
// weekly, 1826 days go monthly, and it never goes finer than the period it is given.
void TestStatisticChart::longRangesFoldIntoReadablePeriods_data()
{
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<Period>("finest");
    QTest::addColumn<Period>("period");

    QTest::newRow("a month of days stays daily")
        << daily(QDate(2026, 3, 1), 31) << Period::Day << Period::Day;
    QTest::newRow("a year of days goes weekly")
        << daily(QDate(2025, 1, 1), 365) << Period::Day << Period::Week;
    QTest::newRow("five years of days go monthly")
        << daily(QDate(2021, 1, 1), 1826) << Period::Day << Period::Month;
    QTest::newRow("months never split into days")
        << QList<Row>{row({"1"}, 20260105, 1, 0, 0)} << Period::Month << Period::Month;
    QTest::newRow("empty history keeps the finest period") << QList<Row>{} << Period::Day << Period::Day;
}

void TestStatisticChart::longRangesFoldIntoReadablePeriods()
{
    QFETCH(QList<Row>, rows);
    QFETCH(Period, finest);
    QTEST(StatisticChart::readablePeriod(rows, finest), "period");
}

void TestStatisticChart::rankingPutsTheFastestFirst_data()
{
    // Staff case, with thresholds of 120, 180 and 300 s: the no-name row and Bob both mean 0.5
    // minutes, and the no-name row's 2 calls put it first. Ann's 360 / 3 = 120 s reaches the first
    // warning (stage 3), Dee's 200 s passes the second (4) and Cy's 600 s passes the final (5).
    // Zed has no calls and gets no bar.
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<double>>("minutes");
    QTest::addColumn<QList<int>>("stages");

    // Warnings after 2 and 3 minutes, the final one after 5.
    QTest::newRow("staff: equal means put more calls first, a row without calls is left out")
        << QList<Row>{row({"A01", "Ann"}, 20260302, 3, 1, 360), row({"B02", "Bob"}, 20260302, 1, 0, 30),
                      row({"", ""}, 20260302, 2, 0, 60),        row({"", "Zed"}, 0, 0, 0, 0),
                      row({"", "Cy"}, 20260302, 1, 1, 600),     row({"", "Dee"}, 20260302, 1, 1, 200)}
        << QStringList{"(no name)", "B02 Bob", "A01 Ann", "Dee", "Cy"}
        << QList<double>{0.5, 0.5, 2, 200.0 / 60, 10} << QList<int>{2, 2, 3, 4, 5};
    // The means of 0.75 and the call counts are equal, so the labels decide: Hall comes first
    // though its row is listed second.
    QTest::newRow("positions: equal means and calls go by name")
        << QList<Row>{row({"Terrace", "Table 1"}, 20260315, 1, 0, 45),
                      row({"Hall", "Table 1"}, 20260214, 1, 0, 45)}
        << QStringList{"Hall Table 1", "Terrace Table 1"} << QList<double>{0.75, 0.75} << QList<int>{2, 2};
    QTest::newRow("empty history") << QList<Row>{} << QStringList{} << QList<double>{} << QList<int>{};
}

void TestStatisticChart::rankingPutsTheFastestFirst()
{
    QFETCH(QList<Row>, rows);
    const StatisticChart::RankingSeries series = StatisticChart::ranking(rows, thresholds(120, 180, 300));
    QTEST(series.labels, "labels");
    QTEST(series.averageMinutes, "minutes");
    QTEST(series.stages, "stages");
    // The calls series has one entry per label, in the same order.
    QCOMPARE(series.calls.size(), series.labels.size());
}

void TestStatisticChart::distributionMeetsTheWarningStages_data()
{
    // Stages 2 to 5 are in time, first, second and final warning, in legend order. With warnings
    // at 120, 180 and 300 s, the classes ending at 1, 2, 3 and 5 minutes take stages 2, 3, 4 and
    // 5, and the 10-minute and later classes stay at 5.
    QTest::addColumn<COMMON_CONFIG>("config");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<Classes>("calls");
    QTest::addColumn<Stages>("stages");
    QTest::addColumn<QStringList>("legend");

    // Hall's and Terrace's classes add up class by class: {1,1,0,2,1,1} + {0,2,0,0,0,1} =
    // {1,3,0,2,1,2}, the expected calls of the first case.
    Row hall = row({"Hall", "Table 1"}, 20260214, 6, 1, 0);
    hall.responses = {1, 1, 0, 2, 1, 1};
    Row terrace = row({"Terrace", "Table 1"}, 20260315, 3, 1, 0);
    terrace.responses = {0, 2, 0, 0, 0, 1};
    // A class takes the stage its slowest call reaches: "within 2 minutes"
    // reaches a warning given at 2 minutes.
    QTest::newRow("warnings at 2 and 3 minutes, the final one at 5: the rows add up")
        << thresholds(120, 180, 300) << QList<Row>{hall, terrace} << Classes{1, 3, 0, 2, 1, 2}
        << Stages{2, 3, 4, 5, 5, 5}
        << QStringList{"In time", "1st warning 2:00", "2nd warning 3:00", "Final warning 5:00"};
    // With thresholds of 2, 3 and 4 s, even the 1-minute class passes the final warning, so every
    // class is stage 5.
    QTest::newRow("the test bench's seconds: every class past the final warning")
        << thresholds(2, 3, 4) << QList<Row>{terrace} << Classes{0, 2, 0, 0, 0, 1} << Stages{5, 5, 5, 5, 5, 5}
        << QStringList{"In time", "1st warning 0:02", "2nd warning 0:03", "Final warning 0:04"};
    // Warnings at 600, 900 and 1200 s keep the classes up to 5 minutes in time; the 10-minute
    // class reaches the first warning at 10:00, and the later class also takes stage 3.
    QTest::newRow("a slow floor: warnings at 10 and 15 minutes, later ones past the first")
        << thresholds(600, 900, 1200) << QList<Row>{hall} << Classes{1, 1, 0, 2, 1, 1}
        << Stages{2, 2, 2, 2, 3, 3}
        << QStringList{"In time", "1st warning 10:00", "2nd warning 15:00", "Final warning 20:00"};
    // No rows give empty calls, but the stages still follow the thresholds; a final warning of
    // 3900 s is written with hours, as 1:05:00.
    QTest::newRow("empty history, a final warning past an hour")
        << thresholds(120, 180, 3900) << QList<Row>{} << Classes{} << Stages{2, 3, 4, 4, 4, 4}
        << QStringList{"In time", "1st warning 2:00", "2nd warning 3:00", "Final warning 1:05:00"};
}

void TestStatisticChart::distributionMeetsTheWarningStages()
{
    QFETCH(COMMON_CONFIG, config);
    QFETCH(QList<Row>, rows);
    const StatisticChart::DistributionSeries series = StatisticChart::distribution(rows, config);
    QTEST(series.calls, "calls");
    QTEST(series.stages, "stages");
    QStringList legend;
    // stages() gives the stage numbers in legend order, and stageName writes each one with its
    // threshold from the config as minutes:seconds.
    for (const int stage : StatisticChart::stages())
        legend << StatisticChart::stageName(stage, config);
    QTEST(legend, "legend");
    // The class labels are fixed and do not follow the thresholds.
    QCOMPARE(series.labels, (QStringList{"1 min", "2 min", "3 min", "5 min", "10 min", "Later"}));
}

void TestStatisticChart::weekHoursAddUpTheRows()
{
    Row ann = row({"A01", "Ann"}, 20260214, 3, 0, 0);
    // weekHours is indexed day * 24 + hour with day 0 Sunday, so Saturday 22:00 is 6 * 24 + 22 =
    // 166.
    ann.weekHours[6 * 24 + 22] = 2; // Saturday 22:00
    ann.weekHours[0 * 24 + 8] = 1;  // Sunday 08:00
    Row bob = row({"B02", "Bob"}, 20260215, 4, 0, 0);
    bob.weekHours[6 * 24 + 22] = 3;
    bob.weekHours[1 * 24 + 0] = 1; // Monday after midnight

    // weekHours adds both rows cell by cell: Saturday 22:00 gets 2 + 3 = 5, the largest cell and
    // so most; all cells add up to 2 + 1 + 3 + 1 = 7.
    const StatisticChart::WeekHourSeries both = StatisticChart::weekHours({ann, bob});
    QCOMPARE(both.days, (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    QCOMPARE(both.at(6, 22), 5);
    QCOMPARE(both.at(0, 8), 1);
    QCOMPARE(both.at(1, 0), 1);
    QCOMPARE(both.most, 5);
    QCOMPARE(std::accumulate(both.calls.begin(), both.calls.end(), qint64(0)), 7);

    // No rows give an all-zero grid and a most of 0.
    const StatisticChart::WeekHourSeries none = StatisticChart::weekHours({});
    QCOMPARE(none.most, 0);
    QCOMPARE(std::accumulate(none.calls.begin(), none.calls.end(), qint64(0)), 0);
}

// QTEST_MAIN supplies main(), and the moc include compiles the Q_OBJECT class declared in this
// .cpp.
QTEST_MAIN(TestStatisticChart)
#include "tst_statisticchart.moc"
