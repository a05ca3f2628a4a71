// A whole 4,096-byte memory read and write over the receiver simulator
// paced as a 9600-baud 8N1 line, through the real port, reader and parser
// threads and DeviceLink::reply, with the transfer driven on this thread as
// the progress window drives it.
// Goals: each within 1.15x the line's own minimum for the frames exchanged
// (ratio_to_line); the work per block on this thread at most 1 ms
// (max_block_ms).
#include "BenchSupport.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "InstallSettings.h"
#include "MemoryTransfer.h"
#include "Protocol.h"
#include "ReceiverSim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int Baud = 9600;
constexpr int MemorySize = 4096;

// Bytes on the line for the whole transfer: the size request (9) and its
// reply (13), then per block a read request (13) and its reply (45), or a
// write request (45) and its reply (13).
double lineSeconds()
{
    const int blocks = MemorySize / Protocol::MemoryBlock;
    const int bytes = 9 + 13 + blocks * (13 + 45);
    return bytes * 10.0 / Baud;
}

void BM_MemoryTransfer(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    const bool write = state.range(0) != 0;
    ReceiverSim sim;
    if (!sim.start({QStringLiteral("--memory-size"), QString::number(MemorySize), QStringLiteral("--baud"),
                    QString::number(Baud)})) {
        state.SkipWithError(qPrintable(sim.error()));
        return;
    }
    InstallSettings settings;
    settings.serialPortOverrides[1] = sim.peerPath();
    DeviceLink link(settings, QStringLiteral("CP1252"));
    if (!link.open(1)) {
        state.SkipWithError("the simulator's line did not open");
        return;
    }

    QByteArray image(MemorySize, '\x5A');
    double seconds = 0;
    double maxBlockMs = 0;
    int runs = 0;
    for (auto _ : state) {
        MemoryTransfer transfer(link, link.clock(), 1,
                                write ? MemoryTransfer::Mode::Write : MemoryTransfer::Mode::Read, image);
        QElapsedTimer block;
        const QMetaObject::Connection connection =
            QObject::connect(&link, &DeviceLink::reply, [&](int code, quint32 value, const QByteArray& data) {
                block.start();
                transfer.handleReply(code, value, data);
                maxBlockMs = std::max(maxBlockMs, static_cast<double>(block.nsecsElapsed()) / 1e6);
            });
        // The progress window's 1000 ms poll.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&transfer] { transfer.poll(); });
        poll.start(1000);
        QElapsedTimer elapsed;
        elapsed.start();
        transfer.start();
        while (!transfer.isFinished() && !transfer.hasEnded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds += static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        QObject::disconnect(connection);
        if (!transfer.isFinished()) {
            state.SkipWithError("the transfer did not finish");
            return;
        }
        ++runs;
    }
    state.counters["seconds"] = seconds / runs;
    state.counters["line_seconds"] = lineSeconds();
    state.counters["ratio_to_line"] = seconds / runs / lineSeconds();
    state.counters["max_block_ms"] = maxBlockMs;
    setDebugSink(nullptr);
}
BENCHMARK(BM_MemoryTransfer)->ArgName("write")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
