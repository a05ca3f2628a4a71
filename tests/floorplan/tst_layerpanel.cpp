/*
 * Tests CLayerPanel in its view mode, where it shows one layer of a floor plan: the layer's
 * picture scaled and centred, an icon for each child layer and call button on it, and blinking
 * marks for buttons with open calls. Fixture builds the data the panel reads: a temporary folder
 * of PNG plans, a LayerNode tree mirrored into QTreeWidgetItems that point at each node's
 * LAYER_ITEM, icons and call buttons in ReferenceLists, and a map of live button states.
 * ShownPanel feeds those states in, links the tree's current item to SetLayer, and sizes and shows
 * the panel before giving it a layer, because a layer given earlier waits for the first resize.
 * The tests compare backBuffer, the panel's own render, with grab, which adds the hover highlight.
 * They use the counters fullRenders, backgroundBuilds and decodes to check that blink ticks,
 * hovering, zooming and layer switches redo only the work they need.
 */
#include "CallBoard.h"
#include "CommonConfig.h"
#include "DebugOutput.h"
#include "EntityToolTipDlg.h"
#include "LayerPanel.h"
#include "LayerTree.h"
#include "MyTreeCtrl.h"
#include "ReferenceLists.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QtTest>

namespace {

constexpr quint32 kRed = 0x0000FF;    // 0x00BBGGRR
// In that order, 0x00FFFF sets red and green, which the blink tests see as yellow.
constexpr quint32 kYellow = 0x00FFFF; // first warning

// The live state of a button with an open call in `stage`.
ButtonState calling(qint32 stage)
{
    // A stage above 0 with one open call makes the button blink. callTime counts seconds from
    // midnight, so 12 * 3600 is noon, just as tooltipRows shows 9 * 3600 + 5 * 60 + 7 as 09:05:07.
    ButtonState state;
    state.stage = stage;
    state.openCalls = 1;
    state.callDate = 20261216;
    state.callTime = 12 * 3600;
    state.callKey = 1;
    return state;
}

// The same button once its calls ended: the latest call event stays.
ButtonState ended(ButtonState state)
{
    // Only the stage and the open calls are cleared; the date, time and key stay for the tooltip,
    // as tooltipRows expects.
    state.stage = 0;
    state.openCalls = 0;
    return state;
}

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A folder of plan pictures, a tree of three layers, two icons and a few
// buttons, as the layout view hands them to its panel:
//   Floor Plan (0, no picture)
//     Hall (1, hall.png 400 x 300, grey; icon at (300,100))
//       Kitchen (3)
//     Garden (2, garden.png 400 x 300, green)
// Buttons 1 and 2 stand on the hall, button 3 on the garden.
struct Fixture
{
    // Declared before layerDir, whose initializer reads folder.path(), because members are built
    // in declaration order.
    QTemporaryDir folder;
    QString layerDir = folder.path() + QStringLiteral("/");
    LayerNode root;
    // Declared after root, so it is destroyed first, while the LAYER_ITEMs its items point at
    // still exist.
    CMyTreeCtrl tree;
    ReferenceLists lists;
    COMMON_CONFIG config;
    ButtonStates live; // the buttons' live states the panel starts with
    QTreeWidgetItem* rootItem = nullptr;
    QTreeWidgetItem* hallItem = nullptr;
    QTreeWidgetItem* gardenItem = nullptr;
    QTreeWidgetItem* kitchenItem = nullptr;

    Fixture()
    {
        // The defaults come first, then the two colours the blink tests expect: red for stage 1
        // and yellow for stage 3.
        SetCommonConfigDefaults(config);
        config.NoAnswerBackColor = kRed;
        config.Warning1.BackColor = kYellow;
        // A grey hall and a green garden let pixel checks tell the plans apart: (128,128,128) is
        // the hall.
        filled(QSize(400, 300), QColor(128, 128, 128)).save(layerDir + QStringLiteral("hall.png"));
        filled(QSize(400, 300), QColor(0, 160, 0)).save(layerDir + QStringLiteral("garden.png"));

        // No file by this name is written to the folder.
        root.item.FileName = QStringLiteral("home.png");
        root.item.w = root.item.h = 32;
        LayerNode* hall = root.addChild(layer(1, "Hall", "hall.png", 300, 100), QStringLiteral("Hall"));
        root.addChild(layer(2, "Garden", "garden.png", 100, 100), QStringLiteral("Garden"));
        hall->addChild(layer(3, "Kitchen", "kitchen.png", 350, 250), QStringLiteral("Kitchen"));
        // Items follow the nodes' children in order, so child(0) is the first child added.
        rootItem = addItems(root, nullptr);
        hallItem = rootItem->child(0);
        gardenItem = rootItem->child(1);
        kitchenItem = hallItem->child(0);

        // Icon 1, white, belongs to the buttons (ResID 1); icon 2, blue, belongs to every child
        // layer, because layer() sets ResID 2.
        addIcon(1, filled(QSize(32, 32), Qt::white));
        addIcon(2, filled(QSize(32, 32), Qt::blue));
        // Built by prepending: the list holds the buttons in reverse.
        addButton(3, "Terrace table", 2, 1, 200, 150);
        addButton(2, "Table 2", 1, 1, 100, 200);
        addButton(1, "Table 1", 1, 1, 100, 100);
    }

    static LAYER_ITEM layer(qint32 id, const char* name, const char* file, qint32 x, qint32 y)
    {
        LAYER_ITEM item;
        item.ID = id;
        item.LayerName = QString::fromLatin1(name);
        item.FileName = QString::fromLatin1(file);
        item.ResID = 2;
        // x and y are the icon's centre on the picture: Table 1 at (100,100), 32 x 32, lands at
        // (284,234) in an 800 x 600 panel.
        item.x = x;
        item.y = y;
        item.w = item.h = 32;
        return item;
    }

    QTreeWidgetItem* addItems(LayerNode& node, QTreeWidgetItem* parent)
    {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
        item->setText(0, node.label);
        // Each item carries the address of its node's LAYER_ITEM; CLayerPanel::layerOf reads it
        // back, which is how the tests reach a layer through its item.
        CMyTreeCtrl::setItemData(item, reinterpret_cast<quintptr>(&node.item));
        for (const auto& child : node.children)
            addItems(*child, item);
        return item;
    }

    void addIcon(qint32 id, const QImage& image)
    {
        auto icon = std::make_unique<RESOURCE_ITEM>();
        icon->ID = id;
        icon->image = image;
        lists.resources().push_back(std::move(icon));
    }

    CALLER_ITEM* addButton(quint16 addr, const char* name, qint32 layerId, qint32 resId, qint32 x, qint32 y)
    {
        auto button = std::make_unique<CALLER_ITEM>();
        button->Addr = addr;
        button->SName = QString::fromLatin1(name);
        button->LayerID = layerId;
        button->ResID = resId;
        button->x = x;
        button->y = y;
        button->w = button->h = 32;
        // The lists own the records through unique_ptr, so erasing one frees it, which
        // aButtonDeletedMeanwhileLeavesThePlan relies on.
        lists.callers().push_back(std::move(button));
        // Returns the record now owned by the list, so a test can change it in place.
        return lists.callers().back().get();
    }

    // Looks a button up through the lists, so it finds the same record the panel sees.
    CALLER_ITEM* button(quint16 addr) { return lists.findCaller(addr); }
};

// An 800 x 600 view-mode panel whose host shows the selected layer.
struct ShownPanel
{
    CLayerPanel panel;

    explicit ShownPanel(Fixture& f, QTreeWidgetItem* item)
        : panel(&f.tree, 3, CLayerPanel::ViewMode, f.config, f.lists, f.layerDir)
    {
        // The lambda captures this, so a ShownPanel must stay where it was built. Selecting a tree
        // item, as a double click does, reaches SetLayer through this link.
        QObject::connect(&f.tree, &QTreeWidget::currentItemChanged,
                         [this](QTreeWidgetItem* current) { panel.SetLayer(current); });
        // States are given before the layer, so the first render already shows the calls.
        for (auto it = f.live.cbegin(); it != f.live.cend(); ++it)
            panel.setButtonState(it.key(), it.value());
        panel.resize(800, 600);
        panel.show();
        // The layer comes last, after resize and show, so the plan is laid out at once at its
        // final size.
        panel.SetLayer(item);
    }

    // The panel's pixels of the icon standing at a picture point (the
    // 400 x 300 plans are shown at scale 1 from (200,150)).
    QColor pixelAt(QPoint picturePoint) const
    {
        // Picture point (100,100) is thus panel pixel (300,250). backBuffer is the panel's render
        // without the hover highlight, which only the window shows.
        return panel.backBuffer().pixelColor(picturePoint + QPoint(200, 150));
    }
    QColor shownAt(QPoint picturePoint)
    {
        // grab paints the widget the way the screen shows it, highlight included.
        return panel.grab().toImage().pixelColor(picturePoint + QPoint(200, 150));
    }
};

void hover(QWidget* widget, QPoint at)
{
    // A move with no button held, sent straight to the widget, so hovering works without a real
    // cursor.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void wheel(QWidget* widget, int delta)
{
    const QPoint at(100, 100);
    // angleDelta is (0, delta). In Qt, 120 is one wheel notch, and smaller values are a touchpad's
    // partial steps.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

bool near(const QColor& colour, int r, int g, int b)
{
    // Allows 2 per channel for rounding in blended colours, such as red at alpha 200 over white
    // giving about (255,55,55).
    return std::abs(colour.red() - r) <= 2 && std::abs(colour.green() - g) <= 2 &&
           std::abs(colour.blue() - b) <= 2;
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

quint32 crc32(const QByteArray& bytes)
{
    // The standard reflected CRC-32 that PNG chunks carry. 0u - (crc & 1u) is all ones when the
    // low bit is set, so the polynomial is XORed in without a branch.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG file whose header claims the given size: the decoder stops at
// the header when the size is beyond its limit.
QByteArray pngClaiming(int width, int height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A real 1 x 1 picture gives a valid file to patch.
    filled(QSize(1, 1), Qt::red).save(&buffer, "PNG");
    auto put32 = [&png](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    // A PNG starts with an 8-byte signature and the IHDR chunk's 4-byte length, so the chunk type
    // starts at 12, the width at 16 and the height at 20.
    put32(16, static_cast<quint32>(width));
    put32(20, static_cast<quint32>(height));
    // The chunk's CRC covers its type and 13 data bytes, the 17 bytes from 12, and sits right
    // after them at 29. Without it a decoder would reject the file for its checksum instead of its
    // size.
    put32(29, crc32(png.mid(12, 17)));
    return png;
}

} // namespace

class TestLayerPanel : public QObject
{
    Q_OBJECT

private slots:
    // Raised once for the whole run, so the 8000 x 6000 plan decodes; the 12000 x 9000 case is
    // still expected to fail.
    void initTestCase() { PlanPictures::raiseAllocationLimit(); }
    void showsThePictureAndItsIcons();
    void unusablePicturesShowTheWhitePlan_data();
    void unusablePicturesShowTheWhitePlan();
    void largePlansLoadAndAreKept();
    void callsBlinkInTheirStateColours();
    void aButtonWithoutIconStillShowsItsCall();
    void aCallingIconCarriesARingAndItsName_data();
    void aCallingIconCarriesARingAndItsName();
    void aButtonKeepsBlinkingWhileOneOfItsCallsIsOpen();
    void hoverHighlightsAndShowsTheTooltip();
    void tooltipStaysInsideThePanel();
    void changingTheLayerForgetsTheTooltip();
    void aButtonDeletedMeanwhileLeavesThePlan();
    void aLayerGivenBeforeTheFirstResizeWaitsForIt();
    void wheelZoomsOneStepPerNotch();
    void doubleClickOpensAChildLayer();
    void tooltipRows_data();
    void tooltipRows();
};

void TestLayerPanel::showsThePictureAndItsIcons()
{
    Fixture f;
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;

    // 400 x 300 fits in 800 x 600 unscaled, and the scale is not raised above 1.
    QCOMPARE(panel.planGeometry().scale(), 1.0f);
    // Outside the plan the panel is filled with (240,240,240).
    QCOMPARE(panel.backBuffer().pixelColor(5, 5), QColor(240, 240, 240));
    QCOMPARE(shown.pixelAt(QPoint(200, 250)), QColor(128, 128, 128));
    // Child layers first, then the buttons, each group reversed.
    const std::vector<PLAN_ENTITY>& entities = panel.entities();
    QCOMPARE(entities.size(), std::size_t(3));
    QCOMPARE(entities[0].layer->LayerName, QStringLiteral("Kitchen"));
    QCOMPARE(entities[1].caller->SName, QStringLiteral("Table 1"));
    QCOMPARE(entities[2].caller->SName, QStringLiteral("Table 2"));
    // Table 1 at (100,100) gives 200 + 100 - 16 = 284 and 150 + 100 - 16 = 234.
    QCOMPARE(entities[1].rect, QRect(284, 234, 32, 32));
    // The white icon of table 1 and the blue one of the kitchen.
    QCOMPARE(shown.pixelAt(QPoint(100, 100)), QColor(Qt::white));
    QCOMPARE(shown.pixelAt(QPoint(350, 250)), QColor(Qt::blue));
    QCOMPARE(shown.shownAt(QPoint(100, 100)), QColor(Qt::white));
}

void TestLayerPanel::unusablePicturesShowTheWhitePlan_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // written as "plan.png" when not empty

    // For every row the test expects one logged line and a white 500 x 500 picture in place of the
    // plan.
    QTest::newRow("no file name") << QString() << QByteArray();
    QTest::newRow("a name reaching out of the folder") << QStringLiteral("../hall.png") << QByteArray();
    QTest::newRow("a name with a folder") << QStringLiteral("sub/hall.png") << QByteArray();
    // Cut at the NUL, this name would be hall.png, which exists, yet the whole name must be
    // refused.
    QTest::newRow("a name with a NUL")
        << QStringLiteral("hall.png") + QChar(0) + QStringLiteral("x") << QByteArray();
    QTest::newRow("a missing file") << QStringLiteral("gone.png") << QByteArray();
    QTest::newRow("a file that is no picture") << QStringLiteral("plan.png") << QByteArray("not a picture");
    QTest::newRow("a picture beyond the allocation limit")
        << QStringLiteral("plan.png") << pngClaiming(12000, 9000);
}

void TestLayerPanel::unusablePicturesShowTheWhitePlan()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    Fixture f;
    // sub/hall.png is made real, so that row fails for its folder part and not for a missing file.
    QDir(f.folder.path()).mkdir(QStringLiteral("sub"));
    QVERIFY(
        QFile::copy(f.layerDir + QStringLiteral("hall.png"), f.layerDir + QStringLiteral("sub/hall.png")));
    if (!content.isEmpty()) {
        QFile file(f.layerDir + QStringLiteral("plan.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QStringList lines;
    // Collects what the panel logs while it is built. The sink is removed right after, before
    // lines goes out of scope.
    setDebugSink([&lines](const QString& line) { lines << line; });
    f.live.insert(1, calling(1));
    // layerOf hands out a const pointer; the hall's file name is changed before the panel first
    // reads it.
    const_cast<LAYER_ITEM*>(CLayerPanel::layerOf(f.hallItem))->FileName = fileName;
    ShownPanel shown(f, f.hallItem);
    setDebugSink(nullptr);

    // The white plan is 500 x 500, whatever size the failed picture had.
    QCOMPARE(shown.panel.picture().size(), QSize(500, 500));
    QCOMPARE(shown.panel.picture().pixelColor(250, 250), QColor(Qt::white));
    QCOMPARE(lines.size(), 1);
    // The plan still works: its icons stand on the white picture and blink.
    QVERIFY(shown.panel.entities()[1].visible);
    shown.panel.BlinkToggle();
    const QPoint icon = shown.panel.entities()[1].rect.center();
    // Stage 1's red at alpha 200 over the white icon: red stays 255, and green and blue become 255
    // * 55 / 255 = 55.
    QVERIFY(near(shown.panel.backBuffer().pixelColor(icon), 255, 55, 55));
}

void TestLayerPanel::largePlansLoadAndAreKept()
{
    Fixture f;
    // An 8000 x 6000 plan needs more memory than Qt decodes by default.
    QImage large(8000, 6000, QImage::Format_RGB32);
    large.fill(QColor(200, 180, 150));
    QVERIFY(large.save(f.layerDir + QStringLiteral("large.png"), "PNG", 100));
    // Drops the test's own copy before the panel decodes its copy.
    large = QImage();
    const_cast<LAYER_ITEM*>(CLayerPanel::layerOf(f.hallItem))->FileName = QStringLiteral("large.png");

    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    QCOMPARE(panel.picture().size(), QSize(8000, 6000));
    QCOMPARE(panel.picture().format(), QImage::Format_RGB32);
    // 800 / 8000 = 600 / 6000 = 0.1, so the plan fits exactly.
    QCOMPARE(panel.planGeometry().scale(), 0.1f);
    // The pixel data's address, compared after the switches to show that the same image was kept
    // and not decoded or converted again.
    const uchar* decoded = panel.picture().constBits();

    // Calls switching between two floors find both pictures kept.
    panel.SetLayer(f.gardenItem);
    panel.SetLayer(f.hallItem);
    panel.SetLayer(f.gardenItem);
    panel.SetLayer(f.hallItem);
    // Two decodes for four switches, one per picture.
    QCOMPARE(panel.pictures().decodes(), 2);
    QCOMPARE(panel.picture().constBits(), decoded);
    // The panel's centre, (400,300), falls inside the scaled plan.
    QCOMPARE(panel.backBuffer().pixelColor(400, 300), QColor(200, 180, 150));
}

void TestLayerPanel::callsBlinkInTheirStateColours()
{
    Fixture f;
    f.live.insert(1, calling(1));
    f.live.insert(2, calling(3));
    CALLER_ITEM* two = f.button(2);
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    // Counted after the first render, so the loop can show that ticks add none.
    const int renders = panel.fullRenders();

    // The blink starts off, so the icon is plain white until the first tick.
    QVERIFY(!panel.blinkPhase());
    QCOMPARE(shown.pixelAt(QPoint(100, 100)), QColor(Qt::white));
    for (int tick = 0; tick < 4; ++tick) {
        panel.BlinkToggle();
        const QColor first = shown.pixelAt(QPoint(100, 100));
        const QColor second = shown.pixelAt(QPoint(100, 200));
        // Each tick flips the phase, so this loop sees it on twice and off twice.
        if (panel.blinkPhase()) {
            // Red at 200 of 255 over white; yellow likewise.
            QVERIFY2(near(first, 255, 55, 55), qPrintable(describe(first)));
            // Yellow (255,255,0) at 200 over white gives (255,255,55).
            QVERIFY2(near(second, 255, 255, 55), qPrintable(describe(second)));
        } else {
            QCOMPARE(first, QColor(Qt::white));
            QCOMPARE(second, QColor(Qt::white));
        }
        // The window shows the same colour as the buffer.
        QVERIFY(near(shown.shownAt(QPoint(100, 100)), first.red(), first.green(), first.blue()));
    }
    // A tick redraws only the calling icons.
    QCOMPARE(panel.fullRenders(), renders);

    // A call that ends loses its colour at the next tick; the plan follows a
    // button moved meanwhile.
    panel.BlinkToggle();
    // The four ticks above end in the off phase, so this fifth one turns it on.
    QVERIFY(panel.blinkPhase());
    panel.setButtonState(1, ended(f.live.value(1)));
    // Table 2 moves to x 300 between ticks, with no call to the panel.
    two->x = 300;
    // Two ticks, off and then on again, so a call still open would show its colour.
    panel.BlinkToggle();
    panel.BlinkToggle();
    QCOMPARE(shown.pixelAt(QPoint(100, 100)), QColor(Qt::white));
    // Table 2 still calls at stage 3 in its new place.
    QVERIFY(near(shown.pixelAt(QPoint(300, 200)), 255, 255, 55));
    // Its old place now shows the hall's grey.
    QCOMPARE(shown.pixelAt(QPoint(100, 200)), QColor(128, 128, 128));
}

void TestLayerPanel::aButtonWithoutIconStillShowsItsCall()
{
    Fixture f;
    CALLER_ITEM* button = f.button(1);
    button->ResID = 99; // its icon was deleted
    f.live.insert(1, calling(1));
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    const QRect rect = panel.entities()[1].rect;

    // Off: the plan shows through a dark red frame.
    QCOMPARE(panel.backBuffer().pixelColor(rect.center()), QColor(128, 128, 128));
    // While the blink is off, a dark red frame (127,0,0) at the rect's edge marks the call.
    QCOMPARE(panel.backBuffer().pixelColor(rect.topLeft()), QColor(127, 0, 0));
    // On: the call colour over the plan.
    panel.BlinkToggle();
    // Red at 200 over grey 128: red is 200 + 128 * 55 / 255 ≈ 228, and green and blue are 128 * 55
    // / 255 ≈ 28.
    QVERIFY(near(panel.backBuffer().pixelColor(rect.center()), 228, 28, 28));

    // A button without a call and without an icon leaves the plan as it is.
    panel.setButtonState(1, ended(f.live.value(1)));
    // Two ticks bring the phase back to where it was and let the ended call clear.
    panel.BlinkToggle();
    panel.BlinkToggle();
    // The frame is gone as well.
    QCOMPARE(panel.backBuffer().pixelColor(rect.topLeft()), QColor(128, 128, 128));
}

void TestLayerPanel::aCallingIconCarriesARingAndItsName_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("colour"); // the stage's colour of the settings' defaults
    QTest::addColumn<int>("x");         // the button's centre on the plan
    QTest::addColumn<bool>("nameLeft");

    QTest::newRow("a new call: white ring, white name plate") << 1 << QColor(255, 255, 255) << 100 << false;
    QTest::newRow("the first warning") << 3 << QColor(252, 188, 206) << 100 << false;
    QTest::newRow("the second warning") << 4 << QColor(252, 188, 255) << 100 << false;
    QTest::newRow("the final stage: red, with white letters") << 5 << QColor(255, 0, 0) << 100 << false;
    // A centre at 380 puts the icon at panel x 430 of 500, so the plate goes to the icon's left.
    QTest::newRow("at the panel's right edge the name goes left")
        << 1 << QColor(255, 255, 255) << 380 << true;
}

void TestLayerPanel::aCallingIconCarriesARingAndItsName()
{
    QFETCH(int, state);
    QFETCH(QColor, colour);
    QFETCH(int, x);
    QFETCH(bool, nameLeft);

    // The settings' own colours on a light plan.
    Fixture f;
    // Set again to undo the fixture's red and yellow, so the settings' own stage colours apply.
    SetCommonConfigDefaults(f.config);
    const QColor plan(250, 250, 246);
    filled(QSize(400, 300), plan).save(f.layerDir + QStringLiteral("hall.png"));
    CALLER_ITEM* button = f.button(1);
    button->x = x;
    f.live.insert(1, calling(state));
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    panel.resize(500, 600); // the plan from (50,150) to (450,450)
    const PLAN_ENTITY entity = panel.entities()[1];
    QCOMPARE(entity.caller, button);
    const QRect rect = entity.rect;
    // The rect is 32 x 32, so its centre is topLeft plus 16.
    const QPoint centre = rect.topLeft() + QPoint(16, 16);
    const QColor dark = QColor::fromRgb(CLayerPanel::MarkOutlineColour);

    for (int phase = 0; phase < 2; ++phase) {
        const QImage& shot = panel.backBuffer();
        // A ring clear of the icon's corners in the stage's colour, with a
        // dark outline outside it, whether the icon's blend is on or off.
        QCOMPARE(shot.pixelColor(centre - QPoint(0, 28)), colour);
        // The stage colour at radius 28, the dark outline at 31 and the plan again at 36. That
        // puts the ring past the icon's corners, which lie about 16 * 1.41 ≈ 23 from the centre.
        QCOMPARE(shot.pixelColor(centre + QPoint(28, 0)), colour);
        QCOMPARE(shot.pixelColor(centre - QPoint(0, 31)), dark);
        QCOMPARE(shot.pixelColor(centre - QPoint(0, 36)), plan);
        // The position's name on a plate of the stage's colour beside it.
        const QRect plate = panel.namePlate(entity);
        QVERIFY(!plate.isEmpty());
        // The plate spans the icon's centre height.
        QVERIFY(plate.contains(QPoint(plate.x(), centre.y())));
        // The plate stands more than 12 pixels clear of the icon on the side the name goes to.
        QCOMPARE(nameLeft, plate.right() < rect.left() - 12);
        QCOMPARE(!nameLeft, plate.left() > rect.right() + 12);
        QVERIFY(panel.rect().contains(plate));
        // A dark edge, then the stage colour 2 pixels in.
        QCOMPARE(shot.pixelColor(plate.topLeft()), dark);
        QCOMPARE(shot.pixelColor(plate.topLeft() + QPoint(2, 2)), colour);
        int letters = 0;
        // Counts the pixels inside the plate whose lightness differs from the plate colour's by
        // more than 100; these are the letters.
        for (int px = plate.left() + 2; px < plate.right() - 1; ++px) {
            for (int py = plate.top() + 2; py < plate.bottom() - 1; ++py) {
                const QColor c = shot.pixelColor(px, py);
                letters += std::abs(c.lightness() - colour.lightness()) > 100 ? 1 : 0;
            }
        }
        // More than 20 such pixels means some text was drawn.
        QVERIFY2(letters > 20, qPrintable(QString::number(letters)));
        panel.BlinkToggle();
    }

    // The call ends: ring and name leave the plan at the next tick.
    panel.setButtonState(1, ended(f.live.value(1)));
    panel.BlinkToggle();
    // The plate's place is worked out again from the same entity; once the call has ended, it must
    // show the plan.
    const QRect plate = panel.namePlate(entity);
    for (const QPoint& p : {centre - QPoint(0, 28), centre - QPoint(0, 31), plate.topLeft(), plate.center(),
                            plate.bottomRight()})
        QCOMPARE(panel.backBuffer().pixelColor(p), plan);
}

void TestLayerPanel::aButtonKeepsBlinkingWhileOneOfItsCallsIsOpen()
{
    Fixture f;
    TempDatabase temp;
    TestClock clock;
    // With TimeRecordAfterFinal 0, a call that reaches the final threshold is recorded and no
    // longer counts as open, as the checks below expect.
    f.config.Warning1.Threshold = 60;
    f.config.Warning2.Threshold = 120;
    f.config.FinalThreshold = 180;
    f.config.TimeRecordAfterFinal = 0;
    CallBoard board(temp.db(), f.config, f.lists, nullptr, clock);
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    // The panel keeps its copy of the buttons' states as the window's views do.
    QObject::connect(&board, &CallBoard::buttonChanged, &panel,
                     [&panel](quint16 addr, const ButtonState& state) { panel.setButtonState(addr, state); });

    CALL_EVENT press;
    press.Addr = 1;
    press.Date = 20261216;
    press.Time = 12 * 3600;
    press.KeyCode = 1;
    // Two presses of button 1 with keys 1 and 2; the clock and the event time advance together.
    board.handleCallEvent(press);
    clock.advance(100'000);
    press.Time += 100;
    press.KeyCode = 2;
    board.handleCallEvent(press);
    // The first call reaches the final threshold and is recorded; the second
    // is in its first minute.
    clock.advance(90'000);
    // The tick recomputes the stages, and the connection above copies the button's new state into
    // the panel.
    board.tick();
    QCOMPARE(board.openCalls(), 1);
    // The button shows the stage of the call still open, the first warning, and not the final
    // stage of the closed call.
    QCOMPARE(board.buttonState(1).stage, 3);
    QCOMPARE(board.buttonState(1).openCalls, 1);
    QCOMPARE(panel.buttonState(1), board.buttonState(1));

    panel.BlinkToggle();
    QVERIFY(panel.blinkPhase());
    // Stage 3 is the first warning, yellow in this fixture, at 200 over the white icon.
    QVERIFY(near(shown.pixelAt(QPoint(100, 100)), 255, 255, 55));
    panel.BlinkToggle();
    QCOMPARE(shown.pixelAt(QPoint(100, 100)), QColor(Qt::white));
}

void TestLayerPanel::hoverHighlightsAndShowsTheTooltip()
{
    Fixture f;
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    // Hovering must not redraw the whole plan.
    const int renders = panel.fullRenders();
    const QRect rect = panel.entities()[1].rect;

    hover(&panel, rect.center());
    QVERIFY(panel.hovered());
    QCOMPARE(panel.hovered()->caller->SName, QStringLiteral("Table 1"));
    CEntityToolTipDlg* tip = panel.toolTip();
    QVERIFY(tip->isVisible());
    // The tooltip opens just below and to the right of the icon's rect.
    QCOMPARE(tip->pos(), QPoint(rect.right() + 1, rect.bottom() + 1));
    QCOMPARE(tip->shownRows().first(), QStringLiteral("Caller    : Table 1"));
    // Blue at 200 of 255 over the white icon on the window, not in the buffer.
    const QImage window = panel.grab().toImage();
    QVERIFY2(near(window.pixelColor(rect.center()), 123, 162, 235),
             qPrintable(describe(window.pixelColor(rect.center()))));
    QCOMPARE(panel.backBuffer().pixelColor(rect.center()), QColor(Qt::white));
    QCOMPARE(panel.fullRenders(), renders);

    // (10,10) lies outside the plan, on no entity.
    hover(&panel, QPoint(10, 10));
    QVERIFY(!panel.hovered());
    QVERIFY(!tip->isVisible());
    // Leaving the icon repaints it without the highlight.
    QCOMPARE(panel.grab().toImage().pixelColor(rect.center()), QColor(Qt::white));
    QCOMPARE(panel.fullRenders(), renders);
}

void TestLayerPanel::tooltipStaysInsideThePanel()
{
    Fixture f;
    CALLER_ITEM* button = f.button(2);
    button->x = 399;
    button->y = 299; // drawn pulled in at the bottom right corner of the plan
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    // The plan now sits at ((450 - 400) / 2, (330 - 300) / 2) = (25,15), with the button near the
    // panel's bottom right, where a tooltip below and to its right would not fit.
    panel.resize(450, 330);
    const QRect rect = panel.entities()[2].rect;
    hover(&panel, rect.center());

    const QRect tip = panel.toolTip()->geometry();
    QVERIFY(panel.toolTip()->isVisible());
    QVERIFY2(panel.rect().contains(tip),
             qPrintable(
                 QStringLiteral("%1,%2 %3x%4").arg(tip.x()).arg(tip.y()).arg(tip.width()).arg(tip.height())));
    // Once moved inside the panel, the tooltip must still not cover the icon.
    QVERIFY(!tip.intersects(rect));
}

void TestLayerPanel::changingTheLayerForgetsTheTooltip()
{
    Fixture f;
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    hover(&panel, panel.entities()[1].rect.center());
    QVERIFY(panel.toolTip()->isVisible());

    // SetLayer is called directly, not through the tree.
    panel.SetLayer(f.gardenItem);
    QVERIFY(!panel.hovered());
    QVERIFY(!panel.toolTip()->isVisible());
    // The tooltip holds no entity of the hall any more.
    QVERIFY(!panel.toolTip()->entity());
    // A tick after the change touches nothing of the hall.
    panel.BlinkToggle();
    // The garden has only button 3 and no child layers.
    QCOMPARE(panel.entities().size(), std::size_t(1));
    QCOMPARE(panel.entities()[0].caller->SName, QStringLiteral("Terrace table"));
}

void TestLayerPanel::aButtonDeletedMeanwhileLeavesThePlan()
{
    Fixture f;
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    const QRect rect = panel.entities()[1].rect;
    hover(&panel, rect.center());
    QCOMPARE(panel.hovered()->caller->SName, QStringLiteral("Table 1"));

    // The call-button page saves a list without table 1: its record is freed.
    auto& buttons = f.lists.callers();
    // The CALLER_ITEM is freed here, while the panel's entities and its hover still refer to it.
    buttons.erase(std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return b->Addr == 1; }));
    // The tick re-reads the lists and drops the entity of the freed button.
    panel.BlinkToggle();

    // The kitchen and Table 2 remain.
    QCOMPARE(panel.entities().size(), std::size_t(2));
    QCOMPARE(panel.entities()[1].caller->SName, QStringLiteral("Table 2"));
    QVERIFY(!panel.hovered());
    QVERIFY(!panel.toolTip()->isVisible());
    // The hall's grey shows where Table 1 stood.
    QCOMPARE(shown.pixelAt(QPoint(100, 100)), QColor(128, 128, 128));
}

void TestLayerPanel::aLayerGivenBeforeTheFirstResizeWaitsForIt()
{
    Fixture f;
    CLayerPanel panel(&f.tree, 3, CLayerPanel::ViewMode, f.config, f.lists, f.layerDir);
    // Never resized or shown, so the widget has no layout size yet.
    panel.SetLayer(f.hallItem);

    // The scale stays 0 until the first resize.
    QCOMPARE(panel.planGeometry().scale(), 0.0f);
    QVERIFY(!panel.hitTest(QPoint(0, 0)));
    // (300,250) is Table 1 once the plan is laid out, but nothing is hit before that.
    QVERIFY(!panel.hitTest(QPoint(300, 250)));
    // A tick and a hover before the resize must do nothing.
    panel.BlinkToggle();
    hover(&panel, QPoint(300, 250));
    QVERIFY(!panel.hovered());

    panel.resize(800, 600);
    panel.show();
    // The resize lays out the waiting layer.
    QCOMPARE(panel.planGeometry().scale(), 1.0f);
    QVERIFY(panel.hitTest(QPoint(300, 250)));
}

void TestLayerPanel::wheelZoomsOneStepPerNotch()
{
    Fixture f;
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    hover(&panel, panel.entities()[1].rect.center());
    // Counted after hovering, so each rebuild below comes from zooming.
    const int backgrounds = panel.backgroundBuilds();

    wheel(&panel, 120);
    // One notch adds 0.02 to the scale.
    QVERIFY(qFuzzyCompare(panel.planGeometry().scale(), 1.02f));
    // Zooming hides the tooltip.
    QVERIFY(!panel.toolTip()->isVisible());
    QCOMPARE(panel.backgroundBuilds(), backgrounds + 1);
    // A touchpad's small steps count once they make a notch.
    for (int i = 0; i < 3; ++i)
        wheel(&panel, 40);
    // Three steps of 40 make 120, one notch, and one more rebuild.
    QVERIFY(qFuzzyCompare(panel.planGeometry().scale(), 1.04f));
    wheel(&panel, -240);
    // -240 is two notches down in one event: 1.04 - 0.04 = 1.0.
    QVERIFY(qFuzzyCompare(panel.planGeometry().scale(), 1.0f));
    // Three rebuilds, one per event that completed whole notches; the 40-steps caused only one.
    QCOMPARE(panel.backgroundBuilds(), backgrounds + 3);
}

void TestLayerPanel::doubleClickOpensAChildLayer()
{
    Fixture f;
    ShownPanel shown(f, f.hallItem);
    CLayerPanel& panel = shown.panel;
    const QPoint kitchen = panel.entities()[0].rect.center();
    hover(&panel, kitchen);
    // A layer's tooltip shows only its name.
    QCOMPARE(panel.toolTip()->shownRows(), QStringList{QStringLiteral("Layer : Kitchen")});

    QTest::mouseDClick(&panel, Qt::LeftButton, Qt::NoModifier, kitchen);
    // The double click selects the kitchen's tree item, and the link ShownPanel made then calls
    // SetLayer.
    QCOMPARE(f.tree.currentItem(), f.kitchenItem);
    QCOMPARE(panel.currentLayer()->ID, 3);
    QVERIFY(!panel.toolTip()->isVisible());
    // The kitchen has no picture yet.
    QCOMPARE(panel.picture().size(), QSize(500, 500));
}

void TestLayerPanel::tooltipRows_data()
{
    QTest::addColumn<int>("callDate");
    QTest::addColumn<int>("callKey");
    QTest::addColumn<int>("dateFormat");
    QTest::addColumn<QStringList>("rows");

    // A callDate of 0 means the button never called, so the tooltip shows only its name.
    QTest::newRow("a button that never called shows its name")
        << 0 << 0 << 0 << QStringList{QStringLiteral("Caller    : Table 1")};
    // Date format 2 puts the day first and format 0 the year first, as the rows below expect.
    QTest::newRow("after a call the date, time and service type follow")
        << 20261216 << 3 << 2
        << QStringList{QStringLiteral("Caller    : Table 1"), QStringLiteral("Call Date : 16/12/2026"),
                       QStringLiteral("Call Time : 09:05:07"), QStringLiteral("SER Type  : Water")};
    // Key 7 has no service type in the lists and gets the row shown below.
    QTest::newRow("a key without a service type")
        << 20260301 << 7 << 0
        << QStringList{QStringLiteral("Caller    : Table 1"), QStringLiteral("Call Date : 2026/03/01"),
                       QStringLiteral("Call Time : 09:05:07"), QStringLiteral("SER Type  : Unknow")};
}

void TestLayerPanel::tooltipRows()
{
    QFETCH(int, callDate);
    QFETCH(int, callKey);
    QFETCH(int, dateFormat);
    QFETCH(QStringList, rows);

    Fixture f;
    // Only key 3 has a service type.
    auto water = std::make_unique<SERVICE_TYPE_ITEM>();
    water->KeyCode = 3;
    water->Type = QStringLiteral("Water");
    f.lists.serviceTypes().push_back(std::move(water));
    ButtonState live;
    live.callDate = callDate;
    live.callTime = 9 * 3600 + 5 * 60 + 7;
    live.callKey = static_cast<quint8>(callKey);
    // Ended calls keep showing: only the stage was cleared.
    live.stage = 0;

    // A bare entity for Table 1 is enough for the static rows().
    PLAN_ENTITY entity;
    entity.kind = PLAN_ENTITY::CallButton;
    entity.caller = f.button(1);
    // rows() builds the lines from the entity, the lists, the date format and the live state
    // alone, without a panel.
    QCOMPARE(CEntityToolTipDlg::rows(entity, f.lists, dateFormat, live), rows);

    // The panel's tooltip reads the panel's copy of the live state.
    f.config.DateFormat = static_cast<quint8>(dateFormat);
    // DateFormat is set before the panel is built, so the panel uses the same format.
    ShownPanel shown(f, f.hallItem);
    // Given after construction, this replaces the fixture's empty live state for button 1.
    shown.panel.setButtonState(1, live);
    hover(&shown.panel, shown.panel.entities()[1].rect.center());
    QVERIFY(shown.panel.toolTip()->isVisible());
    QCOMPARE(shown.panel.toolTip()->shownRows(), rows);
}

QTEST_MAIN(TestLayerPanel)
#include "tst_layerpanel.moc"
