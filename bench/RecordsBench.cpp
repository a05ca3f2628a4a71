// Paging the call history of 5,000,000 calls, 30 rows a page: the first,
// next, previous and last pages found by the key of a shown row, at several
// depths, against the former way of finding page p (the first p*N rows
// without the first (p-1)*N). Goal: at most 5 ms a page.
//
// The history is made once by the demo seeder and kept for later runs in
// $VARNICK_BENCH_RECORDS (default: varnick-bench-records in the temporary
// folder). A folder whose Varnick.ini names a site database is read there
// (bench/engines.sh copies the history to one). Also: the count over dates
// alone (at most 10 ms) and a closed call written in its own transaction, as
// the call board writes it (at most 5 ms).
#include "BenchSupport.h"
#include "CallRecords.h"
#include "Database.h"
#include "DemoSeeder.h"
#include "HistoryFilter.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "Installation.h"
#include "Schema.h"
#include "SeededHistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDays = 2500;
constexpr int kCallsPerDay = 2000;
constexpr qint64 kCalls = qint64(kDays) * kCallsPerDay;
constexpr int kPageSize = 30;
constexpr qint64 kPages = (kCalls - 1) / kPageSize + 1;

// Page numbers from 1 at the top.
constexpr int kDepths[] = {1, 100, 10'000, static_cast<int>(kPages) - 10};

struct History
{
    std::unique_ptr<Database> db;
    std::unique_ptr<CallRecords> records;
    HistoryFilter all;
    HistoryFilter terrace; // about a quarter of the rows
    bool onServer = false;

    History()
    {
        const QString folder = bench::historyFolder();
        const InstallFolder install = InstallFolder::at(folder);
        if (!openExisting(install)) {
            if (onServer)
                bench::fail(
                    QStringLiteral("%1: its site database holds no seeded history; bench/engines.sh copies "
                                   "it there")
                        .arg(folder));
            std::fprintf(stderr, "Seeding %lld calls into %s ...\n", static_cast<long long>(kCalls),
                         qPrintable(folder));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            QString error;
            if (!initInstallation(folder, &error))
                bench::fail(error);
            DemoOptions options;
            options.days = kDays;
            options.callsPerDay = kCallsPerDay;
            QElapsedTimer timer;
            timer.start();
            if (!seedDemo(folder, options, nullptr, &error))
                bench::fail(error);
            std::fprintf(stderr, "... seeded in %.1f s\n", static_cast<double>(timer.elapsed()) / 1000.0);
            if (!openExisting(install))
                bench::fail(QStringLiteral("%1: the seeded history cannot be read").arg(folder));
        }
        records = std::make_unique<CallRecords>(*db);
        terrace.zone = QStringLiteral("Terrace");
    }

    bool openExisting(const InstallFolder& install)
    {
        InstallSettings settings;
        if (!QFileInfo::exists(install.iniPath()) ||
            !InstallSettings::loadOrCreate(install.root, &settings, nullptr))
            return false;
        QString error;
        const DatabaseAddress address =
            settings.databaseAddress(install.databasePath(), install.root, &error);
        onServer = address.engine == DatabaseAddress::PostgreSql;
        if (!error.isEmpty())
            bench::fail(error);
        db = Database::open(address, &error);
        if (!db && onServer)
            bench::fail(error);
        if (db)
            Schema::upgrade(*db); // as the program does when it opens an older installation
        if (db && rowKeyAt(0).id != 0 && count() == kCalls)
            return true;
        db.reset();
        return false;
    }

    qint64 count()
    {
        Statement query = db->prepare(QStringLiteral("SELECT count(*) FROM TB_CallRecord"));
        return query.next() ? query.int64(0) : 0;
    }

    // The key of the row at `offset` from the top, read from the index alone
    // (kept: a benchmark runs its set-up once for every repetition).
    CallRecords::Key rowKeyAt(qint64 offset)
    {
        const auto known = m_keys.constFind(offset);
        if (known != m_keys.cend())
            return *known;
        Statement query =
            db->prepare(QStringLiteral("SELECT CallDate, CallTime, ID FROM TB_CallRecord "
                                       "ORDER BY CallDate DESC, CallTime DESC, ID DESC LIMIT 1 OFFSET ?1"));
        query.bind(1, offset);
        if (!query.next())
            return {};
        const CallRecords::Key key{query.integer(0), static_cast<quint32>(query.int64(1)), query.int64(2)};
        m_keys.insert(offset, key);
        return key;
    }

    // The key of the last row of page p - 1 of one zone.
    CallRecords::Key zoneKeyBefore(qint64 page)
    {
        const auto known = m_zoneKeys.constFind(page);
        if (known != m_zoneKeys.cend())
            return *known;
        const QList<CALL_ITEM> row = records->pageAt(terrace, 1, (page - 1) * kPageSize - 1);
        const CallRecords::Key key = row.isEmpty() ? CallRecords::Key() : CallRecords::keyOf(row.first());
        m_zoneKeys.insert(page, key);
        return key;
    }

private:
    QHash<qint64, CallRecords::Key> m_keys;
    QHash<qint64, CallRecords::Key> m_zoneKeys;
};

History& history()
{
    static History h;
    return h;
}

void checkPage(benchmark::State& state, const QList<CALL_ITEM>& page)
{
    if (page.size() != kPageSize)
        state.SkipWithError("a page came back short");
}

// Page p found from the last row of page p - 1.
void BM_NextPage(benchmark::State& state)
{
    History& h = history();
    const qint64 page = state.range(0);
    const CallRecords::Key after = page == 1 ? CallRecords::Key() : h.rowKeyAt((page - 1) * kPageSize - 1);
    for (auto _ : state) {
        QList<CALL_ITEM> rows =
            page == 1 ? h.records->firstPage(h.all, kPageSize) : h.records->nextPage(h.all, kPageSize, after);
        benchmark::DoNotOptimize(rows);
        checkPage(state, rows);
    }
}

// Page p found from the first row of page p + 1.
void BM_PreviousPage(benchmark::State& state)
{
    History& h = history();
    const CallRecords::Key before = h.rowKeyAt(state.range(0) * kPageSize);
    for (auto _ : state) {
        QList<CALL_ITEM> rows = h.records->previousPage(h.all, kPageSize, before);
        benchmark::DoNotOptimize(rows);
        checkPage(state, rows);
    }
}

void BM_LastPage(benchmark::State& state)
{
    History& h = history();
    for (auto _ : state) {
        QList<CALL_ITEM> rows = h.records->lastPage(h.all, kPageSize, kCalls);
        benchmark::DoNotOptimize(rows);
        if (rows.size() != kCalls - (kPages - 1) * kPageSize)
            state.SkipWithError("the last page has the wrong size");
    }
}

// The next page when a filter on an unindexed column leaves a quarter of the rows.
void BM_NextPageOfOneZone(benchmark::State& state)
{
    History& h = history();
    const CallRecords::Key after = h.zoneKeyBefore(state.range(0));
    if (after.id == 0) {
        state.SkipWithError("no such page");
        return;
    }
    for (auto _ : state) {
        QList<CALL_ITEM> rows = h.records->nextPage(h.terrace, kPageSize, after);
        benchmark::DoNotOptimize(rows);
        checkPage(state, rows);
    }
}

// The count of a Query over dates alone (the last 30 days), newest ID fixed.
void BM_DateCount(benchmark::State& state)
{
    History& h = history();
    Statement last = h.db->prepare(QStringLiteral("SELECT max(CallDate) FROM TB_CallRecord"));
    last.next();
    const QDate newest = QDate::fromString(QString::number(last.int64(0)), QStringLiteral("yyyyMMdd"));
    HistoryFilter month;
    month.dateFrom = newest.addDays(-29).toString(QStringLiteral("yyyyMMdd")).toInt();
    month.dateTo = last.integer(0);
    month.newestId = h.records->newestId();
    for (auto _ : state) {
        const qint64 count = h.records->count(month);
        benchmark::DoNotOptimize(count);
        if (count <= 0)
            state.SkipWithError("no calls counted");
    }
}

// A closed call written in a transaction of its own that waits for no lock,
// as the call board writes each; the rows are taken out again afterwards.
void BM_CloseCallWritten(benchmark::State& state)
{
    History& h = history();
    const qint64 before = h.records->newestId();
    CALL_ITEM call;
    call.CallDate = 20991231;
    call.CallTime = 120000;
    call.Addr = 7;
    call.CallerName = QStringLiteral("Table 7");
    call.LayerName = QStringLiteral("Terrace");
    call.State = 2;
    for (auto _ : state)
        h.records->insertWithoutWaiting({call}, {});
    Statement remove = h.db->prepare(QStringLiteral("DELETE FROM TB_CallRecord WHERE ID>?1"));
    remove.bind(1, before).run();
}

// Page p the former way: the top p*N rows without the top (p-1)*N.
QList<qint64> formerPage(Database& db, const HistoryFilter& filter, qint64 page)
{
    const SqlWhere where = filter.where();
    Statement query = db.prepare(
        QStringLiteral(
            "SELECT a.* FROM (SELECT * FROM TB_CallRecord WHERE %1 ORDER BY CallDate DESC, CallTime DESC "
            "LIMIT ?) a LEFT JOIN (SELECT ID FROM TB_CallRecord WHERE %1 ORDER BY CallDate DESC, "
            "CallTime DESC LIMIT ?) b ON a.ID=b.ID WHERE b.ID IS NULL")
            .arg(where.text));
    int index = where.bindTo(query);
    query.bind(index++, page * kPageSize);
    index = where.bindTo(query, index);
    query.bind(index, (page - 1) * kPageSize);
    QList<qint64> ids;
    while (query.next())
        ids << query.int64(0);
    return ids;
}

double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void BM_FormerPaging(benchmark::State& state)
{
    History& h = history();
    const qint64 page = state.range(0);
    using Clock = std::chrono::steady_clock;
    std::vector<double> former;
    for (auto _ : state) {
        const auto start = Clock::now();
        QList<qint64> ids = formerPage(*h.db, h.all, page);
        former.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        benchmark::DoNotOptimize(ids);
        if (ids.size() != kPageSize)
            state.SkipWithError("a page came back short");
    }
    // The same page by its key, for the ratio.
    const CallRecords::Key after = h.rowKeyAt((page - 1) * kPageSize - 1);
    std::vector<double> keyset;
    for (int i = 0; i < 51; ++i) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(h.records->nextPage(h.all, kPageSize, after));
        keyset.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["keyset_ms"] = medianMs(keyset);
    state.counters["times_keyset"] = medianMs(former) / medianMs(keyset);
}

void depths(benchmark::internal::Benchmark* b)
{
    for (int page : kDepths)
        b->Arg(page);
}

BENCHMARK(BM_NextPage)
    ->Apply(depths)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PreviousPage)
    ->Apply(depths)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LastPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NextPageOfOneZone)
    ->Arg(100)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DateCount)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CloseCallWritten)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FormerPaging)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // The seeder draws its floor plans into images.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
