/*
 * Turns the rows of a call statistic into plain series for the charts: calendar periods with the
 * gaps filled, a ranking by mean response, calls per response class, and a 7×24 grid of calls.
 * Dates travel as yyyymmdd integers. periodStart() folds a day to the first day of its period, and
 * nextPeriod() steps from one such start to the next, so periodCount(), readablePeriod() and
 * periods() all walk the same sequence. Stages map a response time to call states 2 to 5 through
 * the configured thresholds. Texts come from string ids offset by an enum value or an index.
 */
#include "StatisticChart.h"

#include "BusyBar.h"
#include "CommonConfig.h"
#include "DateText.h"
#include "LanguageManager.h"

#include <QDate>

#include <algorithm>
#include <numeric>

namespace StatisticChart {

namespace {

using CallStatistics::Row;

constexpr int kKindNames = 1300;
constexpr int kPeriodNames = 1304;
constexpr int kClassNames = 1312;
constexpr int kServedInTime = 1318;
constexpr int kFirstWarningFrom = 1319;
constexpr int kSecondWarningFrom = 1320;
constexpr int kFinalWarningFrom = 1321;
constexpr int kDayNames = 1323;
constexpr int kNoName = 1332;
constexpr int kWeekOf = 1334;

QDate toDate(int yyyymmdd)
{
    // Splits the decimal digits: the year from the top digits, then two for the month and two for
    // the day. Callers skip rows whose firstDate is 0 before they reach here.
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// The first day of the period after the one that starts on `start`.
int nextPeriod(int start, Period period)
{
    // Every start that reaches here comes from periodStart() or from an earlier step, so month and
    // year steps begin on a first and QDate's end-of-month clamping never moves them.
    const QDate date = toDate(start);
    switch (period) {
    case Period::Day:
        return CallStatistics::dateNumber(date.addDays(1));
    case Period::Week:
        return CallStatistics::dateNumber(date.addDays(7));
    case Period::Month:
        return CallStatistics::dateNumber(date.addMonths(1));
    case Period::Year:
        break;
    }
    return CallStatistics::dateNumber(date.addYears(1));
}

QString periodLabel(int start, Period period, int dateFormat)
{
    switch (period) {
    case Period::Day:
        return DateText::date(start, dateFormat);
    case Period::Week:
        return fillMarks(uiString(kWeekOf), {DateText::date(start, dateFormat)});
    case Period::Month:
        return DateText::month(start, dateFormat);
    case Period::Year:
        break;
    }
    return QString::number(start / 10000);
}

// The periods from the first row's to the last row's, every one of them.
int periodCount(const QList<Row>& rows, Period period)
{
    // first stays 0 until a row with a date is seen; with no such row the count is 0.
    int first = 0;
    int last = 0;
    for (const Row& row : rows) {
        if (row.firstDate == 0)
            continue;
        const int start = periodStart(row.firstDate, period);
        first = first == 0 ? start : std::min(first, start);
        last = std::max(last, start);
    }
    if (first == 0)
        return 0;
    int count = 0;
    // Gaps count too: with Period::Month, a first and a last start three months apart give 4.
    for (int start = first; start <= last; start = nextPeriod(start, period))
        ++count;
    return count;
}

// "0:05", "2:00", "1:30:00": minutes and seconds, hours only when reached.
QString shortDuration(quint32 seconds)
{
    // 90 seconds gives "1:30"; 3700 seconds gives "1:40", which is padded to "01:40" and prefixed
    // with the hours to make "1:01:40".
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2")
        .arg(seconds / 3600)
        .arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

double minutes(double seconds)
{
    return seconds / 60.0;
}

} // namespace

int stageOf(qint64 seconds, const COMMON_CONFIG& config)
{
    // As the call board escalates: the final stage first, then the warnings.
    if (seconds >= qint64(config.FinalThreshold))
        return 5;
    if (seconds >= qint64(config.Warning2.Threshold))
        return 4;
    if (seconds >= qint64(config.Warning1.Threshold))
        return 3;
    // Anything below the first warning's threshold, negative times included, counts as served in
    // time.
    return 2;
}

QColor stageColor(int state, const COMMON_CONFIG& config)
{
    const std::optional<StateColors> colors = stateColors(config, state);
    // Gray when the settings hold no colours for the state.
    return colors ? colorFromRef(colors->back) : QColor(Qt::gray);
}

QList<int> stages()
{
    return {2, 3, 4, 5};
}

QString stageName(int state, const COMMON_CONFIG& config)
{
    switch (state) {
    case 3:
        return fillMarks(uiString(kFirstWarningFrom), {shortDuration(config.Warning1.Threshold)});
    case 4:
        return fillMarks(uiString(kSecondWarningFrom), {shortDuration(config.Warning2.Threshold)});
    case 5:
        return fillMarks(uiString(kFinalWarningFrom), {shortDuration(config.FinalThreshold)});
    default:
        return uiString(kServedInTime);
    }
}

int periodStart(int yyyymmdd, Period period)
{
    // Month keeps the year and month and sets the day to 1; Year keeps the year and sets both
    // month and day to 1.
    switch (period) {
    case Period::Day:
        return yyyymmdd;
    case Period::Week:
        return CallStatistics::weekOf(toDate(yyyymmdd)).first;
    case Period::Month:
        return yyyymmdd / 100 * 100 + 1;
    case Period::Year:
        break;
    }
    return yyyymmdd / 10000 * 10000 + 101;
}

Period readablePeriod(const QList<Row>& rows, Period finest, int maxBars)
{
    Period period = finest;
    // Steps through Day, Week, Month and Year in enum order. Year is returned even when it still
    // gives more than maxBars bars.
    while (period != Period::Year && periodCount(rows, period) > maxBars)
        period = Period(int(period) + 1);
    return period;
}

PeriodSeries periods(const QList<Row>& rows, Period period, int dateFormat)
{
    PeriodSeries series;
    QList<qint64> seconds;
    int start = 0;
    for (const Row& row : rows) {
        if (row.firstDate == 0)
            continue;
        const int rowStart = periodStart(row.firstDate, period);
        // A row in the current period, or in an earlier one, adds to the last bar; only a later
        // period opens new bars.
        if (start == 0 || rowStart > start) {
            // The periods without calls up to this row's, then its own.
            for (start = start == 0 ? rowStart : nextPeriod(start, period); start <= rowStart;
                 start = nextPeriod(start, period)) {
                // With day periods, a current bar on day 1 and a row on day 4 append bars for days
                // 2, 3 and 4, and the last of them is the row's.
                series.labels << periodLabel(start, period, dateFormat);
                series.inTime << 0;
                series.overtime << 0;
                seconds << 0;
            }
            start = rowStart;
        }
        // last() always has a bar here, because the first dated row opens one before anything is
        // added.
        series.inTime.last() += row.calls - row.overtimes;
        series.overtime.last() += row.overtimes;
        seconds.last() += row.responseSeconds;
    }
    for (int bar = 0; bar < series.labels.size(); ++bar) {
        const qint64 calls = series.inTime[bar] + series.overtime[bar];
        // Seconds per call, then converted to minutes; a period without calls gets 0.
        series.averageMinutes << (calls > 0 ? minutes(double(seconds[bar]) / double(calls)) : 0.0);
    }
    return series;
}

QString rowLabel(const Row& row)
{
    QStringList cells;
    for (const QString& cell : row.keys) {
        if (!cell.isEmpty())
            cells << cell;
    }
    return cells.isEmpty() ? uiString(kNoName) : cells.join(QLatin1Char(' '));
}

RankingSeries ranking(const QList<Row>& rows, const COMMON_CONFIG& config)
{
    QList<const Row*> order;
    for (const Row& row : rows) {
        if (row.calls > 0)
            order << &row;
    }
    QStringList labels;
    for (const Row* row : order)
        labels << rowLabel(*row);
    QList<int> index(order.size());
    // Sorting indices instead of pointers keeps each row paired with the label computed above.
    std::iota(index.begin(), index.end(), 0);
    // Means compared as fractions, so equal means tie exactly.
    std::stable_sort(index.begin(), index.end(), [&](int a, int b) {
        const Row& x = *order[a];
        const Row& y = *order[b];
        // Cross-multiplying compares responseSeconds/calls without floating point. For example,
        // 300 s over 4 calls against 150 s over 2 calls gives 600 against 600, a tie, so the row
        // with 4 calls goes first.
        const qint64 left = x.responseSeconds * y.calls;
        const qint64 right = y.responseSeconds * x.calls;
        if (left != right)
            return left < right;
        if (x.calls != y.calls)
            return x.calls > y.calls;
        return labels[a] < labels[b];
    });
    RankingSeries series;
    for (const int at : index) {
        const Row& row = *order[at];
        series.labels << labels[at];
        series.averageMinutes << minutes(row.averageResponse());
        series.calls << row.calls;
        // The stage is taken from the mean truncated to whole seconds.
        series.stages << stageOf(qint64(row.averageResponse()), config);
    }
    return series;
}

DistributionSeries distribution(const QList<Row>& rows, const COMMON_CONFIG& config)
{
    DistributionSeries series;
    for (const Row& row : rows) {
        for (size_t cls = 0; cls < series.calls.size(); ++cls)
            series.calls[cls] += row.responses[cls];
    }
    for (int cls = 0; cls < CallStatistics::ResponseClasses; ++cls) {
        // The class names use consecutive string ids, one per class.
        series.labels << uiString(kClassNames + cls);
        // A class reaches the stage of its slowest call; the last has no
        // limit and starts past the largest one.
        const qint64 slowest = cls < int(CallStatistics::ResponseLimits.size())
                                   ? CallStatistics::ResponseLimits[size_t(cls)]
                                   : CallStatistics::ResponseLimits.back() + 1;
        series.stages[size_t(cls)] = stageOf(slowest, config);
    }
    return series;
}

WeekHourSeries weekHours(const QList<Row>& rows)
{
    WeekHourSeries series;
    for (int day = 0; day < 7; ++day)
        series.days << uiString(kDayNames + day);
    for (const Row& row : rows) {
        for (size_t hour = 0; hour < series.calls.size(); ++hour)
            series.calls[hour] += row.weekHours[hour];
    }
    // The busiest hour cell of the week; it is 0 when no row has calls.
    series.most = *std::max_element(series.calls.begin(), series.calls.end());
    return series;
}

QString kindName(Kind kind)
{
    // The kinds' names use consecutive string ids in enum order; periodName() does the same for
    // periods.
    return uiString(kKindNames + int(kind));
}

QString periodName(Period period)
{
    return uiString(kPeriodNames + int(period));
}

} // namespace StatisticChart
