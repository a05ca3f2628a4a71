// The open calls kept safe: what keeping every press in the calls journal
// costs the guest's button, and what a start costs that brings calls back.
//
// Acknowledgement: from the last byte of a call frame written on the peer end
// of a pseudo-terminal to its acknowledgement read back there, through the
// real reader and parser threads, the journal on the machine's disk (not a
// tmpfs: $VARNICK_BENCH_DIR, else the current folder) flushed with fdatasync
// before each acknowledgement, and the call board handling each press on
// this (the window's) thread meanwhile. A rush: a press or cancel every
// 50 ms. Goals: median at most 20 ms, p99 at most 50 ms.
//
// Replay: a journal of 10,000 events (presses and cancels on 300 buttons,
// with what the board noted of them) opened and replayed by a new board,
// which writes the closed calls the database lacks. Goal: at most 200 ms.
#include "BenchSupport.h"
#include "CallBoard.h"
#include "CallJournal.h"
#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "DutyTimetable.h"
#include "InstallSettings.h"
#include "LinePeer.h"
#include "ReferenceLists.h"
#include "Schema.h"
#include "TableButtons.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

QString benchFolder()
{
    const QString base = qEnvironmentVariableIsSet("VARNICK_BENCH_DIR")
                             ? qEnvironmentVariable("VARNICK_BENCH_DIR")
                             : QDir::currentPath();
    return base + QStringLiteral("/varnick-bench-calls");
}

// A floor of 300 buttons in a database on the disk, with a journal beside it.
struct Floor
{
    QString folder = benchFolder();
    std::unique_ptr<Database> db;
    COMMON_CONFIG config;
    ReferenceLists lists;
    DutyTimetable timetable;

    Floor()
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        db = Database::create(folder + QStringLiteral("/Varnick.db"), QStringLiteral("bench"));
        Schema::create(*db);
        Transaction t(*db);
        bench::addTableButtons(*db, 10);
        t.commit();
        lists.loadCallers(*db);
        timetable.reload(*db);
        SetCommonConfigDefaults(config);
        config.Warning1.Threshold = 60;
        config.Warning2.Threshold = 120;
        config.FinalThreshold = 100000;
    }
    ~Floor()
    {
        db.reset();
        QDir(folder).removeRecursively();
    }
};

void BM_PressToAcknowledgement(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    const int frames = static_cast<int>(state.range(0));
    Floor floor;
    CallJournal journal(floor.folder);
    CallBoard board(*floor.db, floor.config, floor.lists, floor.timetable, &journal);
    board.replay(journal.open());

    QString peer;
    const int master = bench::openLinePeer(&peer);
    InstallSettings settings;
    settings.serialPortOverrides[1] = peer;
    auto link = std::make_unique<DeviceLink>(settings, QStringLiteral("CP1252"));
    board.attach(*link);
    if (!link->open(1)) {
        state.SkipWithError("the pseudo-terminal did not open");
        return;
    }

    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(frames));
    char reply[256];
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            // Every fourth frame cancels a button's calls, so that records
            // are written too.
            const int addr = i % 300 + 1;
            const QByteArray frame = bench::callFrame(addr, i % 4 == 3 ? 10 : 11);
            if (!bench::writeFrame(master, frame)) {
                state.SkipWithError("write failed");
                return;
            }
            const auto written = SteadyClock::now();
            // The board's work runs on this thread while the peer waits.
            for (;;) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                pollfd pfd{master, POLLIN, 0};
                if (::poll(&pfd, 1, 1) > 0 && ::read(master, reply, sizeof reply) > 0)
                    break;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(SteadyClock::now() - written).count());
            const auto next = written + std::chrono::milliseconds(50);
            while (SteadyClock::now() < next)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    link.reset();
    ::close(master);

    bench::latencyCounters(state, std::move(latencies));
    state.counters["open_calls"] = board.openCalls();
    setDebugSink(nullptr);
}
BENCHMARK(BM_PressToAcknowledgement)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReplayTenThousandEvents(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    Floor floor;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::unique_ptr<CallJournal> journal;
    std::unique_ptr<CallBoard> board;
    for (auto _ : state) {
        state.PauseTiming();
        board.reset();
        journal.reset();
        QFile::remove(floor.folder + QStringLiteral("/Calls.journal"));
        floor.db->exec(QStringLiteral("DELETE FROM TB_CallRecord"));
        floor.db->exec(QStringLiteral("DELETE FROM TB_Config WHERE PName='Calls.journal'"));
        {
            // The last run: presses with their names noted, and cancels
            // whose closings did not all reach the journal.
            CallJournal last(floor.folder);
            last.open();
            int events = 0;
            for (int i = 0; events < 10'000; ++i) {
                JournalEntry press;
                press.event.Addr = static_cast<quint16>(i % 300 + 1);
                press.event.KeyCode = 11;
                press.event.Time = static_cast<quint32>(36000 + i);
                press.event.Date = 20261216;
                press.wallMs = now - 30'000 + i;
                const quint64 id = last.append(press, false);
                JournalEntry opened;
                opened.kind = JournalEntry::Opened;
                opened.callId = id;
                opened.callerName = QStringLiteral("Table %1").arg(i % 300 + 1);
                opened.serPersonnel = QStringLiteral("Staff");
                last.append(opened, false);
                events += 2;
                if (i % 3 == 2) {
                    JournalEntry cancel = press;
                    cancel.event.KeyCode = 10;
                    cancel.event.Time += 5;
                    last.append(cancel, false);
                    ++events;
                }
            }
            last.sync();
        }
        state.ResumeTiming();
        journal = std::make_unique<CallJournal>(floor.folder);
        board =
            std::make_unique<CallBoard>(*floor.db, floor.config, floor.lists, floor.timetable, journal.get());
        const CallBoard::Replayed replayed = board->replay(journal->open());
        benchmark::DoNotOptimize(replayed);
        state.counters["open"] = replayed.open;
        state.counters["recorded"] = replayed.recorded;
    }
    board.reset();
    journal.reset();
    setDebugSink(nullptr);
}
BENCHMARK(BM_ReplayTenThousandEvents)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
