// The call-button and timetable pages: saving 1,000 buttons of which 500
// changed and 300 were deleted (goal 100 ms), filling the page with 1,000
// buttons (goal 100 ms), saving 500 timetable entries (goal 50 ms).
#include "BenchSupport.h"
#include "CallerSetDlg.h"
#include "CallerStore.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "OndutySetDlg.h"
#include "OndutyStore.h"
#include "Schema.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Sets both the seeded rows and how the save splits them: addresses 1 to 700 are kept (1 to 500
// renamed), and 701 to 1000 are left out of the saved list.
constexpr int Buttons = 1000;

struct Installation
{
    Installation()
    {
        {
            auto db =
                Database::create(dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826"));
            Schema::create(*db);
        }
        QString error;
        // A failed start keeps its message in problem, which every benchmark passes to
        // SkipWithError.
        ok = data.start(dir.path(), &error);
        if (!ok)
            problem = error;
    }

    // 1,000 placed buttons in the table and the list.
    void resetButtons()
    {
        // Deletes and reinserts in one transaction, so each run starts from the same 1,000 rows. x
        // and y both take the address, so button 7 sits at (7, 7). The lists are reloaded after
        // the commit so that findCaller sees the fresh rows.
        Transaction transaction(*data.db);
        data.db->exec(QStringLiteral("DELETE FROM TB_Caller"));
        Statement insert = data.db->prepare(QStringLiteral(
            "INSERT INTO TB_Caller (Addr, SName, WarningTone, LayerID, x, y) VALUES (?1, ?2, 3, 1, ?1, ?1)"));
        for (int addr = 1; addr <= Buttons; ++addr) {
            // The one prepared statement is reset before each new binding.
            insert.reset();
            insert.bind(1, addr).bind(2, QStringLiteral("Table %1").arg(addr)).run();
        }
        transaction.commit();
        data.lists.loadCallers(*data.db);
    }

    // These are declared below the constructor but are still built in this order, dir first, so
    // data.start sees an existing folder.
    QTemporaryDir dir;
    DataContext data;
    bool ok = false;
    QString problem;
};

void BM_SaveCallButtons500Changed300Deleted(benchmark::State& state)
{
    Installation site;
    if (!site.ok) {
        state.SkipWithError(qPrintable(site.problem));
        return;
    }
    for (auto _ : state) {
        // Reseeding and building the list are not timed; only the save below is measured.
        state.PauseTiming();
        site.resetButtons();
        std::vector<CallerDefinition> rows;
        for (int addr = 1; addr <= Buttons - 300; ++addr) {
            // findCaller is dereferenced directly, since resetButtons has just loaded every
            // address from 1 to 1000.
            CallerDefinition row =
                CallerDefinition::of(*site.data.lists.findCaller(static_cast<quint16>(addr)));
            if (addr <= 500)
                row.SName = QStringLiteral("Renamed %1").arg(addr);
            rows.push_back(row);
        }
        state.ResumeTiming();
        QString error;
        if (!CallerStore(*site.data.db).save(rows, site.data.lists, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_SaveCallButtons500Changed300Deleted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_FillCallButtonPage(benchmark::State& state)
{
    Installation site;
    if (!site.ok) {
        state.SkipWithError(qPrintable(site.problem));
        return;
    }
    // Seeded once, so every timed load reads the same 1,000 buttons.
    site.resetButtons();
    DeviceLink link(site.data.settings, QStringLiteral("CP1252"));
    CCallerSetDlg page(site.data, link);
    page.resize(1000, 600);
    page.show();
    for (auto _ : state) {
        page.load();
        QApplication::processEvents(); // drawn once
    }
}
BENCHMARK(BM_FillCallButtonPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_SaveTimetable500Entries(benchmark::State& state)
{
    Installation site;
    if (!site.ok) {
        state.SkipWithError(qPrintable(site.problem));
        return;
    }
    COndutySetDlg page(site.data);
    page.load();
    for (int i = 0; i < 500; ++i) {
        ONDUTY_ITEM entry;
        entry.UName = QStringLiteral("Staff %1").arg(i % 40);
        entry.LayerID = 1 + i % 12;
        // Starts step by ten minutes and wrap at one day, so some entries end past midnight: i =
        // 143 gives Staff 23, layer 12, start 85800 and end 6600.
        entry.STime = (i * 600) % 86400;
        entry.ETime = (i * 600 + 7200) % 86400;
        page.addEntry(entry);
    }
    for (auto _ : state) {
        // The same 500 entries are saved on every pass, each time marked modified first.
        page.setModified(true);
        QString error;
        if (!page.save(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_SaveTimetable500Entries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
