#pragma once

// What the benchmark programs share besides the serial line (LinePeer.h):
// their main function, the window thread's longest stall and the summary of
// a set of latencies. Header-only.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace bench {

// The whole main function of a benchmark program: the Qt application of type
// `App` (QCoreApplication, QGuiApplication or QApplication), then the
// benchmarks the command line chooses. Windows and pictures are drawn
// offscreen unless QT_QPA_PLATFORM names another platform.
template <typename App> int runBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The longest stall of the thread it is made on: a precise 1 ms timer and the
// longest time between two of its beats, that is the longest time the thread
// did not come back to its event loop. It beats while it lives, from when it
// is made.
class StallWatch
{
public:
    StallWatch()
    {
        m_clock.start();
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last != 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_beat.start(1);
    }

    void stop() { m_beat.stop(); }
    qint64 longestNs() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The counters median_ms, p99_ms and max_ms of latencies in milliseconds
// (at least one).
inline void latencyCounters(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
}

} // namespace bench
