// Store throughput: the duty lookup a new call makes, the settings record
// codec, bulk history writes as the demo seeder does them, and the call
// records kept at an exit read and written at the next start.
#include "BenchSupport.h"
#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DemoSeeder.h"
#include "DutyLookup.h"
#include "Installation.h"
#include "PendingRecords.h"
#include "ReferenceItems.h"
#include "Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A timetable of `entries` rows spread over 10 layers and 30 buttons each.
std::unique_ptr<Database> timetable(const QTemporaryDir& dir, int entries)
{
    auto db = Database::create(dir.filePath(QStringLiteral("bench.db")), QStringLiteral("bench"));
    Schema::create(*db);
    Transaction t(*db);
    Statement insert = db->prepare(QStringLiteral(
        "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (int i = 0; i < entries; ++i) {
        insert.reset();
        const int start = (i * 3607) % 86400;
        insert.bind(1, QStringLiteral("Staff %1").arg(i))
            .bind(2, i % 10)
            .bind(3, i % 7 == 0 ? 65535 : i % 30);
        insert.bind(4, start).bind(5, (start + 4 * 3600) % 86400).run();
    }
    t.commit();
    return db;
}

void BM_DutyLookup500(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = timetable(dir, 500);
    CALLER_ITEM caller;
    quint32 t = 0;
    for (auto _ : state) {
        caller.LayerID = static_cast<qint32>(t % 10);
        caller.Addr = static_cast<quint16>(t % 30);
        benchmark::DoNotOptimize(lookupOnDuty(*db, caller, (t * 7919) % 86400));
        ++t;
    }
}
BENCHMARK(BM_DutyLookup500)->Unit(benchmark::kMicrosecond);

void BM_CommonConfigRoundTrip(benchmark::State& state)
{
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    for (auto _ : state) {
        const QByteArray bytes = config.toBytes();
        benchmark::DoNotOptimize(COMMON_CONFIG::fromBytes(bytes));
    }
}
BENCHMARK(BM_CommonConfigRoundTrip);

// Rows per second of the demo history: one transaction, one prepared insert.
void BM_SeedDemoCalls(benchmark::State& state)
{
    const int callsPerDay = static_cast<int>(state.range(0));
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QString error;
        initInstallation(dir.path(), &error);
        DemoOptions options;
        options.days = 100;
        options.callsPerDay = callsPerDay;
        state.ResumeTiming();
        DemoSummary summary;
        seedDemo(dir.path(), options, &summary, &error);
        rows += summary.calls;
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeedDemoCalls)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A Pending.records of `rows` rows in batches of 100,000, as many exits with
// the database refusing would leave it (about 100 bytes a row).
QString keptRecords(const QTemporaryDir& dir, qint64 rows)
{
    const QString path = dir.filePath(QStringLiteral("kept.records"));
    PendingRecords file(path);
    for (qint64 first = 0; first < rows; first += 100000) {
        QList<CALL_ITEM> batch;
        for (qint64 i = first; i < std::min<qint64>(rows, first + 100000); ++i) {
            CALL_ITEM row;
            row.CallDate = 20261200 + int(i % 28) + 1;
            row.CallTime = quint32(i % 86400);
            row.Addr = quint16(i % 4000);
            row.CallerName = QStringLiteral("Table %1").arg(i % 4000);
            row.LayerName = QStringLiteral("Terrace");
            row.SERType = 11;
            row.SERPersonnel = row.ProcPersonnel = QStringLiteral("Mara Lindqvist");
            row.ResponseTime = 42;
            row.ProcTime = row.CallTime + 42;
            row.State = 2;
            batch << row;
        }
        file.append(batch);
    }
    return path;
}

// Reading and checking the file, as the start's worker does before the
// first slice: constant memory whatever the size.
void BM_KeptRecordsScan(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = keptRecords(dir, state.range(0));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        PendingRecords::Scan scan;
        PendingRecords::scan(file, &scan);
        benchmark::DoNotOptimize(scan.intactRows());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.range(0) * state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_KeptRecordsScan)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writing every row of the file into the history, slice by slice, each
// slice its own transaction with its note.
void BM_KeptRecordsImport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = keptRecords(dir, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir site;
        auto db = Database::create(site.filePath(QStringLiteral("Varnick.db")), QStringLiteral("bench"));
        Schema::create(*db);
        Schema::keepDayCounts(*db);
        const QString path = site.filePath(QStringLiteral("Pending.records"));
        QFile::copy(source, path);
        setDebugSink([](const QString&) {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(PendingRecords(path).importInto(*db).rowsWritten);
        state.PauseTiming();
        setDebugSink(nullptr);
        db.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.range(0) * state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeptRecordsImport)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
