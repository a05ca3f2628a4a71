/*
 * Checks PlanGeometry, the arithmetic that maps a floor-plan picture into a panel. This covers the
 * fitted or set scale, the destination and source rectangles, and icon rectangles in panel
 * coordinates and back again. It also covers pulling icon centres in so the icon stays on the
 * picture, zoom steps with their limits, and panning with its edge stops. Every case sets the
 * picture size, panel size and scale first. Without a panel size, the fitted scale is 0 and
 * nothing is shown, hit, panned or zoomed.
 */
#include "PlanGeometry.h"

#include <QtTest>

namespace {

// A rectangle from its edges, right and bottom exclusive.
QRect edges(int left, int top, int right, int bottom)
{
    // So edges(200, 150, 600, 450) is QRect(200, 150, 400, 300), and every expected rectangle
    // below reads as left, top, right, bottom.
    return QRect(left, top, right - left, bottom - top);
}

// A picture of 1000 x 800 in a 500 x 400 panel at zoom 2: the part
// (375,300)-(625,500) of the picture fills the panel.
PlanGeometry zoomedView()
{
    PlanGeometry view;
    view.setPicture(QSize(1000, 800));
    view.setClient(QSize(500, 400));
    // At scale 2 the panel shows 500/2 by 400/2 = 250 by 200 picture pixels around the picture's
    // centre (500, 400). Hence 375 = 500 - 125 and 300 = 400 - 100.
    view.setScale(2.0f);
    return view;
}

} // namespace

class TestPlanGeometry : public QObject
{
    Q_OBJECT

private slots:
    void view_data();
    void view();
    void iconRect_data();
    void iconRect();
    void storedCentre_data();
    void storedCentre();
    void pulledIn_data();
    void pulledIn();
    void zoomStep_data();
    void zoomStep();
    void zoomStopsAtItsLimits();
    void pan_data();
    void pan();
    void nothingIsShownOrHitWithoutAScale();
};

void TestPlanGeometry::view_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<float>("zoom"); // 0: the fitted scale
    QTest::addColumn<float>("scale");
    QTest::addColumn<QRect>("destination");
    QTest::addColumn<QRect>("source");

    // Fitting never enlarges: 400 by 300 would fit into 800 by 600 at scale 2, but the scale stays
    // 1. The picture is centred with (800 - 400) / 2 = 200 and (600 - 300) / 2 = 150 pixels to
    // spare.
    QTest::newRow("a picture smaller than the panel is shown at scale 1, centred")
        << QSize(400, 300) << QSize(800, 600) << 0.0f << 1.0f << edges(200, 150, 600, 450)
        << edges(0, 0, 400, 300);
    QTest::newRow("a picture twice the panel fits at 0.5 into the whole panel")
        << QSize(1600, 1200) << QSize(800, 600) << 0.0f << 0.5f << edges(0, 0, 800, 600)
        << edges(0, 0, 1600, 1200);
    // The smaller of 500/1000 and 400/200 wins, so the shown picture is 500 by 100 and sits (400 -
    // 100) / 2 = 150 pixels from the top.
    QTest::newRow("a wide picture fits by its width and is centred vertically")
        << QSize(1000, 200) << QSize(500, 400) << 0.0f << 0.5f << edges(0, 150, 500, 250)
        << edges(0, 0, 1000, 200);
    QTest::newRow("zoom 2 shows the middle quarter of the picture")
        << QSize(1000, 800) << QSize(500, 400) << 2.0f << 2.0f << edges(0, 0, 500, 400)
        << edges(375, 300, 625, 500);
    // At scale 8 the source is 400/8 = 50 wide and 300/8 tall, cut to 37. Half of 37 is 18, so the
    // rows run from 300 - 18 = 282 to 300 + 18 = 318, while the columns run 400 ± 25.
    QTest::newRow("an odd source height is halved by integer division")
        << QSize(800, 600) << QSize(400, 300) << 8.0f << 8.0f << edges(0, 0, 400, 300)
        << edges(375, 282, 425, 318);
}

void TestPlanGeometry::view()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, client);
    QFETCH(float, zoom);
    QFETCH(float, scale);
    QFETCH(QRect, destination);
    QFETCH(QRect, source);

    PlanGeometry view;
    view.setPicture(picture);
    view.setClient(client);
    if (zoom > 0.0f)
        view.setScale(zoom);
    else
        view.fit();

    QCOMPARE(view.scale(), scale);
    QCOMPARE(view.destination(), destination);
    QCOMPARE(view.source(), source);
}

void TestPlanGeometry::iconRect_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("visible");

    // The icon's panel centre is (400 - 375) * 2 = 50 and (350 - 300) * 2 = 100. The icon keeps
    // its 32 by 32 size at any scale, which gives 34..66 and 84..116.
    QTest::newRow("an icon inside the zoomed view")
        << QSize(1000, 800) << QSize(500, 400) << 2.0f << QPoint(400, 350) << QSize(32, 32)
        << edges(34, 84, 66, 116) << true;
    QTest::newRow("an icon left of the zoomed view is not visible")
        << QSize(1000, 800) << QSize(500, 400) << 2.0f << QPoint(350, 350) << QSize(32, 32)
        << edges(-66, 84, -34, 116) << false;
    // An icon counts as visible while any part of it overlaps the panel. A centre x of (370 - 375)
    // * 2 = -10 gives -26..6, partly inside, whereas (350 - 375) * 2 = -50 lies wholly to the
    // left.
    QTest::newRow("an icon half over the panel's left edge is visible")
        << QSize(1000, 800) << QSize(500, 400) << 2.0f << QPoint(370, 350) << QSize(32, 32)
        << edges(-26, 84, 6, 116) << true;
    QTest::newRow("at zoom 8 a large icon in the middle of the view is visible")
        << QSize(800, 600) << QSize(400, 300) << 8.0f << QPoint(400, 300) << QSize(64, 64)
        << edges(168, 112, 232, 176) << true;
    // The 400 by 300 picture sits at (200, 150) in the panel. The centre (-50, 1000) is first
    // pulled in to (17, 283) and then mapped: 200 + 17 - 16 = 201 and 150 + 283 - 16 = 417.
    QTest::newRow("a centre outside the picture is drawn pulled in")
        << QSize(400, 300) << QSize(800, 600) << 1.0f << QPoint(-50, 1000) << QSize(32, 32)
        << edges(201, 417, 233, 449) << true;
    // With a zero size the half-size is 0, so the centre is pulled to (1, 1). The rectangle at
    // (201, 151) is therefore empty and not visible.
    QTest::newRow("a button taken off its plan has an empty rectangle")
        << QSize(400, 300) << QSize(800, 600) << 1.0f << QPoint(0, 0) << QSize(0, 0)
        << edges(201, 151, 201, 151) << false;
}

void TestPlanGeometry::iconRect()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, client);
    QFETCH(float, zoom);
    QFETCH(QPoint, centre);
    QFETCH(QSize, size);
    QFETCH(QRect, rect);
    QFETCH(bool, visible);

    PlanGeometry view;
    view.setPicture(picture);
    view.setClient(client);
    view.setScale(zoom);
    const PlanGeometry::IconRect icon = view.iconRect(centre, size);
    QCOMPARE(icon.rect, rect);
    QCOMPARE(icon.visible, visible);
}

void TestPlanGeometry::storedCentre_data()
{
    QTest::addColumn<float>("zoom"); // 0: 400 x 300 in 800 x 600 at scale 1
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<bool>("pulledIn");

    QTest::newRow("an icon rectangle of the zoomed view maps back to its centre")
        << 2.0f << edges(34, 84, 66, 116) << QPoint(400, 350) << false;
    // The rectangle's centre (211, 156) maps to picture point (11, 6). That point is pulled in to
    // (17, 17), and the pull is reported through the flag.
    QTest::newRow("a drop on the picture's top left corner is pulled in")
        << 0.0f << edges(195, 140, 227, 172) << QPoint(17, 17) << true;
    QTest::newRow("a drop past the bottom right corner is pulled in")
        << 0.0f << edges(580, 430, 612, 462) << QPoint(383, 283) << true;
    QTest::newRow("a drop just inside the right edge stays")
        << 0.0f << edges(567, 300, 599, 332) << QPoint(383, 166) << false;
}

void TestPlanGeometry::storedCentre()
{
    QFETCH(float, zoom);
    QFETCH(QRect, rect);
    QFETCH(QPoint, centre);
    QFETCH(bool, pulledIn);

    PlanGeometry view;
    if (zoom > 0.0f) {
        view = zoomedView();
    } else {
        view.setPicture(QSize(400, 300));
        view.setClient(QSize(800, 600));
        view.fit();
    }
    // The flag starts opposite to the expected value, so the comparison proves that storedCentre
    // wrote it.
    bool pulled = !pulledIn;
    QCOMPARE(view.storedCentre(rect, &pulled), centre);
    QCOMPARE(pulled, pulledIn);
}

void TestPlanGeometry::pulledIn_data()
{
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QSize>("icon");
    QTest::addColumn<QPoint>("expected");

    // For a 32 by 32 icon on a 1000 by 800 picture, the allowed centres run from 16 + 1 = 17 up to
    // 1000 - 17 = 983 across and 800 - 17 = 783 down.
    QTest::newRow("top left corner") << QPoint(0, 0) << QSize(32, 32) << QPoint(17, 17);
    QTest::newRow("bottom right corner") << QPoint(999, 799) << QSize(32, 32) << QPoint(983, 783);
    QTest::newRow("the smallest centres allowed stay") << QPoint(17, 17) << QSize(32, 32) << QPoint(17, 17);
    QTest::newRow("the largest centres allowed stay")
        << QPoint(983, 783) << QSize(32, 32) << QPoint(983, 783);
    // The halves are 33/2 = 16 and 21/2 = 10, so x is capped at 1000 - 16 - 1 = 983 and y is
    // raised to 10 + 1 = 11.
    QTest::newRow("odd sizes halve toward zero") << QPoint(1000, 0) << QSize(33, 21) << QPoint(983, 11);
}

void TestPlanGeometry::pulledIn()
{
    QFETCH(QPoint, centre);
    QFETCH(QSize, icon);
    QFETCH(QPoint, expected);
    bool changed = false;
    QCOMPARE(PlanGeometry::pulledIn(centre, icon, QSize(1000, 800), &changed), expected);
    QCOMPARE(changed, centre != expected);
}

void TestPlanGeometry::zoomStep_data()
{
    QTest::addColumn<float>("from");
    QTest::addColumn<int>("direction");
    QTest::addColumn<float>("to");

    QTest::newRow("forward from 1.0 adds 0.02") << 1.0f << 1 << 1.02f;
    QTest::newRow("forward at 2.0 still adds 0.02") << 2.0f << 1 << 2.02f;
    QTest::newRow("forward above 2.0 adds 1") << 2.5f << 1 << 3.5f;
    // Steps are 0.02 up to and including 2.0, and 1 above it. The limits 8 and 0.12 only stop a
    // step that starts at them, so 7.5 goes to 8.5 and 0.13 to 0.11.
    QTest::newRow("forward just below 8 passes it") << 7.5f << 1 << 8.5f;
    QTest::newRow("forward at 8 stays") << 8.0f << 1 << 8.0f;
    QTest::newRow("backward above 2.0 takes 1") << 3.0f << -1 << 2.0f;
    QTest::newRow("backward at 2.0 takes 0.02") << 2.0f << -1 << 1.98f;
    QTest::newRow("backward just above 0.12 passes it") << 0.13f << -1 << 0.11f;
    QTest::newRow("backward at 0.12 stays") << 0.12f << -1 << 0.12f;
}

void TestPlanGeometry::zoomStep()
{
    QFETCH(float, from);
    QFETCH(int, direction);
    QFETCH(float, to);
    // qFuzzyCompare is used because sums such as 1.0 + 0.02 are not exact in float.
    QVERIFY(qFuzzyCompare(PlanGeometry::zoomStep(from, direction), to));
}

void TestPlanGeometry::zoomStopsAtItsLimits()
{
    PlanGeometry view = zoomedView();
    view.setScale(1.0f);
    int notches = 0;
    // zoom returns false once no step is taken, which ends the loop at the upper limit.
    while (view.zoom(1))
        ++notches;
    // 0.02 a notch up to 2, then 1 a notch: about 56 notches, ending at 8 or
    // a little above.
    QVERIFY2(notches >= 55 && notches <= 57, qPrintable(QString::number(notches)));
    QVERIFY(view.scale() >= 8.0f && view.scale() < 8.1f);
    QVERIFY(!view.zoom(5));

    while (view.zoom(-1))
        ;
    // Going down, 1-steps bring the scale back to 2, and 0.02-steps then carry it to or past 0.12
    // by at most one step.
    QVERIFY(view.scale() <= 0.12f && view.scale() > 0.09f);
    QVERIFY(view.ready());
}

void TestPlanGeometry::pan_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPoint>("centre");

    // The centre moves against the drag by drag divided by scale: 500 - 20/2 = 490 and 400 + 40/2
    // = 420.
    QTest::newRow("dragging right shows more of the left")
        << QSize(1000, 800) << 2.0f << QPoint(20, -40) << QPoint(490, 420);
    // The centre stops where the 250 by 200 visible part meets the picture edge: x at 250/2 = 125
    // and y at 800 - 200/2 = 700.
    QTest::newRow("a drag past the edge stops at it")
        << QSize(1000, 800) << 2.0f << QPoint(2000, -2000) << QPoint(125, 700);
    // At scale 1 the 400-wide picture is narrower than the 500-wide panel, so x stays at 200 while
    // y follows the drag: 1000 + 10 = 1010.
    QTest::newRow("a picture narrower than the panel does not pan across")
        << QSize(400, 2000) << 1.0f << QPoint(50, -10) << QPoint(200, 1010);
}

void TestPlanGeometry::pan()
{
    QFETCH(QSize, picture);
    QFETCH(float, zoom);
    QFETCH(QPoint, move);
    QFETCH(QPoint, centre);

    PlanGeometry view;
    view.setPicture(picture);
    view.setClient(QSize(500, 400));
    view.setScale(zoom);
    QVERIFY(view.pan(move.x(), move.y()));
    QCOMPARE(view.centre(), centre);
}

void TestPlanGeometry::nothingIsShownOrHitWithoutAScale()
{
    // A layer given before the panel has its size: the fitted scale is 0.
    PlanGeometry view;
    view.setPicture(QSize(400, 300));
    view.fit();
    QCOMPARE(view.scale(), 0.0f);
    QVERIFY(!view.ready());
    QVERIFY(!view.iconRect(QPoint(200, 150), QSize(32, 32)).visible);
    QVERIFY(!view.pan(10, 10));
    QVERIFY(!view.zoom(1));

    // Once the panel size is known, fit has to be called again to get a usable scale.
    view.setClient(QSize(800, 600));
    view.fit();
    QVERIFY(view.ready());
    QVERIFY(view.iconRect(QPoint(200, 150), QSize(32, 32)).visible);
}

QTEST_APPLESS_MAIN(TestPlanGeometry)
#include "tst_plangeometry.moc"
