/*
 * Exercises the block view of open calls with Qt Test: each test fills a CallCopies list, sets
 * grid and colour fields in COMMON_CONFIG, builds a CBlockViewDlg over them, sizes and shows it,
 * and calls Refresh before reading anything back. Results are checked two ways: through the view's
 * query methods (blockRect, block, drawnTexts, font pixel sizes, rows, columns) and by grabbing
 * the widget and sampling or counting pixels. The config, reference lists and call copies are
 * fields shared by every test and reset in init. Tests change them after the view exists and
 * expect the next Refresh to decide what the view picks up. Helpers at the top build calls, close
 * a button's calls and inspect grabbed images.
 */
#include "BlockViewDlg.h"
#include "CommonConfig.h"
#include "ReferenceLists.h"
#include "Screenshots.h"

#include <QDialog>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Builds an open call for a button address. The id counter is static, so ids start at 1 and keep
// rising across every test and data row in the run, never repeating. CallTime is seconds since
// midnight: 12*3600 + 34*60 + 56 = 45296, which the name tests expect drawn as 12:34:56. SERType 1
// matches the KeyCode of the service type added in init, so a block's service text resolves to
// "Water".
CALL_ITEM makeCall(quint16 addr, qint32 state = 1, const QString& name = QStringLiteral("Table"))
{
    static quint64 nextId = 0;
    CALL_ITEM call;
    call.CallId = ++nextId;
    call.Addr = addr;
    call.State = state;
    call.CallTime = 12 * 3600 + 34 * 60 + 56;
    call.CallerName = name;
    call.LayerName = QStringLiteral("Terrace");
    call.SERType = 1;
    return call;
}

// Closes every call of the button in the view's copy, as its owner does when
// the board closes them.
void removeCalls(CallCopies& calls, quint16 addr)
{
    // The ids are gathered in a first pass and closed in a second, so no close runs while the loop
    // is still walking what calls() hands back.
    QList<quint64> ids;
    for (const CALL_ITEM& call : calls.calls()) {
        if (call.Addr == addr)
            ids << call.CallId;
    }
    for (quint64 id : ids)
        calls.close(id);
}

// How many pixels of exactly that colour the area holds.
int pixelsOf(const QImage& image, const QRect& area, const QColor& colour)
{
    int found = 0;
    // Clipping to the image lets callers pass areas that run past the edge; an area wholly outside
    // gives an empty rectangle and a count of 0.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Only rgb() is compared, so alpha is ignored, and a pixel must match exactly, with no
            // allowance for antialiased shades.
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                ++found;
        }
    }
    return found;
}

// A point inside the block, clear of its texts, its dashes and its corner.
QPoint fillPoint(const QRect& block)
{
    // Two pixels in from the left edge at the vertical middle; tests read the block's background
    // colour here.
    return QPoint(block.left() + 2, block.center().y());
}

// The middle of the block, a little above the dashes of the empty look.
QPoint centrePoint(const QRect& block)
{
    // Eight pixels above centre; the tests use it to tell the empty grey from a filled block.
    return block.center() - QPoint(0, 8);
}

// Reads a colour packed as 0x00BBGGRR: the low byte is red, the next green, the third blue, and
// the top byte is dropped, so 0x0000FF becomes red 255, green 0, blue 0.
QColor fromColorRef(quint32 colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// The fill expected at the centre of a block with no call, compared exactly with grabbed pixels.
const QColor kEmptyFill(228, 228, 228);

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies rows for the slot of
// the same name without it, and init runs before each test function.
class TestBlockView : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void blockRects_data();
    void blockRects();
    void oneBlockPerButtonInListOrder_data();
    void oneBlockPerButtonInListOrder();
    void countIsDrawnOnTheBottomLine();
    void freedBlocksTurnEmptyOnAPartialRefresh_data();
    void freedBlocksTurnEmptyOnAPartialRefresh();
    void buttonLeftOutComesBackWhenThereIsRoom();
    void gridFollowsTheSettingsAtTheNextRefresh();
    void blockColoursFollowTheState_data();
    void blockColoursFollowTheState();
    void fontsFitTheirLines_data();
    void fontsFitTheirLines();
    void namesShrinkBeforeTheyAreCut_data();
    void namesShrinkBeforeTheyAreCut();
    void serviceTypeShrinksBesideTheCountBeforeItIsCut_data();
    void serviceTypeShrinksBesideTheCountBeforeItIsCut();
    void lastBlockTellsHowManyMoreButtonsCall();
    void enterAndEscapeStayInTheView_data();
    void enterAndEscapeStayInTheView();

private:
    // The tests change these fields after building a view and expect the next Refresh to see the
    // change.
    COMMON_CONFIG m_config;
    ReferenceLists m_lists;
    CallCopies m_calls;
};

void TestBlockView::init()
{
    // The defaults give a 3 × 3 grid, as gridFollowsTheSettingsAtTheNextRefresh checks; tests that
    // need another grid set DisplayRows and DisplayColumns before building the view.
    SetCommonConfigDefaults(m_config);
    m_calls.clear();
    m_lists.freeAll();
    // The only service type, key code 1, matches the SERType that every makeCall gives.
    auto water = std::make_unique<SERVICE_TYPE_ITEM>();
    water->KeyCode = 1;
    water->Type = QStringLiteral("Water");
    m_lists.serviceTypes().push_back(std::move(water));
}

void TestBlockView::blockRects_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("expected");

    // In a 600 × 400 view with 3 × 3 blocks each cell is 600/3 = 200 by 400/3 = 133 pixels, and
    // the block is 4 less each way, 196 × 129; block 8 is row 2, column 2, so at (400, 266).
    QTest::newRow("the first block of 3 × 3 starts at the corner and leaves a 4-pixel gap")
        << QSize(600, 400) << 3 << 3 << 0 << QRect(0, 0, 196, 129);
    QTest::newRow("the last block of 3 × 3 ends 4 pixels short of the grid")
        << QSize(600, 400) << 3 << 3 << 8 << QRect(400, 266, 196, 129);
    // 610/4 = 152 per column leaves 2 pixels, and half of them, 1, becomes the left margin: index
    // 5 is row 1, column 1, so x = 1 + 152 = 153, width 148; 405/3 = 135 gives y 135, height 131.
    QTest::newRow("the width left over by 4 columns is shared as a left margin")
        << QSize(610, 405) << 3 << 4 << 5 << QRect(153, 135, 148, 131);
    QTest::newRow("the width left over by 3 columns is shared as a left margin")
        << QSize(611, 400) << 3 << 3 << 2 << QRect(407, 0, 199, 129);
    // 803/8 = 100 and 563/8 = 70 each leave 3 pixels, and half of that rounded down gives a
    // 1-pixel margin: index 9 is row 1, column 1, at (101, 71), 96 × 66.
    QTest::newRow("8 × 8 with a pixel of margin on each side")
        << QSize(803, 563) << 8 << 8 << 9 << QRect(101, 71, 96, 66);
    QTest::newRow("one block fills the view but its gap")
        << QSize(301, 203) << 1 << 1 << 0 << QRect(0, 0, 297, 199);
    // A 2 × 2 grid has indices 0 to 3, so index 4 yields a null QRect.
    QTest::newRow("an index past the grid has no rectangle") << QSize(600, 400) << 2 << 2 << 4 << QRect();
}

void TestBlockView::blockRects()
{
    QFETCH(QSize, size);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, index);
    QFETCH(QRect, expected);

    m_config.DisplayRows = static_cast<quint8>(rows);
    m_config.DisplayColumns = static_cast<quint8>(columns);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(size);
    view.show();
    // Geometry is read only after Refresh, which lays the grid out for the shown size.
    view.Refresh(false);
    QCOMPARE(view.blockRect(index), expected);
}

void TestBlockView::oneBlockPerButtonInListOrder_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("addresses"); // the active call list, head first
    QTest::addColumn<QList<int>>("shown");     // address per block, 0 for an empty one
    QTest::addColumn<QList<int>>("counts");

    QTest::newRow("ten buttons on 3 × 3: the first nine in list order, the tenth not shown")
        << 3 << 3 << QList<int>{5, 3, 8, 1, 9, 2, 7, 4, 6, 10} << QList<int>{5, 3, 8, 1, 9, 2, 7, 4, 6}
        << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Buttons take blocks in the order their first call appears in the list, and repeats add to
    // that block's count: for 4, 7, 4, 2, 4 the blocks hold 4, 7 and 2 with counts 3, 1 and 1, and
    // six stay empty.
    QTest::newRow("a button with three open calls has one block with the count 3")
        << 3 << 3 << QList<int>{4, 7, 4, 2, 4} << QList<int>{4, 7, 2, 0, 0, 0, 0, 0, 0}
        << QList<int>{3, 1, 1, 0, 0, 0, 0, 0, 0};
    // On 1 × 2 only buttons 1 and 2 get blocks, yet their later calls still count: 1 appears twice
    // and 2 three times, giving counts 2 and 3.
    QTest::newRow("calls after the grid is full still count for the buttons shown")
        << 1 << 2 << QList<int>{1, 2, 3, 2, 3, 1, 2} << QList<int>{1, 2} << QList<int>{2, 3};
    QTest::newRow("no open call leaves every block empty")
        << 2 << 2 << QList<int>{} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0};
}

void TestBlockView::oneBlockPerButtonInListOrder()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QList<int>, addresses);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, counts);

    m_config.DisplayRows = static_cast<quint8>(rows);
    m_config.DisplayColumns = static_cast<quint8>(columns);
    for (int addr : addresses)
        m_calls.open(makeCall(static_cast<quint16>(addr)), false);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    view.Refresh(false);

    // Every row here expects one block per grid cell, filled or not, so the count equals rows ×
    // columns.
    QCOMPARE(view.blockCount(), shown.size());
    for (int i = 0; i < shown.size(); ++i) {
        const CBlockViewDlg::BlockContent block = view.block(i);
        QCOMPARE(block.hasCall, shown[i] != 0);
        QCOMPARE(int{block.addr}, shown[i]);
        QCOMPARE(block.count, counts[i]);
        // countText is "# n " with a trailing space only when a button has more than one call; a
        // single call or an empty block gives an empty string.
        QCOMPARE(block.countText, counts[i] > 1 ? QStringLiteral("# %1 ").arg(counts[i]) : QString());
    }
}

void TestBlockView::countIsDrawnOnTheBottomLine()
{
    // Black text lets the pixel count below look for exactly Qt::black.
    m_config.NoAnswerTextColor = 0x000000;
    for (int addr : {1, 2, 1, 1})
        m_calls.open(makeCall(static_cast<quint16>(addr)), false);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    view.Refresh(false);

    QCOMPARE(view.block(0).countText, QStringLiteral("# 3 "));
    QCOMPARE(view.block(0).serviceText, QStringLiteral("Water"));
    QCOMPARE(view.block(1).countText, QString());

    // The right end of the bottom line: text on the block with three calls,
    // bare fill on the block with one.
    const QImage shot = view.grab().toImage();
    // The area is the right fifth of the block's bottom quarter, where the count is expected; a
    // 196 × 129 block gives a 39 × 32 area.
    auto countArea = [&view](int index) {
        const QRect block = view.blockRect(index);
        const int line = block.height() / 4;
        return QRect(block.right() - block.width() / 5, block.top() + 3 * line, block.width() / 5, line);
    };
    QVERIFY(pixelsOf(shot, countArea(0), Qt::black) > 0);
    QCOMPARE(pixelsOf(shot, countArea(1), Qt::black), 0);
}

void TestBlockView::freedBlocksTurnEmptyOnAPartialRefresh_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("ending"); // the button whose calls end
    QTest::addColumn<int>("freed");  // the block that turns empty
    QTest::addColumn<QList<int>>("shown");

    QTest::newRow("the last open call ends") << QList<int>{6} << 6 << 0 << QList<int>{0, 0, 0};
    QTest::newRow("the last button's calls end") << QList<int>{1, 2, 3, 3} << 3 << 2 << QList<int>{1, 2, 0};
    // With 1, 2, 3 and button 2's calls closed, button 3 moves up to block 1 and block 2 turns
    // empty, so the freed block is not always the one the closed button held.
    QTest::newRow("a middle button's calls end and the later ones move up")
        << QList<int>{1, 2, 3} << 2 << 2 << QList<int>{1, 3, 0};
}

void TestBlockView::freedBlocksTurnEmptyOnAPartialRefresh()
{
    QFETCH(QList<int>, addresses);
    QFETCH(int, ending);
    QFETCH(int, freed);
    QFETCH(QList<int>, shown);

    for (int addr : addresses)
        m_calls.open(makeCall(static_cast<quint16>(addr)), false);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    view.Refresh(false);
    // The rectangle is taken before the calls close, so the check after the second Refresh looks
    // at the same screen area.
    const QRect block = view.blockRect(freed);
    QVERIFY(view.block(freed).hasCall);
    // Confirming the point was not already the empty grey makes the later equality prove a change.
    QVERIFY(view.grab().toImage().pixelColor(centrePoint(block)) != kEmptyFill);

    removeCalls(m_calls, static_cast<quint16>(ending));
    view.Refresh(false);

    QCOMPARE(view.grab().toImage().pixelColor(centrePoint(block)), kEmptyFill);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(int{view.block(i).addr}, shown[i]);
}

void TestBlockView::buttonLeftOutComesBackWhenThereIsRoom()
{
    // One block: button 2 is shown, then a call of button 1 takes the block
    // ahead of it; when the grid grows, button 2 gets the second block.
    m_config.DisplayRows = 1;
    m_config.DisplayColumns = 1;
    m_calls.open(makeCall(2), false);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    view.Refresh(false);
    QCOMPARE(int{view.block(0).addr}, 2);

    // Opening with true puts button 1 ahead of button 2, as the next check expects; on the single
    // block button 2 is then not shown at all.
    m_calls.open(makeCall(1), true);
    view.Refresh(false);
    QCOMPARE(int{view.block(0).addr}, 1);

    // Only the config changes; the second column appears at the next Refresh and button 2 gets the
    // new block.
    m_config.DisplayColumns = 2;
    view.Refresh(false);
    QCOMPARE(int{view.block(0).addr}, 1);
    QCOMPARE(int{view.block(1).addr}, 2);
}

void TestBlockView::gridFollowsTheSettingsAtTheNextRefresh()
{
    for (int addr = 1; addr <= 10; ++addr)
        m_calls.open(makeCall(static_cast<quint16>(addr)), false);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    view.Refresh(false);
    QCOMPARE(view.rows(), 3);
    QCOMPARE(view.columns(), 3);

    m_config.DisplayRows = 2;
    m_config.DisplayColumns = 5;
    // Still 3 because the view reads the settings only when it refreshes.
    QCOMPARE(view.rows(), 3); // nothing changes before the refresh
    view.Refresh(false);

    QCOMPARE(view.rows(), 2);
    QCOMPARE(view.columns(), 5);
    // 600/5 = 120 per column and 400/2 = 200 per row; block 6 is row 1, column 1, so at (120,
    // 200), 116 × 196.
    QCOMPARE(view.blockRect(6), QRect(120, 200, 116, 196));
    // All ten buttons fit the ten blocks, so block 9 holds button 10.
    QCOMPARE(int{view.block(9).addr}, 10);
    // Drawn anew: a point inside a block of the old grid is now in the gap
    // between the two rows.
    const QImage shot = view.grab().toImage();
    // Block 5 is the first block of the lower row; a state-1 call there shows the no-answer
    // background.
    QCOMPARE(shot.pixelColor(fillPoint(view.blockRect(5))), fromColorRef(m_config.NoAnswerBackColor));
    // x 300 lies in column 2 (240 to 355) and y 198 in the 4-pixel gap under row 0 (196 to 199),
    // so the gap colour shows; in the 3 × 3 grid this point was inside block 4.
    QCOMPARE(shot.pixelColor(QPoint(300, 198)), QColor(232, 232, 232));
}

void TestBlockView::blockColoursFollowTheState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("changedAfterStart"); // new colours saved while the view runs
    QTest::addColumn<quint32>("back");           // expected, 0x00BBGGRR
    QTest::addColumn<quint32>("text");

    QTest::newRow("state 1 in the no-answer colours") << 1 << false << 0xFFFFFFu << 0x800000u;
    QTest::newRow("state 3 in the first warning's colours") << 3 << false << 0xCEBCFCu << 0xFF0000u;
    QTest::newRow("state 4 in the second warning's colours") << 4 << false << 0xFFBCFCu << 0x008000u;
    QTest::newRow("state 5 in the final colours") << 5 << false << 0x0000FFu << 0xFFFFFFu;
    // This row expects the old Warning1 background but the new Warning1 text colour: the
    // background is kept from when the view was built, while text colours are taken at Refresh.
    QTest::newRow("state 3 after a settings change: the background made at start, the new text colour")
        << 3 << true << 0xCEBCFCu << 0x0080FFu;
}

void TestBlockView::blockColoursFollowTheState()
{
    QFETCH(int, state);
    QFETCH(bool, changedAfterStart);
    QFETCH(quint32, back);
    QFETCH(quint32, text);

    m_config.NoAnswerTextColor = 0x800000;
    m_config.Warning1.TextColor = 0xFF0000;
    m_config.Warning2.TextColor = 0x008000;
    m_config.FinalTextColor = 0xFFFFFF;
    // A name of wide letters puts many text pixels in the middle area.
    m_calls.open(makeCall(3, state, QStringLiteral("WMWMW")), false);
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    // The colours change after the view is built but before its Refresh.
    if (changedAfterStart) {
        m_config.Warning1.BackColor = 0x00FF00;
        m_config.Warning1.TextColor = 0x0080FF;
    }
    view.Refresh(false);

    const QImage shot = view.grab().toImage();
    const QRect block = view.blockRect(0);
    QCOMPARE(shot.pixelColor(fillPoint(block)), fromColorRef(back));
    const int line = block.height() / 4;
    // The area spans the block's second and third quarters, 5 pixels in from each side, where the
    // caller name is drawn; at least one pixel there must be the text colour.
    const QRect middle(block.left() + 5, block.top() + line + 2, block.width() - 10, 2 * line - 2);
    QVERIFY(pixelsOf(shot, middle, fromColorRef(text)) > 0);
}

void TestBlockView::fontsFitTheirLines_data()
{
    QTest::addColumn<int>("height"); // of a 3-row view
    QTest::addColumn<bool>("smallKept");
    QTest::addColumn<bool>("largeKept");

    // At 81 the blocks are 27 pixels, the small line (27-4)/4 = 5 and the large line (27-4)/2 =
    // 11, so only the large font is made anew; at 39 the lines are 2 and 4, both at most 5, so
    // neither is.
    QTest::newRow("blocks of 27 pixels: the small target is 5, its font stays") << 81 << true << false;
    QTest::newRow("blocks of 13 pixels: both targets at most 5, both fonts stay") << 39 << true << true;
    QTest::newRow("blocks of 60 pixels: both fonts are made anew") << 180 << false << false;
}

void TestBlockView::fontsFitTheirLines()
{
    QFETCH(int, height);
    QFETCH(bool, smallKept);
    QFETCH(bool, largeKept);

    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(900, 900);
    view.show();
    // A 900-high view gives 300-pixel blocks and fixes the starting sizes the later ones are
    // compared with.
    view.Refresh(true);
    const int small = view.smallFontPixelSize();
    const int large = view.largeFontPixelSize();
    QVERIFY(small < large);

    view.resize(900, height);
    view.Refresh(true);
    // The default grid has 3 rows; below, 4 pixels come off for the gap and the rest is split into
    // quarters for the small font's line and halves for the large one's.
    const int blockHeight = height / 3;
    if (smallKept)
        QCOMPARE(view.smallFontPixelSize(), small);
    else
        QVERIFY(view.smallFontPixelSize() < small);
    if (largeKept)
        QCOMPARE(view.largeFontPixelSize(), large);
    else
        QVERIFY(view.largeFontPixelSize() < large);

    // A font made anew is the largest whose sample, an ideograph beside Latin
    // letters, fits its line as drawn: with the taller line of the face that
    // draws the ideograph where the interface face has none.
    auto sampleHeight = [](int pixels) {
        // Arial is the reference face; the ideograph draws in another face whose taller line is
        // what must fit.
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(pixels);
        return QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("\u4E2DTes")).height();
    };
    const struct
    {
        bool kept;
        int pixels;
        int line;
    } fonts[] = {{smallKept, view.smallFontPixelSize(), (blockHeight - 4) / 4},
                 {largeKept, view.largeFontPixelSize(), (blockHeight - 4) / 2}};
    for (const auto& font : fonts) {
        if (font.kept)
            continue;
        // Together with the next check this pins the size: it fits its line, and one pixel more
        // would not.
        QVERIFY2(sampleHeight(font.pixels) <= font.line, qPrintable(QString::number(font.pixels)));
        QVERIFY2(sampleHeight(font.pixels + 1) > font.line, qPrintable(QString::number(font.pixels)));
    }
}

void TestBlockView::enterAndEscapeStayInTheView_data()
{
    QTest::addColumn<int>("key");

    QTest::newRow("Escape does not close the window around the view") << int{Qt::Key_Escape};
    QTest::newRow("Return does not press the window's default button") << int{Qt::Key_Return};
    QTest::newRow("Enter on the keypad does not press it either") << int{Qt::Key_Enter};
}

void TestBlockView::enterAndEscapeStayInTheView()
{
    QFETCH(int, key);

    // A dialog with a default OK button wired to accept holds the view, as a window around it
    // would.
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new CBlockViewDlg(m_calls, m_config, m_lists, &window);
    layout->addWidget(view);
    auto* ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
    layout->addWidget(ok);
    window.resize(400, 300);
    window.show();
    QTest::keyClick(view, static_cast<Qt::Key>(key));
    // Escape would reject and hide the dialog, which isVisible catches.
    QVERIFY(window.isVisible());
    // Return or Enter reaching the default button would accept the dialog and set result to 1
    // instead of 0.
    QCOMPARE(window.result(), 0);
}

void TestBlockView::namesShrinkBeforeTheyAreCut_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("size"); // 1 the large font, 0 between, -1 the small font
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QSize>("viewSize");

    QTest::newRow("a short name keeps the large font")
        << QStringList{"Bar"} << 1 << false << QSize(1024, 768 - 80 - 50);
    QTest::newRow("names that differ only at the end shrink, stay whole and apart")
        << QStringList{"Terrace 1", "Terrace 2", "Terrace 3"} << 0 << false << QSize(1024, 768 - 80 - 50);
    QTest::newRow(
        "names that differ only at the end shrink in a view filling a 1920 × 1080 screen, the zone whole")
        << QStringList{"Terrace 1", "Terrace 2"} << 0 << false << QSize(1920, 1080);
    QTest::newRow("a Chinese name keeps the large font")
        << QStringList{QStringLiteral("\u4E2D\u5EAD")} << 1 << false << QSize(1024, 768 - 80 - 50);
    QTest::newRow("a name too long even in the small font is cut")
        << QStringList{QStringLiteral("Window seat beside the great fireplace of the east hall, table 214")}
        << -1 << true << QSize(1024, 768 - 80 - 50);
}

void TestBlockView::namesShrinkBeforeTheyAreCut()
{
    QFETCH(QStringList, names);
    QFETCH(int, size);
    QFETCH(bool, cut);
    QFETCH(QSize, viewSize);
    // A 3 × 4 grid in the display view of a 1024 × 768 main window, or filling
    // a 1920 × 1080 screen.
    m_config.DisplayRows = 3;
    m_config.DisplayColumns = 4;
    for (int i = 0; i < names.size(); ++i) {
        CALL_ITEM call = makeCall(static_cast<quint16>(i + 1), 1, names.at(i));
        // A long zone name on every call, which must still appear whole on the top line.
        call.LayerName = QStringLiteral("Garden Terrace North");
        m_calls.open(call, false);
    }
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(viewSize);
    view.show();
    view.Refresh(true);

    QStringList drawn;
    for (int i = 0; i < names.size(); ++i) {
        const CBlockViewDlg::DrawnTexts texts = view.drawnTexts(i);
        drawn << texts.callerName;
        QCOMPARE(texts.callerName == names.at(i), !cut);
        // size 1 pins the large font and -1 the small one, while 0 requires a size strictly
        // between them.
        if (size > 0)
            QCOMPARE(texts.callerPixelSize, view.largeFontPixelSize());
        else if (size < 0)
            QCOMPARE(texts.callerPixelSize, view.smallFontPixelSize());
        else
            QVERIFY(texts.callerPixelSize > view.smallFontPixelSize() &&
                    texts.callerPixelSize < view.largeFontPixelSize());
        // A cut name ends with the ellipsis character; a whole one equals its source.
        QCOMPARE(texts.callerName.endsWith(QChar(0x2026)), cut);
        // Drawn with the face that has its characters, the name is no
        // higher than its two lines.
        QFont nameFont(QStringLiteral("Arial"));
        nameFont.setPixelSize(texts.callerPixelSize);
        QVERIFY(QFontMetrics(nameFont).size(Qt::TextSingleLine, texts.callerName).height() <=
                view.blockRect(i).height() / 2);
        // The time and the whole zone fit the top line.
        QCOMPARE(texts.topLine, QStringLiteral("12:34:56  Garden Terrace North"));
    }
    // The set drops duplicates, so equal sizes mean every drawn name differs.
    QCOMPARE(QSet<QString>(drawn.begin(), drawn.end()).size(), names.size());
}

void TestBlockView::serviceTypeShrinksBesideTheCountBeforeItIsCut_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("shrunk"); // 1 below the small font, 0 in it, -1 either
    QTest::addColumn<bool>("cut");

    // The display view of a 1024 × 768 and of a 1920 × 1080 main window,
    // 3 × 4 blocks; the button has two calls.
    const QSize small(1024, 768 - 80 - 50);
    const QSize large(1920, 1080 - 80 - 50);
    QTest::newRow("a short service type keeps the small font at 1024") << small << "Water" << 0 << false;
    QTest::newRow("a longer one shrinks beside the count at 1024, whole")
        << small << "Call for the bill" << 1 << false;
    QTest::newRow("a longer one fits whole at 1920") << large << "Call for the bill" << -1 << false;
    QTest::newRow("one too long even at the smallest size is cut")
        << small << "Call for the waiter of the east terrace and the bill, with the card machine" << 1
        << true;
}

void TestBlockView::serviceTypeShrinksBesideTheCountBeforeItIsCut()
{
    QFETCH(QSize, view);
    QFETCH(QString, service);
    QFETCH(int, shrunk);
    QFETCH(bool, cut);

    // The only service type is renamed per row, so both calls resolve to the text under test.
    m_lists.serviceTypes().front()->Type = service;
    m_config.DisplayRows = 3;
    m_config.DisplayColumns = 4;
    m_calls.open(makeCall(1), false);
    // Two calls of button 1 make the count "# 2 " that the service text shares its line with.
    m_calls.open(makeCall(1), false);
    CBlockViewDlg blocks(m_calls, m_config, m_lists);
    blocks.resize(view);
    blocks.show();
    blocks.Refresh(true);

    // The screenshot name joins the view width and the data tag, with spaces turned into dashes.
    saveScreenshot(QStringLiteral("windows-displayview-%1-%2")
                       .arg(view.width())
                       .arg(QTest::currentDataTag())
                       .replace(QLatin1Char(' '), QLatin1Char('-')),
                   &blocks);
    QCOMPARE(blocks.block(0).countText, QStringLiteral("# 2 "));
    const CBlockViewDlg::DrawnTexts drawn = blocks.drawnTexts(0);
    QCOMPARE(drawn.serviceText == service, !cut);
    QCOMPARE(drawn.serviceText.endsWith(QChar(0x2026)), cut);
    // shrunk -1 skips the size check, allowing either outcome.
    if (shrunk >= 0)
        QCOMPARE(drawn.servicePixelSize < blocks.smallFontPixelSize(), shrunk == 1);
    // Whatever is drawn keeps clear of the count.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(drawn.servicePixelSize);
    QFont countFont(QStringLiteral("Arial"));
    countFont.setPixelSize(blocks.smallFontPixelSize());
    // The block width less 10 pixels is the room on the line; the service text at its drawn size
    // plus the count in the small font must fit it.
    const int line = blocks.blockRect(0).width() - 10;
    QVERIFY(QFontMetrics(font).horizontalAdvance(drawn.serviceText) +
                QFontMetrics(countFont).horizontalAdvance(QStringLiteral("# 2 ")) <=
            line);
}

void TestBlockView::lastBlockTellsHowManyMoreButtonsCall()
{
    // On 1 × 2 buttons 1 and 2 take the blocks while 3 and 4 are hidden; the last block counts
    // hidden buttons, not calls, so button 4's second call leaves it at 2.
    m_config.DisplayRows = 1;
    m_config.DisplayColumns = 2;
    for (quint16 addr = 1; addr <= 4; ++addr)
        m_calls.open(makeCall(addr), false);
    m_calls.open(makeCall(4), false); // a second call of a hidden button counts once
    CBlockViewDlg view(m_calls, m_config, m_lists);
    view.resize(600, 400);
    view.show();
    view.Refresh(false);
    QCOMPARE(view.block(0).moreButtons, 0);
    QCOMPARE(view.block(1).moreButtons, 2);

    // Closing button 3's calls leaves one hidden button; closing button 4's then leaves none.
    removeCalls(m_calls, 3);
    view.Refresh(false);
    QCOMPARE(view.block(1).moreButtons, 1);
    removeCalls(m_calls, 4);
    view.Refresh(false);
    QCOMPARE(view.block(1).moreButtons, 0);
}

// QTEST_MAIN creates the application the widgets need and runs every test slot; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestBlockView)
#include "tst_blockview.moc"
