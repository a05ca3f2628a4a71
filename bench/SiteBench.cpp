// Calls shared by the stations of a site database, on the PostgreSQL server
// that VARNICK_TEST_PG names (scripts/pg-cluster start DIR; source DIR/env),
// each run in a schema of its own.
//
// Shown elsewhere: from a press handed to one station's board (the moment its
// receiver's press is acknowledged) to the call on another station's board:
// the first station writes it to the site and the server tells the second,
// which reads the open calls and shows it. Both stations run on this thread,
// each with its own connections, as two consoles would. Goals: median at
// most 50 ms, p99 at most 250 ms.
//
// Stations: 10 stations, two of them with a receiver, with `open` calls open
// on the site (10, or 200 for a very busy floor): what one station's window
// thread spends on each word from the server (reading the open calls and
// bringing its board in line), which at 20 presses and cancels a second it
// does up to 40 times a second. Goal: at most 50 ms.
#include "CallPress.h"
#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DutyTimetable.h"
#include "ReferenceLists.h"
#include "Schema.h"
#include "SiteStation.h"
#include "Statement.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Site
{
    Site()
    {
        connection = newTestSchema();
        QString error;
        auto db = Database::open(DatabaseAddress::server(connection, folder.path()), &error);
        if (!db)
            throw DbError(DbError::CantOpen, error);
        Schema::create(*db);
        Transaction transaction(*db);
        Statement insert = db->prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (?1, ?2)"));
        for (int addr = 1; addr <= 400; ++addr) {
            insert.reset();
            insert.bind(1, addr).bind(2, QStringLiteral("Table %1").arg(addr)).run();
        }
        transaction.commit();
        lists.loadCallers(*db);
        lists.loadServiceTypes(*db);
        duty.reload(*db);
        SetCommonConfigDefaults(config);
        config.Warning1.Threshold = 3600;
        config.Warning2.Threshold = 7200;
        config.FinalThreshold = 10800;
    }
    ~Site() { lists.freeAll(); }
    // A station's own folder (its calls journal).
    QString stationFolder(int number) const
    {
        const QString path = folder.filePath(QStringLiteral("station-%1").arg(number));
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir folder;
    QString connection;
    COMMON_CONFIG config;
    ReferenceLists lists;
    DutyTimetable duty;
};

std::unique_ptr<Database> openSite(const QString& connection, const QString& folder)
{
    QString error;
    std::unique_ptr<Database> db = Database::open(DatabaseAddress::server(connection, folder), &error);
    if (!db)
        throw DbError(DbError::CantOpen, error);
    return db;
}

struct Station : SiteStation<Database>
{
    Station(Site& site, int number)
        : SiteStation(openSite(site.connection, site.stationFolder(number)), site.stationFolder(number),
                      site.config, site.lists, site.duty, Clock::system(),
                      QStringLiteral("station %1").arg(number))
    {
    }
};

void waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_ShownAtAnotherStation(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    Site site;
    Station a(site, 1);
    Station b(site, 2);
    waitFor([&] { return a.listener->isListening() && b.listener->isListening(); });
    std::vector<double> samples;
    quint16 addr = 0;
    for (auto _ : state) {
        addr = static_cast<quint16>(addr % 400 + 1);
        const int before = b.board->openCalls();
        QElapsedTimer timer;
        timer.start();
        a.board->handleCallEvent(press(addr, 11, 36000));
        waitFor([&] { return b.board->openCalls() > before; });
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        // Closed again, so the site holds a few calls at a time.
        a.board->handleCallEvent(press(addr, 10, 36001));
        waitFor([&] { return b.board->openCalls() == before; });
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    setDebugSink(nullptr);
}
BENCHMARK(BM_ShownAtAnotherStation)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StationsUnderRush(benchmark::State& state)
{
    setDebugSink([](const QString&) {});
    const int open = static_cast<int>(state.range(0));
    Site site;
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 1; i <= 10; ++i)
        stations.push_back(std::make_unique<Station>(site, i));
    waitFor([&] {
        return std::all_of(stations.begin(), stations.end(),
                           [](const auto& station) { return station->listener->isListening(); });
    });
    // The calls open on the site meanwhile, heard by the first two stations.
    for (int i = 0; i < open; ++i)
        stations[static_cast<size_t>(i % 2)]->board->handleCallEvent(
            press(static_cast<quint16>(i + 1), 11, 36000));
    waitFor([&] { return stations.back()->board->openCalls() == open; }, 30000);

    // Each station's share of a word from the server: what its thread does
    // when told.
    std::vector<double> stalls;
    quint16 addr = static_cast<quint16>(open + 1);
    for (auto _ : state) {
        state.PauseTiming();
        stations[0]->board->handleCallEvent(press(addr, 11, 36000));
        waitFor([&] { return stations.back()->board->openCalls() == open + 1; });
        state.ResumeTiming();
        for (size_t i = 2; i < stations.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            stations[i]->calls->refresh();
            stalls.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        state.PauseTiming();
        stations[1]->board->handleCallEvent(press(addr, 10, 36001));
        waitFor([&] { return stations.back()->board->openCalls() == open; });
        addr = static_cast<quint16>(addr >= 400 ? open + 1 : addr + 1);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(stalls, 0.5);
    state.counters["max_ms"] = *std::max_element(stalls.begin(), stalls.end());
    setDebugSink(nullptr);
}
BENCHMARK(BM_StationsUnderRush)->Arg(10)->Arg(200)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
