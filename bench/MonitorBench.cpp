// The live monitor under load: 1,000 open calls from 300 buttons. One
// escalation tick with the display and report views refreshed, and the
// opening of one call with its duty lookup against 500 timetable entries.
#include "BlockViewDlg.h"
#include "CallMonitor.h"
#include "CommonConfig.h"
#include "Database.h"
#include "ReferenceLists.h"
#include "ReportViewDlg.h"
#include "Schema.h"
#include "TestClock.h"
#include "TestViews.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The shared recording views, with the report and display rows going to the
// real widgets.
struct WidgetViews : TestViews
{
    CBlockViewDlg* display = nullptr;
    CReportViewDlg* report = nullptr;
    void addReportRow(CALL_ITEM* call) override { report->AddRow(call); }
    void removeReportRow(CALL_ITEM* call) override { report->RemoveRow(call); }
    void refreshReport() override { report->Refresh(); }
    void refreshDisplay() override { display->Refresh(false); }
};

struct Floor
{
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    COMMON_CONFIG config;
    ReferenceLists lists;
    TestClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0)), 10'000'000};
    WidgetViews views;
    std::unique_ptr<CallMonitor> monitor;
    std::unique_ptr<CBlockViewDlg> display;
    std::unique_ptr<CReportViewDlg> report;

    Floor()
    {
        db = Database::create(dir.filePath(QStringLiteral("bench.db")), QStringLiteral("bench"));
        Schema::create(*db);
        Transaction t(*db);
        Statement caller =
            db->prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (?1, ?2, ?3)"));
        for (int addr = 1; addr <= 300; ++addr) {
            caller.reset();
            caller.bind(1, addr).bind(2, QStringLiteral("Table %1").arg(addr)).bind(3, addr % 10).run();
        }
        Statement duty = db->prepare(QStringLiteral(
            "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES (?1, ?2, ?3, ?4, ?5)"));
        for (int i = 0; i < 500; ++i) {
            duty.reset();
            duty.bind(1, QStringLiteral("Staff %1").arg(i))
                .bind(2, i % 10)
                .bind(3, i % 3 ? i % 300 + 1 : 65535);
            duty.bind(4, (i * 3607) % 86400).bind(5, (i * 3607 + 14400) % 86400).run();
        }
        t.commit();
        lists.loadCallers(*db);
        SetCommonConfigDefaults(config);
        config.Warning1.Threshold = 60;
        config.Warning2.Threshold = 120;
        config.FinalThreshold = 100000;
        config.DisplayRows = 8;
        config.DisplayColumns = 8;
        monitor = std::make_unique<CallMonitor>(*db, config, lists, views, clock);
        display = std::make_unique<CBlockViewDlg>(monitor->calls(), config, lists);
        report = std::make_unique<CReportViewDlg>(config, lists);
        display->resize(1600, 900);
        report->resize(1600, 900);
        display->show();
        report->show();
        views.display = display.get();
        views.report = report.get();
    }

    void open(int count)
    {
        for (int i = 0; i < count; ++i) {
            CALL_EVENT e;
            e.Addr = static_cast<quint16>(i % 300 + 1);
            e.KeyCode = static_cast<quint8>(i % 9);
            e.Time = static_cast<quint32>((i * 37) % 86400);
            e.Date = 20261216;
            monitor->handleCallEvent(e);
            clock.advance(97);
        }
    }
};

void BM_TickWithThousandCalls(benchmark::State& state)
{
    Floor floor;
    floor.open(1000);
    for (auto _ : state) {
        floor.clock.advance(900);
        floor.monitor->tick();
        QCoreApplication::processEvents();
    }
    state.counters["open_calls"] = static_cast<double>(floor.monitor->calls().size());
}
BENCHMARK(BM_TickWithThousandCalls)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_OpenOneCall(benchmark::State& state)
{
    Floor floor;
    floor.open(1000);
    int i = 0;
    for (auto _ : state) {
        CALL_EVENT e;
        e.Addr = static_cast<quint16>(i % 300 + 1);
        e.KeyCode = 11;
        e.Time = static_cast<quint32>((i * 7919) % 86400);
        e.Date = 20261216;
        floor.monitor->handleCallEvent(e);
        ++i;
        state.PauseTiming();
        // Keep the list at about 1,000 calls.
        CALL_EVENT cancel = e;
        cancel.KeyCode = 10;
        if (i % 4 == 0)
            floor.monitor->handleCallEvent(cancel);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOneCall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
