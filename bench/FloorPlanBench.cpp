// The layout view's floor-plan panel at its largest: a 1200 x 800 panel on an
// 8000 x 6000 plan with 500 icons, 200 of them blinking calls, offscreen.
// Goals: a full render at most 25 ms; a blink tick at most 5 ms; a hover at
// most 2 ms and never a full render; one zoom notch at most 60 ms; a call
// switching between two large floors already seen at most 50 ms; in memory
// the two kept plans and a few panel-sized buffers, never a second copy of a
// plan.
#include "CommonConfig.h"
#include "LayerPanel.h"
#include "LayerTree.h"
#include "MyTreeCtrl.h"
#include "ReferenceLists.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kIcons = 500;
constexpr int kCalls = 200;

// Reads the resident page count, the second field of /proc/self/statm, and converts it using
// 4096-byte pages, so 25,600 pages give 100 MB. An unreadable file or a line with fewer than two
// fields gives 0.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0.0;
}

// A plan drawn as rooms, tables and walls, so that it is no uniform colour.
QImage plan(QColor floor)
{
    // At 4 bytes a pixel, one plan takes 192,000,000 bytes, about 183 MB.
    QImage image(8000, 6000, QImage::Format_RGB32);
    image.fill(floor);
    QPainter p(&image);
    p.setPen(QPen(QColor(70, 70, 70), 12));
    // Walls run every 1000 pixels across and every 1500 down, giving 8 vertical and 4 horizontal
    // lines.
    for (int x = 0; x < 8000; x += 1000)
        p.drawLine(x, 0, x, 6000);
    for (int y = 0; y < 6000; y += 1500)
        p.drawLine(0, y, 8000, y);
    p.setPen(QPen(QColor(120, 100, 80), 3));
    p.setBrush(QColor(190, 160, 120));
    // Tables form 23 columns by 20 rows, 460 circles of radius 70.
    for (int y = 150; y < 6000; y += 300)
        for (int x = 150; x < 8000; x += 350)
            p.drawEllipse(QPoint(x, y), 70, 70);
    return image;
}

// Built once on first use and shared by every benchmark, so the panel keeps its state from one
// benchmark to the next. Four of the five benchmarks first select floor A.
struct Site
{
    QTemporaryDir dir;
    LayerNode root;
    CMyTreeCtrl tree;
    ReferenceLists lists;
    COMMON_CONFIG config;
    // Tree items whose data is the address of a LAYER_ITEM inside root, so root must stay in place
    // while the panel uses them.
    QTreeWidgetItem* floorA = nullptr;
    QTreeWidgetItem* floorB = nullptr;
    std::unique_ptr<CLayerPanel> panel;
    // The growth in resident memory across the three floor selections in the constructor.
    double picturesMb = 0;

    Site()
    {
        SetCommonConfigDefaults(config);
        config.NoAnswerBackColor = 0x0000FF;
        const QString layerDir = dir.path() + QStringLiteral("/");
        plan(QColor(236, 226, 208)).save(layerDir + QStringLiteral("a.png"), "PNG");
        plan(QColor(214, 232, 210)).save(layerDir + QStringLiteral("b.png"), "PNG");

        LAYER_ITEM a;
        a.ID = 1;
        a.LayerName = QStringLiteral("Ground floor");
        a.FileName = QStringLiteral("a.png");
        // Copied from a, so the two layers differ only in ID, name and file.
        LAYER_ITEM b = a;
        b.ID = 2;
        b.LayerName = QStringLiteral("First floor");
        b.FileName = QStringLiteral("b.png");
        root.addChild(a, a.LayerName);
        root.addChild(b, b.LayerName);
        auto* rootItem = new QTreeWidgetItem(&tree);
        CMyTreeCtrl::setItemData(rootItem, reinterpret_cast<quintptr>(&root.item));
        floorA = new QTreeWidgetItem(rootItem);
        CMyTreeCtrl::setItemData(floorA, reinterpret_cast<quintptr>(&root.children[0]->item));
        floorB = new QTreeWidgetItem(rootItem);
        CMyTreeCtrl::setItemData(floorB, reinterpret_cast<quintptr>(&root.children[1]->item));

        // One 32 x 32 blue disc, which every button refers to through ResID 1.
        auto icon = std::make_unique<RESOURCE_ITEM>();
        icon->ID = 1;
        icon->image = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
        icon->image.fill(Qt::transparent);
        QPainter p(&icon->image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 120, 220));
        p.drawEllipse(3, 3, 26, 26);
        p.end();
        lists.resources().push_back(std::move(icon));

        // 500 buttons on each floor, 200 of the ground floor's calling.
        for (int i = 0; i < 2 * kIcons; ++i) {
            auto button = std::make_unique<CALLER_ITEM>();
            button->Addr = static_cast<quint16>(i + 1);
            button->SName = QStringLiteral("Table %1").arg(i + 1);
            // Buttons 1 to 500 go on layer 1, and 501 to 1000 on layer 2.
            button->LayerID = i < kIcons ? 1 : 2;
            button->ResID = 1;
            const int n = i % kIcons;
            // A 25-column grid with 20 rows for 500 buttons: n = 137 lands at (3870, 1600) and n =
            // 499 at (7590, 5660), both inside the plan.
            button->x = 150 + (n % 25) * 310;
            button->y = 150 + (n / 25) * 290;
            button->w = button->h = 32;
            lists.callers().push_back(std::move(button));
        }

        panel = std::make_unique<CLayerPanel>(&tree, 3, CLayerPanel::ViewMode, config, lists, layerDir);
        // Call states go to addresses 1 to 200, all on floor A. The stage cycles 5, 4, 3, 1, so 50
        // buttons take each stage.
        for (int i = 0; i < kCalls; ++i) {
            ButtonState live;
            live.stage = i % 4 == 0 ? 5 : i % 4 == 1 ? 4 : i % 4 == 2 ? 3 : 1;
            live.openCalls = 1;
            live.callDate = 20261216;
            live.callTime = 12 * 3600;
            panel->setButtonState(static_cast<quint16>(i + 1), live);
        }
        panel->resize(1200, 800);
        panel->show();
        const double before = residentMb();
        // Selecting A, B, then A again loads both plans and ends on A. The memory difference
        // measured around these calls is reported later by BM_SwitchFloors.
        panel->SetLayer(floorA);
        panel->SetLayer(floorB);
        panel->SetLayer(floorA);
        QApplication::processEvents();
        picturesMb = residentMb() - before;
    }

    // A function-local static that main can reach, so main resets it before the application ends.
    static std::unique_ptr<Site>& held()
    {
        static std::unique_ptr<Site> site;
        return site;
    }
    static Site& instance()
    {
        // Created lazily inside a benchmark, so the QApplication made in main already exists.
        if (!held())
            held() = std::make_unique<Site>();
        return *held();
    }
};

// Runs posted events, including queued paints, so each timed pass includes the drawing.
void settle()
{
    QApplication::processEvents();
}

void BM_FullRender(benchmark::State& state)
{
    Site& site = Site::instance();
    site.panel->SetLayer(site.floorA);
    settle();
    for (auto _ : state) {
        // repaint paints at once rather than queueing, so the full redraw falls inside the pass.
        site.panel->renderAll();
        site.panel->repaint();
    }
    state.counters["icons"] = static_cast<double>(site.panel->entities().size());
}
BENCHMARK(BM_FullRender)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BlinkTick(benchmark::State& state)
{
    Site& site = Site::instance();
    site.panel->SetLayer(site.floorA);
    settle();
    // full_renders reports the renders done during the ticks, as a difference from this starting
    // value.
    const int renders = site.panel->fullRenders();
    for (auto _ : state) {
        site.panel->BlinkToggle();
        settle();
    }
    state.counters["full_renders"] = site.panel->fullRenders() - renders;
}
BENCHMARK(BM_BlinkTick)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Hover(benchmark::State& state)
{
    Site& site = Site::instance();
    site.panel->SetLayer(site.floorA);
    site.panel->resize(1200, 800);
    settle();
    const std::vector<PLAN_ENTITY>& entities = site.panel->entities();
    QPoint points[2];
    int found = 0;
    // Takes the centres of the first two visible icons; moves alternate between them so that each
    // move lands on a different icon. With fewer than two visible icons, the remaining points stay
    // at (0, 0).
    for (const PLAN_ENTITY& e : entities) {
        if (e.visible && found < 2)
            points[found++] = e.rect.center();
    }
    const int renders = site.panel->fullRenders();
    int i = 0;
    for (auto _ : state) {
        const QPoint at = points[i++ % 2];
        QMouseEvent move(QEvent::MouseMove, at, site.panel->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(site.panel.get(), &move);
        settle();
    }
    state.counters["full_renders"] = site.panel->fullRenders() - renders;
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ZoomNotch(benchmark::State& state)
{
    Site& site = Site::instance();
    site.panel->SetLayer(site.floorA);
    settle();
    // In and out by one notch in turn, from the fitted view and from zoom 3.
    int i = 0;
    for (auto _ : state) {
        const QPoint at(600, 400);
        // 120 is one wheel notch in Qt's angle units, and alternating signs zooms in and then back
        // out.
        const int delta = i++ % 2 == 0 ? 120 : -120;
        QWheelEvent wheel(at, site.panel->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(site.panel.get(), &wheel);
        settle();
    }
    // scale reports the zoom left after the last notch.
    state.counters["scale"] = site.panel->planGeometry().scale();
}
BENCHMARK(BM_ZoomNotch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SwitchFloors(benchmark::State& state)
{
    Site& site = Site::instance();
    // Decodes and resident growth are measured from here, and both plans were already loaded in
    // the constructor.
    const int decodes = site.panel->pictures().decodes();
    const double before = residentMb();
    int i = 0;
    for (auto _ : state) {
        site.panel->SetLayer(i++ % 2 == 0 ? site.floorB : site.floorA);
        settle();
    }
    state.counters["decodes"] = site.panel->pictures().decodes() - decodes;
    state.counters["rss_growth_mb"] = residentMb() - before;
    state.counters["two_plans_rss_mb"] = site.picturesMb;
    state.counters["plan_mb"] = static_cast<double>(site.panel->picture().sizeInBytes()) / (1024.0 * 1024.0);
    // Counts two buffers the size of the back buffer.
    state.counters["panel_buffers_mb"] =
        2.0 * static_cast<double>(site.panel->backBuffer().sizeInBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SwitchFloors)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    // Set unconditionally, unlike runBenchmarks, so an outer QT_QPA_PLATFORM is overridden.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Called after the application exists and before any plan is loaded, since Site is created
    // only inside the benchmarks.
    PlanPictures::raiseAllocationLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The panel goes before the application.
    Site::held().reset();
    return 0;
}
