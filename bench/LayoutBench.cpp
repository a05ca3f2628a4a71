// Layout editing at scale: OK with 1,000 layers, the Layer folder clean-up
// with 1,000 files, the icon page opening with 200 icons, and dragging an
// icon at 60 moves a second on an edit-mode plan.
#include "BenchSupport.h"
#include "DataContext.h"
#include "LayerPanel.h"
#include "LayoutSetDlg.h"
#include "LayoutStore.h"
#include "MyTreeCtrl.h"
#include "Picture.h"
#include "ResourceSetDlg.h"
#include "Schema.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

namespace {

const QString Key = QStringLiteral("80264708826");

// An installation folder with a database of `layers` layers in a tree four
// deep, 200 call buttons placed on them and `icons` icons.
struct Installation
{
    QTemporaryDir dir;
    // Built from a database and folder that the constructor creates first, so each benchmark gets
    // an installation of its own that is removed with the temporary folder.
    DataContext data;

    Installation(int layers, int icons)
    {
        {
            auto db = Database::create(dir.filePath(QStringLiteral("Varnick.db")), Key);
            Schema::create(*db);
            Transaction transaction(*db);
            Statement layer = db->prepare(QStringLiteral(
                "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h)"
                " VALUES (?1, ?2, ?3, ?4, ?5, 1, 100, 100, 32, 32)"));
            // Ids 1–10 are roots, 11–100 sit under 1–10, 101–400 under 11–100, and the rest under
            // 101–400; for example, id 437 is level 4 with parent 101 + 437 % 300 = 238.
            for (int id = 1; id <= layers; ++id) {
                const int level = id <= 10 ? 1 : id <= 100 ? 2 : id <= 400 ? 3 : 4;
                const int parent = level == 1   ? 0
                                   : level == 2 ? 1 + id % 10
                                   : level == 3 ? 11 + id % 90
                                                : 101 + id % 300;
                layer.reset();
                layer.bind(1, id)
                    .bind(2, QStringLiteral("Area %1").arg(id))
                    .bind(3, QStringLiteral("%1.png").arg(id))
                    .bind(4, level)
                    .bind(5, parent)
                    .run();
            }
            Statement caller =
                db->prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID, ResID, x, y, w, h) "
                                           "VALUES (?1, ?2, ?3, 1, 50, 50, 32, 32)"));
            // Buttons are spread over layers as 1 + addr % layers, so with 3 layers addresses 1, 2
            // and 3 land on layers 2, 3 and 1; with no layers they get layer 0.
            for (int addr = 1; addr <= 200; ++addr) {
                caller.reset();
                caller.bind(1, addr)
                    .bind(2, QStringLiteral("T%1").arg(addr))
                    .bind(3, layers > 0 ? 1 + addr % layers : 0)
                    .run();
            }
            QImage picture(48, 48, QImage::Format_ARGB32);
            picture.fill(QColor(30, 90, 200, 180));
            // Encoded once; every icon row stores the same bytes.
            const QByteArray png = encodePng(picture);
            Statement icon = db->prepare(QStringLiteral(
                "INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES (?1, 48, 48, ?2)"));
            for (int i = 0; i < icons; ++i) {
                icon.reset();
                icon.bind(1, QStringLiteral("Icon %1").arg(i)).bind(2, png).run();
            }
            // Inserts are done in a single transaction, and the inner scope releases this
            // connection before data.start opens the folder.
            transaction.commit();
        }
        QString error;
        if (!data.start(dir.path(), &error))
            qFatal("%s", qPrintable(error));
        // The Layer folder is made even when empty, since the clean-up and drag benchmarks write
        // pictures into it.
        QDir().mkpath(data.folder.layerDir);
    }
};

void BM_OkWith1000Layers(benchmark::State& state)
{
    Installation site(1000, 1);
    CLayoutSetDlg dialog(site.data);
    // Every button moved, so every placement is written too.
    for (const auto& button : site.data.lists.callers())
        button->editCopy->x += 1;
    for (auto _ : state) {
        // Shifting y again in each pass means every save has all 200 placements to write, not just
        // the first one.
        for (const auto& button : site.data.lists.callers())
            button->editCopy->y += 1;
        if (!dialog.save())
            state.SkipWithError("save refused");
    }
    state.counters["layers"] = static_cast<double>(dialog.layerRows().size());
    state.counters["placements"] = static_cast<double>(site.data.lists.callers().size());
}
BENCHMARK(BM_OkWith1000Layers)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CleanUp1000Files(benchmark::State& state)
{
    Installation site(500, 0);
    // Layers 1–500 name 1.png to 500.png, so files 501.png to 1000.png have no layer and are the
    // ones the clean-up may remove.
    const QDir folder(site.data.folder.layerDir);
    // 500 stored pictures, 500 that no layer names.
    const auto makeFiles = [&folder] {
        for (int i = 1; i <= 1000; ++i) {
            QFile file(folder.filePath(QStringLiteral("%1.png").arg(i)));
            // Only missing files are made, so each pass restores what the previous clean-up
            // removed and leaves the rest alone.
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.write("png");
        }
    };
    LayoutStore store(*site.data.db, site.data.folder.layerDir);
    int removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        makeFiles();
        state.ResumeTiming();
        removed = store.cleanLayerFolder();
    }
    state.counters["files"] = 1000;
    // Holds the count from the last pass only.
    state.counters["removed"] = removed;
}
BENCHMARK(BM_CleanUp1000Files)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_IconPageOpens200(benchmark::State& state)
{
    // No layers, so the 200 buttons all carry layer 0; only the icon count matters here.
    Installation site(0, 200);
    for (auto _ : state) {
        CResourceSetDlg page(site.data);
        page.resize(800, 600);
        page.load();
        page.show();
        // Events are processed and the page is grabbed so the timing includes an actual paint of
        // the rows, not just loading them.
        QApplication::processEvents();
        page.grab();
        benchmark::DoNotOptimize(page.rows().count());
    }
    state.counters["icons"] = 200;
}
BENCHMARK(BM_IconPageOpens200)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DragAt60MovesASecond(benchmark::State& state)
{
    Installation site(3, 1);
    QImage plan(3000, 2000, QImage::Format_RGB32);
    plan.fill(Qt::lightGray);
    // Named 1.png so it is the picture of layer 1, which the tree selection below shows.
    plan.save(QDir(site.data.folder.layerDir).filePath(QStringLiteral("1.png")));
    CLayoutSetDlg dialog(site.data);
    dialog.resize(1230, 680);
    dialog.show();
    CLayerPanel* panel = dialog.panel();
    panel->setGeometry(275, 40, 1200, 800);
    for (QTreeWidgetItemIterator it(dialog.tree()); *it; ++it) {
        if (CLayerPanel::layerOf(*it)->ID == 1)
            dialog.tree()->setCurrentItem(*it);
    }
    QApplication::processEvents();
    const PLAN_ENTITY* target = nullptr;
    // The last visible entity is taken; hidden ones cannot be hit by the mouse.
    for (const PLAN_ENTITY& entity : panel->entities()) {
        if (entity.visible)
            target = &entity;
    }
    if (!target) {
        state.SkipWithError("no icon on the plan");
        return;
    }
    QPoint at = target->rect.center();
    // Hover comes before the press so the panel knows which icon is under the cursor when the drag
    // starts.
    panel->hoverAt(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    // The render count is noted after the press so the counter covers only the moves.
    const int renders = panel->fullRenders();
    int step = 0;
    for (auto _ : state) {
        // One move of a 60 Hz mouse and the repaint it asks for.
        at += QPoint((step++ / 50) % 2 == 0 ? 3 : -3, 0);
        QMouseEvent move(QEvent::MouseMove, at, panel->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(panel, &move);
        panel->repaint();
    }
    state.counters["full_renders"] = panel->fullRenders() - renders;
    QMouseEvent release(QEvent::MouseButtonRelease, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The release ends the drag begun by the press.
    QApplication::sendEvent(panel, &release);
}
BENCHMARK(BM_DragAt60MovesASecond)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application is built, so the windows need no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
