// The settings window: opening it on the information page (the port list
// probed included), and the time one password hash takes (a reset of many
// accounts costs that much per account).
#include "BenchSupport.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "NoSettingsEffects.h"
#include "PasswordHash.h"
#include "Schema.h"
#include "SettingDlg.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_OpenSettingsOnTheInformationPage(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        auto db = Database::create(dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826"));
        Schema::create(*db);
    }
    DataContext data;
    QString error;
    if (!data.start(dir.path(), &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    NoSettingsEffects effects;
    DeviceLink link(data.settings, QStringLiteral("CP1252"));
    for (auto _ : state) {
        CSettingDlg window(data, effects, link);
        window.resize(1024, 768);
        window.start();
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.currentPage());
    }
}
BENCHMARK(BM_OpenSettingsOnTheInformationPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_HashOnePassword(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PasswordHash::hash(QStringLiteral("870870")));
}
BENCHMARK(BM_HashOnePassword)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
