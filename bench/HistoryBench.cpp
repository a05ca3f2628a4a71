// The history browser, the statistics and the history export on the
// 5,000,000 calls of the demo seeder (the same history as
// varnick_bench_records, kept in $VARNICK_BENCH_RECORDS, default
// varnick-bench-records in the temporary folder; run that one first to
// seed it; a folder whose Varnick.ini names a site database is read there,
// see bench/engines.sh). Goals:
//   Query (newest ID, count, first page)          at most 0.8 s
//   a page by number (from the nearer end)        at most 0.5 s
//   one month's statistic                         at most 150 ms
//   the full range's statistic                    at most 1.2 x the same SQL in the sqlcipher shell
//   export of 100,000 rows                        at most 1.5 s, at most 16 MB more memory
//   a call frame to its record written, while a full-range
//   statistic and an export read on other connections  median at most 20 ms
//   automatic export of the last month: its check on the window thread at
//   most 5 ms, the window thread's longest pause while the worker writes at
//   most 50 ms, the workbook in place within 1.5 s
//   the history window's Query with a rare filter (a person in charge of 3
//   old calls) and the statistics window's full-range staff and position
//   statistics: the window thread's longest pause at most 50 ms
//   Cancel of a rare-filter Query and of an export: the window back within 0.5 s
#include "AutoExporter.h"
#include "BenchSupport.h"
#include "CallRecords.h"
#include "CallStatistics.h"
#include "Choosers.h"
#include "Clock.h"
#include "DataContext.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "HistoryDlg.h"
#include "HistoryFilter.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "LinePeer.h"
#include "Schema.h"
#include "SeededHistory.h"
#include "StatisticsDlg.h"
#include "Workbook.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kPageSize = 30;

struct Site
{
    QString folder;
    DatabaseAddress address;
    std::unique_ptr<Database> db;
    int firstDay = 0;
    int lastDay = 0;

    Site()
    {
        const bench::SeededHistory history = bench::seededHistory();
        folder = history.folder;
        address = history.address;
        QString error;
        db = Database::open(address, &error);
        if (!db)
            bench::fail(error);
        // As the program does when it opens an installation seeded before the
        // calls-per-day table existed.
        Schema::keepDayCounts(*db);
        Schema::upgrade(*db);
        Statement range =
            db->prepare(QStringLiteral("SELECT min(CallDate), max(CallDate) FROM TB_CallRecord"));
        range.next();
        firstDay = range.integer(0);
        lastDay = range.integer(1);
        // The rare filter: a person in charge of the three oldest calls.
        db->exec(
            QStringLiteral("INSERT INTO TB_Users (UName, UPass, JobNO, Type) SELECT 'Rare', '', 'R01', 1 "
                           "WHERE NOT EXISTS (SELECT 1 FROM TB_Users WHERE UName='Rare')"));
        db->exec(QStringLiteral("UPDATE TB_CallRecord SET ProcPersonnel='Rare' WHERE ID IN "
                                "(SELECT ID FROM TB_CallRecord ORDER BY ID LIMIT 3) AND "
                                "coalesce(ProcPersonnel, '')<>'Rare'"));
    }
};

Site& site()
{
    static Site s;
    return s;
}

qint64 rssKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Calls of the month of a date.
qint64 scalarRows(Database& db, const QDate& day)
{
    Statement count =
        db.prepare(QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE CallDate BETWEEN %1 AND %2")
                       .arg(day.year() * 10000 + day.month() * 100 + 1)
                       .arg(day.year() * 10000 + day.month() * 100 + 31));
    count.next();
    return count.int64(0);
}

double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// The history browser's Query: fix the newest ID, count, read page 1. Over
// dates alone (0) the calls per day answer the count; with a zone (1) or a
// position (2) the index of that column does.
void BM_Query(benchmark::State& state)
{
    Site& s = site();
    auto reader = Database::openReadOnly(s.address);
    for (auto _ : state) {
        CallRecords records(*reader);
        HistoryFilter filter;
        if (state.range(0) == 1)
            filter.zone = QStringLiteral("Terrace");
        if (state.range(0) == 2)
            filter.position = QStringLiteral("Terrace 2");
        filter.newestId = records.newestId();
        const qint64 total = records.count(filter);
        QList<CALL_ITEM> page = records.firstPage(filter, kPageSize);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(page);
    }
}

// A typed page, counted from the nearer end of the result, as the window does.
void BM_GoToPage(benchmark::State& state)
{
    Site& s = site();
    auto reader = Database::openReadOnly(s.address);
    CallRecords records(*reader);
    HistoryFilter filter;
    filter.newestId = records.newestId();
    const qint64 total = records.count(filter);
    const qint64 page = state.range(0) > 0 ? state.range(0) : (total / kPageSize) / 2;
    for (auto _ : state) {
        const qint64 fromNewest = (page - 1) * kPageSize;
        const qint64 fromOldest = total - fromNewest - kPageSize;
        QList<CALL_ITEM> rows = fromNewest <= fromOldest
                                    ? records.pageAt(filter, kPageSize, fromNewest)
                                    : records.pageFromOldest(filter, kPageSize, fromOldest);
        if (rows.size() != kPageSize)
            state.SkipWithError("a page came back short");
        benchmark::DoNotOptimize(rows);
    }
    state.counters["page"] = double(page);
}

void BM_StatisticOfAMonth(benchmark::State& state)
{
    Site& s = site();
    auto reader = Database::openReadOnly(s.address);
    const int month = s.lastDay / 100;
    for (auto _ : state) {
        auto staff = state.range(0) == 0 ? CallStatistics::staff(*reader, month * 100 + 1, month * 100 + 31)
                                         : CallStatistics::daysOfMonth(*reader, month);
        benchmark::DoNotOptimize(staff);
    }
}

void BM_StatisticOfTheFullRange(benchmark::State& state)
{
    Site& s = site();
    auto reader = Database::openReadOnly(s.address);
    for (auto _ : state) {
        auto rows = state.range(0) == 0 ? CallStatistics::staff(*reader, s.firstDay, s.lastDay)
                                        : CallStatistics::positions(*reader, s.firstDay, s.lastDay, {});
        benchmark::DoNotOptimize(rows);
    }
}

Workbook::HistoryTexts texts()
{
    Workbook::HistoryTexts t;
    t.headers = QStringList{"Call Date",    "Call Time",       "Call Zone",    "Call Position",
                            "Service type", "Service Person",  "Average Time", "Service State",
                            "End Time",     "Incharge Person", "Remark"};
    t.completed = QStringLiteral("Completed");
    t.finalWarning = QStringLiteral("Final Warning");
    t.serviceType = [](quint8 key) { return QStringLiteral("Type %1").arg(key); };
    return t;
}

// The newest 100,000 rows (50 days of 2000 calls).
HistoryFilter exportFilter(const Site& s)
{
    HistoryFilter filter;
    const QDate last = QDate(s.lastDay / 10000, s.lastDay / 100 % 100, s.lastDay % 100);
    filter.dateFrom = CallStatistics::dateNumber(last.addDays(-49));
    filter.dateTo = s.lastDay;
    return filter;
}

void BM_ExportHistory(benchmark::State& state)
{
    Site& s = site();
    auto reader = Database::openReadOnly(s.address);
    const HistoryFilter filter = exportFilter(s);
    QTemporaryDir dir;
    const qint64 before = rssKb("VmRSS:");
    qint64 peak = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const auto result = Workbook::writeHistory(dir.filePath(QStringLiteral("history.xlsx")), *reader,
                                                   filter, texts(), [&](qint64 written) {
                                                       rows = written;
                                                       peak = std::max(peak, rssKb("VmRSS:"));
                                                       return true;
                                                   });
        if (result.outcome != Workbook::Result::Written)
            state.SkipWithError(qPrintable(result.error));
    }
    state.counters["rows"] = double(rows);
    state.counters["rss_above_MB"] = double(peak - before) / 1024.0;
}

// Call frames written on the peer end of a pseudo-terminal, one every 20 ms,
// each handled on this (the window's) thread by writing its record on the
// main connection at once, while a full-range statistic and an export read
// on connections of their own on worker threads. From the frame's last byte
// to the record written.
void BM_CallWhileReading(benchmark::State& state)
{
    Site& s = site();
    QTemporaryDir dir;
    setDebugSink([](const QString&) {});
    QString peer;
    const int master = bench::openLinePeer(&peer);
    if (master < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    InstallSettings settings;
    settings.serialPortOverrides[1] = peer;
    auto link = std::make_unique<DeviceLink>(settings, QStringLiteral("CP1252"));
    QObject window;
    CallRecords records(*s.db);
    std::chrono::steady_clock::time_point handled;
    int calls = 0;
    QObject::connect(link.get(), &DeviceLink::callEvent, &window, [&](const CALL_EVENT& event) {
        CALL_ITEM call;
        call.CallDate = 99990101;
        call.CallTime = event.Time;
        call.Addr = event.Addr;
        call.State = 2;
        records.insert(call);
        handled = std::chrono::steady_clock::now();
        ++calls;
    });
    if (!link->open(1)) {
        state.SkipWithError("the pseudo-terminal did not open");
        return;
    }

    std::vector<double> samples;
    char drain[256];
    for (auto _ : state) {
        std::atomic<int> busy{2};
        std::thread statistic([&] {
            auto reader = Database::openReadOnly(s.address);
            benchmark::DoNotOptimize(CallStatistics::positions(*reader, s.firstDay, s.lastDay, {}));
            --busy;
        });
        std::thread exporter([&] {
            auto reader = Database::openReadOnly(s.address);
            Workbook::writeHistory(dir.filePath(QStringLiteral("h.xlsx")), *reader, exportFilter(s), texts());
            --busy;
        });
        for (int i = 0; busy > 0; ++i) {
            const QByteArray frame = bench::callFrame(i % 300 + 1);
            const int before = calls;
            if (::write(master, frame.constData(), static_cast<size_t>(frame.size())) != frame.size()) {
                state.SkipWithError("write failed");
                break;
            }
            const auto written = std::chrono::steady_clock::now();
            while (calls == before)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            samples.push_back(std::chrono::duration<double, std::milli>(handled - written).count());
            while (::read(master, drain, sizeof drain) > 0) {
            } // the acknowledgements
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        statistic.join();
        exporter.join();
    }
    link.reset();
    ::close(master);
    s.db->exec(QStringLiteral("DELETE FROM TB_CallRecord WHERE CallDate=99990101"));
    setDebugSink(nullptr);
    std::sort(samples.begin(), samples.end());
    state.counters["calls"] = double(samples.size());
    state.counters["median_ms"] = medianMs(samples);
    state.counters["p99_ms"] = samples.empty() ? 0 : samples[samples.size() * 99 / 100];
    state.counters["max_ms"] = samples.empty() ? 0 : samples.back();
}

// A clock standing at one moment.
class FixedClock : public Clock
{
public:
    explicit FixedClock(const QDateTime& now) : m_now(now) {}
    quint64 elapsedMs() const override { return 0; }
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now;
};

// The automatic export of the history's last month as the main window
// starts it: the time of the check on the window thread, the longest gap
// between the ticks of a 5 ms timer on that thread while the worker writes,
// and the time until the workbook is in place (the benchmark's time).
void BM_AutoExportOfAMonth(benchmark::State& state)
{
    Site& s = site();
    QTemporaryDir dir;
    setDebugSink([](const QString&) {});
    DataContext data;
    data.db = Database::open(s.address);
    data.settings.databasePassword = s.address.key;
    data.folder = InstallFolder::at(dir.path());
    data.config.ExportDir = dir.path();
    data.config.ExportPeriod = AutoExport::PerMonth;
    const QDate last(s.lastDay / 10000, s.lastDay / 100 % 100, s.lastDay % 100);
    const QDate nextMonth = QDate(last.year(), last.month(), 1).addMonths(1);
    const FixedClock clock(QDateTime(nextMonth, QTime(2, 0)));
    const QString file =
        QDir(dir.path()).filePath(QStringLiteral("Month_%1.xlsx").arg(last.year() * 100 + last.month()));
    using Steady = std::chrono::steady_clock;
    const auto ms = [](Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double checkMs = 0;
    double worstGapMs = 0;
    for (auto _ : state) {
        QFile::remove(file);
        data.autoExport = AUTO_EXPORT_STATE{};
        AutoExporter exporter(data, clock, texts);
        QEventLoop waiting;
        QObject::connect(&exporter, &AutoExporter::finished, &waiting, &QEventLoop::quit);
        QTimer ticker;
        Steady::time_point lastTick;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Steady::now();
            worstGapMs = std::max(worstGapMs, ms(now - lastTick));
            lastTick = now;
        });
        const auto start = Steady::now();
        exporter.check();
        lastTick = Steady::now();
        checkMs = std::max(checkMs, ms(lastTick - start));
        ticker.start(5);
        if (exporter.busy())
            waiting.exec();
        if (!QFileInfo::exists(file))
            state.SkipWithError("no workbook");
    }
    data.db->exec(QStringLiteral("DELETE FROM TB_Config WHERE PName='AutoExport'"));
    setDebugSink(nullptr);
    state.counters["rows"] = double(scalarRows(*data.db, last));
    state.counters["check_ms"] = checkMs;
    state.counters["longest_gap_ms"] = worstGapMs;
}

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// The windows as the operator meets them, on the seeded installation.
struct Windows
{
    DataContext data;

    Windows()
    {
        Site& s = site();
        QString error;
        if (!data.start(s.folder, &error))
            bench::fail(error);
    }
};

Windows& windows()
{
    static Windows w;
    return w;
}

// Measures the window thread while `start` runs a window's read to its end:
// the longest gap between the ticks of a 2 ms timer, and the whole time.
// `cancelAfterMs` >= 0 cancels the read that long after it started and
// measures from the cancel instead.
template <typename Window>
void measureWindowThread(benchmark::State& state, Window& window, const std::function<bool()>& start,
                         int cancelAfterMs = -1)
{
    double longestGap = 0;
    double whole = 0;
    for (auto _ : state) {
        QEventLoop waiting;
        QObject::connect(&window, &Window::readFinished, &waiting, &QEventLoop::quit);
        QTimer ticker;
        Steady::time_point lastTick = Steady::now();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, msSince(lastTick));
            lastTick = Steady::now();
        });
        ticker.start(2);
        Steady::time_point from;
        QTimer::singleShot(0, &window, [&] {
            lastTick = Steady::now();
            from = Steady::now();
            if (!start())
                state.SkipWithError("the read did not start");
            if (cancelAfterMs >= 0)
                QTimer::singleShot(cancelAfterMs, &window, [&] {
                    from = Steady::now();
                    window.cancelRead();
                });
        });
        waiting.exec();
        whole = msSince(from);
    }
    state.counters["longest_gap_ms"] = longestGap;
    state.counters[cancelAfterMs >= 0 ? "cancel_to_idle_ms" : "whole_ms"] = whole;
}

// The history window's dates set to the first and the last day of the history.
void showWholeHistory(CHistoryDlg& window, const Site& s)
{
    window.findChild<QDateEdit*>(QStringLiteral("dateFrom"))
        ->setDate(QDate(s.firstDay / 10000, s.firstDay / 100 % 100, s.firstDay % 100));
    window.findChild<QDateEdit*>(QStringLiteral("dateTo"))
        ->setDate(QDate(s.lastDay / 10000, s.lastDay / 100 % 100, s.lastDay % 100));
}

// The history window's Query over the whole range with a person in charge
// of three old calls: the records themselves are counted.
void BM_WindowDuringRareQuery(benchmark::State& state)
{
    Site& s = site();
    Windows& w = windows();
    const Clock& clock = Clock::system();
    CHistoryDlg window(w.data, clock);
    window.show();
    showWholeHistory(window, s);
    auto* incharge = window.findChild<QComboBox*>(QStringLiteral("incharge"));
    incharge->setCurrentIndex(incharge->findText(QStringLiteral("Rare")));
    measureWindowThread(
        state, window, [&] { return window.query(); }, int(state.range(0)));
    if (state.range(0) < 0 && window.total() != 3)
        state.SkipWithError("the rare filter did not find its three calls");
}

// The statistics window's full-range staff (0) and position (1) statistics.
void BM_WindowDuringFullRangeStatistic(benchmark::State& state)
{
    Site& s = site();
    Windows& w = windows();
    const Clock& clock = Clock::system();
    CStatisticsDlg window(w.data, clock, nullptr);
    window.show();
    measureWindowThread(state, window, [&] {
        return state.range(0) == 0 ? window.showStaff(s.firstDay, s.lastDay, {})
                                   : window.showPositions(s.firstDay, s.lastDay, {}, {});
    });
}

// Cancel of the history export: over the rare filter (nothing to write for
// long) and over every call (rows being written), 2 s after it started.
void BM_WindowCancelsExport(benchmark::State& state)
{
    Site& s = site();
    Windows& w = windows();
    QTemporaryDir dir;
    const Clock& clock = Clock::system();
    CHistoryDlg window(w.data, clock);
    window.show();
    showWholeHistory(window, s);
    auto* incharge = window.findChild<QComboBox*>(QStringLiteral("incharge"));
    incharge->setCurrentIndex(state.range(0) == 0 ? incharge->findText(QStringLiteral("Rare")) : 0);
    QEventLoop waiting;
    QObject::connect(&window, &CHistoryDlg::readFinished, &waiting, &QEventLoop::quit);
    window.query();
    waiting.exec();
    measureWindowThread(
        state, window,
        [&] {
            Choosers::setNextFileName(dir.filePath(QStringLiteral("history.xlsx")));
            return window.exportHistory();
        },
        2000);
}

BENCHMARK(BM_Query)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GoToPage)->Arg(10'000)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StatisticOfAMonth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StatisticOfTheFullRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportHistory)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CallWhileReading)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutoExportOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowDuringRareQuery)->Arg(-1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowDuringFullRangeStatistic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowCancelsExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The windows are real ones; no screen is needed.
    return bench::runBenchmarks<QApplication>(argc, argv);
}
