// From the last byte of a call frame written on the peer end of a
// pseudo-terminal to the call's handling on the window thread, through the
// real reader and parser threads and DeviceLink::callEvent.
// Goals: median at most 5 ms, max at most 20 ms.
#include "BenchSupport.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "InstallSettings.h"
#include "LinePeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

void BM_CallFrameToWindow(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    const int frames = static_cast<int>(state.range(0));
    QString peer;
    const int master = bench::openLinePeer(&peer);

    InstallSettings settings;
    settings.serialPortOverrides[1] = peer;
    auto link = std::make_unique<DeviceLink>(settings, QStringLiteral("CP1252"));
    QObject window;
    SteadyClock::time_point handled;
    int calls = 0;
    QObject::connect(link.get(), &DeviceLink::callEvent, &window, [&](const CALL_EVENT&) {
        handled = SteadyClock::now();
        ++calls;
    });
    if (!link->open(1)) {
        state.SkipWithError("the pseudo-terminal did not open");
        return;
    }

    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(frames));
    char drain[256];
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            const QByteArray frame = bench::callFrame(i % 300 + 1);
            const int before = calls;
            if (!bench::writeFrame(master, frame)) {
                state.SkipWithError("write failed");
                return;
            }
            const auto written = SteadyClock::now();
            while (calls == before)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            latencies.push_back(std::chrono::duration<double, std::milli>(handled - written).count());
            while (::read(master, drain, sizeof drain) > 0) {
            } // the acknowledgements
        }
    }
    link.reset();
    ::close(master);

    bench::latencyCounters(state, std::move(latencies));
    setDebugSink(nullptr);
}
BENCHMARK(BM_CallFrameToWindow)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
