// The main window during a rush: the real window, call board, calls journal
// (on the machine's disk: $VARNICK_BENCH_DIR, else the current folder) and
// serial link on a pseudo-terminal, with 1,000 calls already open on 300
// buttons, while a peer sends a press or cancel every 50 ms for 20 seconds.
// A 1 ms timer on the window's thread measures its longest stall: the
// longest time the thread did not come back to its event loop. The window
// is shown offscreen at full HD.
// Goal: the longest stall at most 50 ms.
#include "BenchSupport.h"
#include "CallBoard.h"
#include "CallJournal.h"
#include "DataContext.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "LinePeer.h"
#include "Schema.h"
#include "TableButtons.h"
#include "VarnickDlg.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

void BM_WindowDuringRush(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    const QString base = qEnvironmentVariableIsSet("VARNICK_BENCH_DIR")
                             ? qEnvironmentVariable("VARNICK_BENCH_DIR")
                             : QDir::currentPath();
    const QString folder = base + QStringLiteral("/varnick-bench-rush");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        auto db = Database::create(folder + QStringLiteral("/Varnick.db"), QStringLiteral("80264708826"));
        Schema::create(*db);
        Transaction t(*db);
        bench::addTableButtons(*db);
        t.commit();
    }
    QString peer;
    const int master = bench::openLinePeer(&peer);

    qint64 longest = 0;
    int handled = 0;
    for (auto _ : state) {
        DataContext data;
        if (!data.start(folder)) {
            state.SkipWithError("the installation did not open");
            return;
        }
        data.config.Warning1.Threshold = 5;
        data.config.Warning2.Threshold = 10;
        data.config.FinalThreshold = 100000;
        data.settings.serialPortOverrides[1] = peer;
        LanguageManager language(data.folder.languageDir);
        CallJournal journal(data.folder.root);
        CallBoard board(*data.db, data.config, data.lists, data.duty, &journal);
        board.replay(journal.open());
        DeviceLink link(data.settings, data.settings.deviceCodepage);
        board.attach(link);
        for (int i = 0; i < 1000; ++i) {
            CALL_EVENT event;
            event.Addr = static_cast<quint16>(i % 300 + 1);
            event.KeyCode = 11;
            event.Time = static_cast<quint32>(36000 + i);
            event.Date = 20261216;
            board.handleCallEvent(event);
        }
        CVarnickDlg window(data, language, link, board, Clock::system());
        window.show();
        link.open(1);
        QCoreApplication::processEvents();

        std::atomic<bool> stop{false};
        std::thread sender(bench::rush, master, 400, std::chrono::milliseconds(50), std::cref(stop), nullptr);
        QObject::connect(&board, &CallBoard::callEvent, &window, [&handled] { ++handled; });
        bench::StallWatch stalls;
        QTimer::singleShot(20'500, &window, &CVarnickDlg::endRun);
        QCoreApplication::exec();
        stop = true;
        sender.join();
        link.close();
        longest = std::max(longest, stalls.longestNs());
    }
    ::close(master);
    QDir(folder).removeRecursively();
    state.counters["longest_stall_ms"] = static_cast<double>(longest) / 1e6;
    state.counters["events_handled"] = handled;
    setDebugSink(nullptr);
}
BENCHMARK(BM_WindowDuringRush)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
