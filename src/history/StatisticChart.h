#pragma once

#include "CallStatistics.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

struct COMMON_CONFIG;

// What the charts of a statistic draw, taken from the rows the statistic
// read (never from the records again). Plain values, no widgets: the chart
// view only turns them into Qt Charts series. Texts come from the string
// table, so axes and labels are in the operator's language.
namespace StatisticChart {

// The charts a statistic offers.
enum class Kind
{
    Periods,      // calls in time and overtime per period, with the mean response as a line
    Ranking,      // mean response per staff member or call position, fastest first
    Distribution, // calls by how quickly they were answered, against the warning stages
    WeekHours     // calls by hour of the day and day of the week
};

enum class Period
{
    Day,
    Week,
    Month,
    Year
};

// The call state whose colour stands for a stage: 2 served in time, 3 and 4
// the warnings, 5 the final warning.
int stageOf(qint64 seconds, const COMMON_CONFIG& config);
// The background colour of the settings for a call state.
QColor stageColor(int state, const COMMON_CONFIG& config);
// The stages in order (2, 3, 4, 5) and their legend texts, each naming the
// time it starts at.
QList<int> stages();
QString stageName(int state, const COMMON_CONFIG& config);

// Bars per period: calls served in time and overtime, stacked, and the mean
// response time in minutes. Rows are in date order; a period without calls
// between the first and the last one shows as zero.
struct PeriodSeries
{
    QStringList labels;
    QList<qint64> inTime;
    QList<qint64> overtime;
    QList<double> averageMinutes;
};
PeriodSeries periods(const QList<CallStatistics::Row>& rows, Period period, int dateFormat);
// The finest period that keeps a chart of `rows` readable (at most
// `maxBars` bars), not finer than `finest`.
Period readablePeriod(const QList<CallStatistics::Row>& rows, Period finest, int maxBars = 62);
// The period of a day (yyyymmdd) as the first day of that period.
int periodStart(int yyyymmdd, Period period);

// Mean response per staff member or call position, fastest first (equal
// means: more calls first, then by label), each bar with the stage its
// mean falls in.
struct RankingSeries
{
    QStringList labels;
    QList<double> averageMinutes;
    QList<qint64> calls;
    QList<int> stages;
};
RankingSeries ranking(const QList<CallStatistics::Row>& rows, const COMMON_CONFIG& config);
// A row's name on a chart: its key cells that are not empty.
QString rowLabel(const CallStatistics::Row& row);

// Calls per response class (CallStatistics::ResponseLimits, then later or
// not answered), each class with the stage its slowest call reaches.
struct DistributionSeries
{
    QStringList labels;
    std::array<qint64, CallStatistics::ResponseClasses> calls{};
    std::array<int, CallStatistics::ResponseClasses> stages{};
};
DistributionSeries distribution(const QList<CallStatistics::Row>& rows, const COMMON_CONFIG& config);

// Calls per day of the week (rows, Sunday first) and hour of the day.
struct WeekHourSeries
{
    QStringList days; // the short names of the days, Sunday first
    std::array<qint64, CallStatistics::WeekHours> calls{};
    qint64 most = 0;

    qint64 at(int day, int hour) const { return calls[size_t(day * 24 + hour)]; }
};
WeekHourSeries weekHours(const QList<CallStatistics::Row>& rows);

// The name of a chart for its chooser.
QString kindName(Kind kind);
QString periodName(Period period);

} // namespace StatisticChart
