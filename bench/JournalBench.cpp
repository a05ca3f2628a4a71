// The calls journal on the machine's disk: a durable append (what each press
// waits for before its acknowledgement leaves), open() of a journal of 10,000
// entries (goal: well under 200 ms) and compact() of 1,000 kept entries.
//
// The journals go in $VARNICK_BENCH_DIR when it is set, otherwise beside the
// program in the build tree; never on a memory file system, where fdatasync
// costs nothing.
#include "CallJournal.h"
#include "DebugOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

std::unique_ptr<QTemporaryDir> benchFolder()
{
    QString base = qEnvironmentVariable("VARNICK_BENCH_DIR");
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    QDir().mkpath(base);
    return std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("journal-bench-XXXXXX")));
}

JournalEntry press(int i)
{
    JournalEntry e;
    e.kind = JournalEntry::Event;
    e.event.Addr = static_cast<quint16>(i % 300 + 1);
    e.event.Date = 20261216;
    e.event.Time = static_cast<quint32>(43200 + i);
    e.event.KeyCode = 1;
    e.event.Text = QStringLiteral("Table %1").arg(i % 300 + 1);
    return e;
}

JournalEntry opened(quint64 callId)
{
    JournalEntry e;
    e.kind = JournalEntry::Opened;
    e.callId = callId;
    e.callerName = QStringLiteral("Table %1").arg(callId % 300 + 1);
    e.layerName = QStringLiteral("Terrace");
    e.serPersonnel = QStringLiteral("Ana Lima, Ben Okafor");
    return e;
}

// One press appended and on the disk, as the line thread does it.
void BM_DurableAppend(benchmark::State& state)
{
    const auto folder = benchFolder();
    CallJournal journal(folder->path());
    if (!journal.open().problem.isEmpty()) {
        state.SkipWithError("the journal did not open");
        return;
    }
    std::vector<double> latencies;
    int i = 0;
    for (auto _ : state) {
        const JournalEntry entry = press(i++);
        const auto start = SteadyClock::now();
        journal.append(entry, true);
        const std::chrono::duration<double> took = SteadyClock::now() - start;
        state.SetIterationTime(took.count());
        latencies.push_back(took.count() * 1000);
    }
    if (!journal.problem().isEmpty()) {
        state.SkipWithError("an append failed");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_DurableAppend)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Reading a journal of presses, calls opened and calls closed.
void BM_Open(benchmark::State& state)
{
    const auto folder = benchFolder();
    const int entries = static_cast<int>(state.range(0));
    {
        CallJournal journal(folder->path());
        journal.open();
        for (int i = 0; i < entries; ++i)
            journal.append(i % 2 == 0 ? press(i) : opened(quint64(i)), false);
        journal.sync();
    }
    for (auto _ : state) {
        CallJournal journal(folder->path());
        const CallJournal::Opened read = journal.open();
        if (read.entries.size() != entries) {
            state.SkipWithError("the journal did not read back whole");
            return;
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_Open)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Rewriting the journal as the board's state, with a few hundred entries
// appended since the last compaction still to keep.
void BM_Compact(benchmark::State& state)
{
    const auto folder = benchFolder();
    const int kept = static_cast<int>(state.range(0));
    CallJournal journal(folder->path());
    journal.open();
    QList<JournalEntry> keep;
    for (int i = 0; i < kept; ++i) {
        JournalEntry entry = opened(quint64(i + 1));
        entry.seq = quint64(i + 1);
        entry.wallMs = 1'781'611'200'000 + i;
        keep.append(entry);
    }
    journal.reserveThrough(quint64(kept));
    for (auto _ : state) {
        state.PauseTiming();
        const quint64 through = journal.lastSeq();
        for (int i = 0; i < 300; ++i)
            journal.append(press(i), false);
        state.ResumeTiming();
        if (!journal.compact(keep, through)) {
            state.SkipWithError("compact failed");
            return;
        }
    }
    state.counters["file_kB"] = double(journal.size()) / 1000;
}
BENCHMARK(BM_Compact)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setDebugSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
