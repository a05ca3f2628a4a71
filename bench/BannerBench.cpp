// The LED banner page at its largest: Apply writing 255 messages in one
// transaction, and the page loading them. Apply should answer at once, well
// under the 100 ms an operator notices.
#include "BenchSupport.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "LedMessageSetDlg.h"
#include "LedMessageStore.h"
#include "Schema.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds LedMessageStore::MaxMessages messages whose fields cycle independently: for i = 9 it
// gives DisplayMode 1, IntervalTime 10, Color 2 and Content "Msg 9". IntervalTime runs from 1 to
// 32 and is never 0.
std::vector<LED_MESSAGE_ITEM> fullBanner()
{
    std::vector<LED_MESSAGE_ITEM> messages;
    for (int i = 0; i < LedMessageStore::MaxMessages; ++i) {
        LED_MESSAGE_ITEM message;
        message.DisplayMode = static_cast<quint8>(i % 8);
        message.IntervalTime = static_cast<quint8>(1 + i % 32);
        message.Color = static_cast<quint8>(i % 7);
        message.Content = QStringLiteral("Msg %1").arg(i);
        messages.push_back(message);
    }
    return messages;
}

// Members are built in declaration order, so the temporary folder exists before DataContext and is
// removed only after it.
struct Installation
{
    QTemporaryDir dir;
    DataContext data;
    bool started = false;

    Installation()
    {
        {
            // The database handle lives only in this block, so it is closed, with the schema
            // written, before start opens the same folder.
            auto db =
                Database::create(dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826"));
            Schema::create(*db);
        }
        started = data.start(dir.path());
    }
};

void BM_SaveFullBanner(benchmark::State& state)
{
    Installation site;
    if (!site.started) {
        state.SkipWithError("no database");
        return;
    }
    const std::vector<LED_MESSAGE_ITEM> messages = fullBanner();
    // The store is made once, and each timed pass hands it the same full list.
    LedMessageStore store(*site.data.db);
    for (auto _ : state) {
        if (!store.replaceAll(messages))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveFullBanner)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_LoadFullBannerPage(benchmark::State& state)
{
    Installation site;
    // The full banner is written once before the page exists, so every load reads all the
    // messages.
    if (!site.started || !LedMessageStore(*site.data.db).replaceAll(fullBanner())) {
        state.SkipWithError("no database");
        return;
    }
    DeviceLink link(site.data.settings, QStringLiteral("CP1252"));
    CLedMessageSetDlg page(site.data, link);
    page.resize(900, 600);
    // The page is shown so that processEvents in the loop also paints it, and that painting counts
    // toward each load.
    page.show();
    for (auto _ : state) {
        page.load();
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.rows().count());
    }
}
BENCHMARK(BM_LoadFullBannerPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
