// The chart beside a statistic, on the 5,000,000 calls of the demo seeder
// (the history of varnick_bench_records, kept in $VARNICK_BENCH_RECORDS,
// default varnick-bench-records in the temporary folder; run that one first
// to seed it). The statistic is a year of daily rows of the whole floor: the
// days of the last twelve months, read once before timing. Goal: the chart
// drawn at most 100 ms after the table, that is the chart built from the
// rows and drawn offscreen, in the window's chart view and on its own.
#include "BenchSupport.h"
#include "CommonConfig.h"
#include "Database.h"
#include "SeededHistory.h"
#include "StatisticChartView.h"

#include <QApplication>
#include <QChart>
#include <QChartView>

#include <benchmark/benchmark.h>

namespace {

using StatisticChart::Kind;
using StatisticChart::Period;

struct Year
{
    QList<CallStatistics::Row> rows;
    qint64 calls = 0;
    qint64 history = 0;
    COMMON_CONFIG config;

    Year()
    {
        QString error;
        std::unique_ptr<Database> db = Database::openReadOnly(bench::seededHistory().address, &error);
        if (!db)
            bench::fail(error);
        Statement range = db->prepare(QStringLiteral("SELECT max(CallDate), count(*) FROM TB_CallRecord"));
        range.next();
        const int last = range.integer(0);
        history = range.int64(1);
        // The twelve months up to the newest call's, day by day.
        QDate month(last / 10000, last / 100 % 100, 1);
        month = month.addMonths(-11);
        for (int step = 0; step < 12; ++step, month = month.addMonths(1))
            rows += CallStatistics::daysOfMonth(*db, month.year() * 100 + month.month());
        for (const CallStatistics::Row& row : rows)
            calls += row.calls;
        SetCommonConfigDefaults(config);
        config.Warning1.Threshold = 60;
        config.Warning2.Threshold = 120;
        config.FinalThreshold = 180;
    }
};

Year& year()
{
    static Year y;
    return y;
}

void counters(benchmark::State& state)
{
    state.counters["days"] = double(year().rows.size());
    state.counters["calls_of_the_year"] = double(year().calls);
    state.counters["calls_in_history"] = double(year().history);
}

// Built from the rows and drawn offscreen at 1280 x 720, as for a picture
// in the workbook. Arguments: the chart and, for the period chart, the
// period (0 day: 365 bars, 1 week).
void BM_ChartDrawnOffscreen(benchmark::State& state)
{
    Year& y = year();
    const auto kind = Kind(state.range(0));
    const auto period = Period(state.range(1));
    for (auto _ : state) {
        QChart* chart = StatisticChart::build(kind, period, y.rows, y.config, 0, QStringLiteral("Year"));
        const QImage picture = StatisticChart::render(chart, QSize(1280, 720));
        benchmark::DoNotOptimize(picture.constBits());
        delete chart;
    }
    counters(state);
}

// The window's chart view once the table is filled: the statistic handed
// over (its readable period chosen, the chart built) and the view painted.
void BM_ChartInTheWindow(benchmark::State& state)
{
    Year& y = year();
    CStatisticChartView view(y.config);
    view.resize(1100, 700);
    view.show();
    QCoreApplication::processEvents();
    const QList<Kind> kinds{Kind(state.range(0)), Kind::Distribution, Kind::WeekHours};
    for (auto _ : state) {
        view.setStatistic(y.rows, kinds, Period::Day);
        const QPixmap shown = view.chartView()->grab();
        benchmark::DoNotOptimize(shown.cacheKey());
    }
    state.counters["bars"] = double(StatisticChart::periods(y.rows, view.period(), 0).labels.size());
    counters(state);
}

BENCHMARK(BM_ChartDrawnOffscreen)
    ->Args({int(Kind::Periods), int(Period::Day)})
    ->Args({int(Kind::Periods), int(Period::Week)})
    ->Args({int(Kind::Distribution), 0})
    ->Args({int(Kind::WeekHours), 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ChartInTheWindow)->Arg(int(Kind::Periods))->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
