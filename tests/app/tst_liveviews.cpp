// The main window's three live views as they follow the call board: each
// keeps its own copy of what it draws, and all of them agree with the board.

#include "BlockViewDlg.h"
#include "CallBoard.h"
#include "CallPress.h"
#include "DataContext.h"
#include "DateText.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "LayerPanel.h"
#include "LayoutViewDlg.h"
#include "MyButton.h"
#include "MyListCtrl.h"
#include "ReportViewDlg.h"
#include "Schema.h"
#include "Screenshots.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "WindowFixture.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

#include <map>
#include <set>

namespace {

// The service key that the tests press to cancel a button. After a press with it, the button's
// calls are closed and its stage falls to 0, as the checks after each cancel show.
constexpr quint8 kCancel = 10;

// Where the views differ from the board, one line each; empty when they agree.
QStringList disagreements(CVarnickDlg& window)
{
    // Every check below compares a view against this single copy of the board's calls. The
    // pointers kept in byId and first point into it and stay valid until the function returns.
    QStringList found;
    const CallBoard& board = window.board();
    const QList<CALL_ITEM> calls = board.calls();

    // The report view: one row per open call, in the group of its state,
    // showing its elapsed time up to the board's latest tick or event; each
    // group in call-time order.
    const CReportViewDlg& report = *window.reportView();
    // Each open call must have exactly one row; a missing or extra row shows here before the row
    // checks below.
    if (report.rowCount() != calls.size())
        found << QStringLiteral("report: %1 rows for %2 calls").arg(report.rowCount()).arg(calls.size());
    // Looking calls up by CallId lets the report rows be checked in any order; if two calls shared
    // an id, the later one would win.
    std::map<quint64, const CALL_ITEM*> byId;
    for (const CALL_ITEM& call : calls)
        byId[call.CallId] = &call;
    // insert() returns false in .second for an id already seen, which catches a call shown on two
    // rows.
    std::set<quint64> listed;
    // The CallTime of the last row seen in each group. operator[] starts a new group at 0, so the
    // first row of any group always passes the order check.
    std::map<int, quint32> lastTimeInGroup;
    for (int row = 0; row < report.rowCount(); ++row) {
        const CALL_ITEM* shown = report.rowCall(row);
        const auto it = byId.find(shown->CallId);
        // An unknown call and a repeated one get the same message, and the row is skipped so that
        // its later checks do not report the same fault again.
        if (it == byId.end() || !listed.insert(shown->CallId).second) {
            found << QStringLiteral("report row %1: call %2 is not open or listed twice")
                         .arg(row)
                         .arg(shown->CallId);
            continue;
        }
        const CALL_ITEM& call = *it->second;
        if (report.rowGroup(row) != call.State)
            found << QStringLiteral("report row %1 (call %2): group %3, state %4")
                         .arg(row)
                         .arg(call.CallId)
                         .arg(report.rowGroup(row))
                         .arg(call.State);
        // Whole seconds from the call's start tick to the board's current time, clamped at 0 so
        // that a start later than now never goes negative. Example: startTick 1000 and nowMs 62500
        // give 61500 / 1000 = 61 s.
        const auto elapsed = static_cast<quint32>(std::max<qint64>(0, board.nowMs() - call.startTick) / 1000);
        // The AverageTime column must show exactly the duration text DateText makes for that
        // number of seconds.
        if (report.cellText(row, CReportViewDlg::AverageTime) != DateText::duration(elapsed))
            found << QStringLiteral("report row %1: elapsed %2, the board counts %3 s")
                         .arg(row)
                         .arg(report.cellText(row, CReportViewDlg::AverageTime))
                         .arg(elapsed);
        // A reference into the map, so the assignment after the check updates the group's last
        // time for the next row. Equal call times count as in order.
        quint32& last = lastTimeInGroup[report.rowGroup(row)];
        if (call.CallTime < last)
            found << QStringLiteral("report row %1: out of call-time order in its group").arg(row);
        last = call.CallTime;
    }
    // The groups follow one another: no answer, then the warnings by stage.
    int previousTop = -1;
    // Group headers must appear top to bottom in the order 1, 3, 4, 5. A group with no header rect
    // is skipped; it counts as missing only when it has calls and the whole list fits in the
    // viewport, since otherwise its header may simply be scrolled away.
    for (int group : {1, 3, 4, 5}) {
        const QRect header = report.list()->groupHeaderRect(group);
        const bool any =
            std::any_of(calls.begin(), calls.end(), [group](const CALL_ITEM& c) { return c.State == group; });
        if (header.isEmpty()) {
            if (any && report.list()->viewport()->height() > report.list()->contentHeight())
                found << QStringLiteral("report: group %1 has no header").arg(group);
            continue;
        }
        // Each header must sit strictly below the last header found. Skipped groups do not move
        // previousTop.
        if (header.top() <= previousTop)
            found << QStringLiteral("report: group %1 is above an earlier group").arg(group);
        previousTop = header.top();
    }

    // The display view: one block per button in the order of the buttons'
    // first calls, showing that first call and the button's count.
    const CBlockViewDlg& display = *window.displayView();
    // In one pass over the calls in board order: order lists each button once at its first call,
    // counts holds each button's calls, and first holds the call its block shows. counts[addr]++
    // is 0 only on a button's first call. Example: calls on buttons 7, 3, 7 give order {7, 3},
    // counts {7: 2, 3: 1}.
    std::vector<quint16> order;
    std::map<quint16, int> counts;
    std::map<quint16, const CALL_ITEM*> first;
    for (const CALL_ITEM& call : calls) {
        if (counts[call.Addr]++ == 0) {
            order.push_back(call.Addr);
            first[call.Addr] = &call;
        }
    }
    const int blocks = display.blockCount();
    for (int i = 0; i < blocks; ++i) {
        const CBlockViewDlg::BlockContent block = display.block(i);
        // Blocks past the last button are allowed but must show no call.
        if (static_cast<size_t>(i) >= order.size()) {
            if (block.hasCall)
                found << QStringLiteral("display block %1 shows button %2, none is left")
                             .arg(i)
                             .arg(block.addr);
            continue;
        }
        const quint16 addr = order[static_cast<size_t>(i)];
        const CALL_ITEM& call = *first[addr];
        const quint32 t = call.CallTime;
        // The call's seconds of the day as hh:mm:ss with leading zeros. Example: 50707 gives
        // 14:05:07, since 50707 / 3600 = 14, 50707 % 3600 / 60 = 5, and 50707 % 60 = 7.
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(t / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(t % 3600 / 60, 2, 10, QLatin1Char('0'))
                                 .arg(t % 60, 2, 10, QLatin1Char('0'));
        // A block must show its button's first call in every field it draws. The top line only has
        // to begin with the call time, so whatever follows it on that line is not checked.
        if (!block.hasCall || block.addr != addr || block.count != counts[addr] ||
            block.state != call.State || block.callerName != call.CallerName ||
            !block.topLine.startsWith(time))
            found << QStringLiteral(
                         "display block %1: button %2 ×%3 state %4 \"%5\" \"%6\"; the board: button "
                         "%7 ×%8 state %9 at %10")
                         .arg(i)
                         .arg(block.addr)
                         .arg(block.count)
                         .arg(block.state)
                         .arg(block.callerName, block.topLine)
                         .arg(addr)
                         .arg(counts[addr])
                         .arg(call.State)
                         .arg(time);
    }
    // The buttons that get no block; clamped at 0 when the blocks outnumber the buttons. With 250
    // buttons and 48 blocks, the last block must tell of 202 more.
    const int hidden = std::max(0, static_cast<int>(order.size()) - blocks);
    if (blocks > 0 && display.block(blocks - 1).moreButtons != hidden)
        found << QStringLiteral("display: the last block tells of %1 more buttons, %2 are left out")
                     .arg(display.block(blocks - 1).moreButtons)
                     .arg(hidden);

    // The floor plan: every button's live state as the board has it.
    const CLayerPanel& panel = *window.layoutView()->panel();
    // The plan must match the board's state for every button that the board keeps a state for.
    // Buttons the board does not list are not checked on the panel.
    const ButtonStates& states = board.buttonStates();
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (!(panel.buttonState(it.key()) == it.value()))
            found << QStringLiteral("plan: button %1 stage %2 with %3 calls, the board: stage %4 with %5")
                         .arg(it.key())
                         .arg(panel.buttonState(it.key()).stage)
                         .arg(panel.buttonState(it.key()).openCalls)
                         .arg(it.value().stage)
                         .arg(it.value().openCalls);
    }
    // A check of the board against itself: each button's openCalls must equal its count of open
    // calls. value() on a missing button gives a default state, so a button with calls but no
    // entry also shows up here.
    for (const auto& [addr, count] : counts) {
        if (states.value(addr).openCalls != count)
            found << QStringLiteral("board: button %1 has %2 calls, its state says %3")
                         .arg(addr)
                         .arg(count)
                         .arg(states.value(addr).openCalls);
    }
    return found;
}

} // namespace

// Each test runs against an installation set up by WindowFixture (m_data, m_language and m_link
// come from it). The same test clock is shared by every window a test makes.
class TestLiveViews : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    // init runs before each test and cleanup after it, so each test starts from a freshly seeded
    // installation with no callers and no open calls.
    void init();
    void cleanup();
    void callsBringTheWindowAndTheirPlanIntoView_data();
    void callsBringTheWindowAndTheirPlanIntoView();
    void aCancelOnThePlanInViewBlinksIt();
    void viewsOfAThousandOpenCallsAgreeWithTheBoard();
    void openCallsAsTheOperatorSeesThem_data();
    void openCallsAsTheOperatorSeesThem();

private:
    // Buttons 1..count, named "Table n", on the terrace (layer 1) when odd,
    // in the garden (layer 2, below the terrace) when even.
    void addButtons(int count);

    // The board and the windows read time from this clock. The tests move it forward with
    // advance() so that calls age and change stage without real waiting.
    TestClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7))};
};

void TestLiveViews::init()
{
    // Two plans: Terrace with ID 1 at the root (ParentID 0), and Garden with ID 2 under it.
    const auto seed = [](Database& db) {
        db.exec(QStringLiteral("INSERT INTO TB_Layer (ID, ParentID, LayerName) VALUES (1, 0, 'Terrace'), "
                               "(2, 1, 'Garden')"));
    };
    QString error;
    QVERIFY2(startInstallation(seed, &error), qPrintable(error));
}

void TestLiveViews::cleanup()
{
    stopInstallation();
}

// All rows go in one transaction. The prepared statement is reset after each run so that it can be
// bound again. Reloading the caller list afterwards lets a window made later see the new buttons;
// an empty result from loadCallers means the load succeeded, as each test here expects.
void TestLiveViews::addButtons(int count)
{
    Transaction transaction(*m_data->db);
    Statement insert = m_data->db->prepare(
        QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (?1, ?2, ?3)"));
    for (int addr = 1; addr <= count; ++addr) {
        // An odd address gives LayerID 1, the terrace; an even one gives 2, the garden.
        insert.bind(1, addr).bind(2, QStringLiteral("Table %1").arg(addr)).bind(3, addr % 2 ? 1 : 2).run();
        insert.reset();
    }
    transaction.commit();
    QVERIFY(m_data->lists.loadCallers(*m_data->db).isEmpty());
}

void TestLiveViews::callsBringTheWindowAndTheirPlanIntoView_data()
{
    // The value is written into the SQL text as it stands, so "NULL" and "-1" reach the database
    // as SQL values, not as quoted text.
    QTest::addColumn<QString>("stored"); // the button's TB_Caller.LayerID
    QTest::addColumn<int>("shown");      // the plan the layout view shows after its call
    QTest::addColumn<QString>("zone");   // the call's zone

    QTest::newRow("a button on a child plan brings that plan") << "2" << 2 << "Garden";
    QTest::newRow("a button on the root plan brings the root") << "-1" << 0 << "";
    QTest::newRow("a button on no plan leaves the plan shown") << "NULL" << 1 << "";
    QTest::newRow("a 0 of an older database is on no plan either") << "0" << 1 << "";
}

void TestLiveViews::callsBringTheWindowAndTheirPlanIntoView()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    QFETCH(QString, zone);
    execSql(*m_data->db, QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (5, 'Bar', 1), "
                                        "(14, 'Table 14', %1)")
                             .arg(stored));
    QVERIFY(m_data->lists.loadCallers(*m_data->db).isEmpty());
    // The window is built on the fixture's data, language and link and on this test's clock. It
    // starts hidden, as the first check relies on.
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    CLayoutViewDlg& layout = *window.layoutView();

    // The window is hidden (in the tray): the first call brings it back.
    QVERIFY(!window.isVisible());
    // Button 5 is on plan 1, the terrace, so this first call both shows the window and brings plan
    // 1 into view.
    window.board().handleCallEvent(press(5, 1, 36000, {}, 20260309));
    QVERIFY(window.isVisible());
    QCOMPARE(layout.currentLayerId(), 1);
    QCOMPARE(window.board().calls().front().LayerName, QStringLiteral("Terrace"));

    // The second call comes from button 14, whose stored LayerID decides which plan is shown
    // afterwards and which zone name the call carries.
    window.board().handleCallEvent(press(14, 1, 36001, {}, 20260309));
    QCOMPARE(layout.currentLayerId(), shown);
    QCOMPARE(window.board().calls().back().LayerName, zone);
    // The display view stays the view in front.
    QCOMPARE(window.currentView(), CVarnickDlg::DisplayView);
}

void TestLiveViews::aCancelOnThePlanInViewBlinksIt()
{
    execSql(
        *m_data->db,
        QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (5, 'Bar', 1), (6, 'Pond', 2)"));
    QVERIFY(m_data->lists.loadCallers(*m_data->db).isEmpty());
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    CLayerPanel& panel = *window.layoutView()->panel();
    // Button 6 is on the garden and button 5 on the terrace. Because the later call wins, plan 1
    // is in view before the cancels.
    window.board().handleCallEvent(press(6, 1, 36000, {}, 20260309));
    window.board().handleCallEvent(press(5, 1, 36001, {}, 20260309));
    QCOMPARE(window.layoutView()->currentLayerId(), 1);

    // A cancel of a button on another plan leaves the blink as it is.
    bool phase = panel.blinkPhase();
    // The phase is compared against its value from before the cancel; a cancel on the garden must
    // not flip it while the terrace is in view.
    window.board().handleCallEvent(press(6, kCancel, 36010, {}, 20260309));
    QCOMPARE(panel.blinkPhase(), phase);
    QCOMPARE(panel.buttonState(6).stage, 0);
    // One on the plan in view shows at once.
    window.board().handleCallEvent(press(5, kCancel, 36011, {}, 20260309));
    // A cancel on the plan in view flips the phase straight away, without waiting for the next
    // blink.
    QCOMPARE(panel.blinkPhase(), !phase);
    // Its latest call stays for the tooltip.
    QCOMPARE(panel.buttonState(5).stage, 0);
    // The closed button keeps the CallTime and service key of its last call, even though its stage
    // is back to 0.
    QCOMPARE(panel.buttonState(5).callTime, 36001u);
    QCOMPARE(panel.buttonState(5).callKey, quint8(1));
}

void TestLiveViews::viewsOfAThousandOpenCallsAgreeWithTheBoard()
{
    // 1000 presses on 250 buttons, 200 ms of test clock between presses, so the oldest call is
    // about 200 s old by the last press. The ticks later spread the calls over every stage.
    constexpr int kButtons = 250;
    constexpr int kPresses = 1000;
    constexpr int kGapMs = 200; // between two presses: the first is 200 s old at the last
    addButtons(kButtons);
    // The thresholds fall every 60 s inside that 200 s span, so each stage gets a share of the
    // calls. Six rows by eight columns make the display view show far fewer blocks than there are
    // buttons, so the hidden-button count is tested.
    COMMON_CONFIG& config = m_data->config;
    config.Warning1.Threshold = 60;
    config.Warning2.Threshold = 120;
    config.FinalThreshold = 180;
    config.TimeRecordAfterFinal = 1; // calls stay open in the final stage
    config.SortOrder = 0;
    config.DisplayRows = 6;
    config.DisplayColumns = 8;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    CallBoard& board = window.board();
    window.resize(1920, 1080);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Presses across the buttons in a shuffled order, with several service
    // keys; the views take each one as it comes.
    const quint32 start = 14 * 3600 + 5 * 60 + 7;
    for (int i = 0; i < kPresses; ++i) {
        // 97 and 250 have no common factor, so each run of 250 presses hits every button once and
        // each button gets exactly four presses, in a scattered order: i = 0, 1, 2, 3 give buttons
        // 1, 98, 195, 42.
        const quint16 addr = static_cast<quint16>((i * 97) % kButtons + 1);
        // Service keys cycle 1 to 4. Call times advance one second per five presses, so press 999
        // is stamped 199 s after the start.
        board.handleCallEvent(press(addr, static_cast<quint8>(1 + i % 4),
                                    start + static_cast<quint32>(i * kGapMs / 1000), {}, 20260309));
        m_clock.advance(kGapMs);
    }
    QCOMPARE(board.openCalls(), kPresses);
    QStringList wrong = disagreements(window);
    // At most ten disagreements are printed, so a broken view does not flood the output.
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join('\n')));

    // Ticks move the older calls through the warning stages; each stage has
    // calls in it.
    board.tick();
    // Two ticks one second apart put the board's time about 201 s after the first press. Calls are
    // then spread from about 1 s to 201 s old, which places roughly 105 of them past the final
    // threshold of 180 s and about 300 in each earlier band.
    m_clock.advance(1000);
    board.tick();
    std::map<qint32, int> inState;
    for (const CALL_ITEM& call : board.calls())
        ++inState[call.State];
    // Exactly four states occur, matching the four report groups 1, 3, 4, 5, and each must hold at
    // least 100 calls for the per-group check below to mean something.
    QCOMPARE(inState.size(), std::size_t(4));
    for (const auto& [state, count] : inState)
        QVERIFY2(count >= 100, qPrintable(QStringLiteral("%1 calls in state %2").arg(count).arg(state)));
    wrong = disagreements(window);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join('\n')));
    // The report is also checked per group: the rows under each group must number exactly as many
    // as the calls in that state.
    QCOMPARE(window.reportView()->rowCount(), kPresses);
    for (const auto& [state, count] : inState) {
        int rows = 0;
        for (int row = 0; row < window.reportView()->rowCount(); ++row)
            rows += window.reportView()->rowGroup(row) == state ? 1 : 0;
        QCOMPARE(rows, count);
    }
    // Block 0 shows button 1, whose first call came first and is therefore the oldest; it has
    // passed the final threshold.
    QCOMPARE(window.displayView()->block(0).state, 5);

    // Half the buttons cancel: their calls close and are recorded; the rest
    // go on escalating.
    int cancelled = 0;
    // Each even button's open calls are counted before its cancel closes them, so cancelled ends
    // up as the number of calls these 125 buttons held.
    for (quint16 addr = 2; addr <= kButtons; addr += 2) {
        cancelled += board.buttonState(addr).openCalls;
        board.handleCallEvent(press(addr, kCancel, start + 300, {}, 20260309));
    }
    // Thirty seconds on and a tick let the views catch up with the closed calls before they are
    // compared.
    m_clock.advance(30'000);
    board.tick();
    QCOMPARE(board.openCalls(), kPresses - cancelled);
    QCOMPARE(window.reportView()->rowCount(), kPresses - cancelled);
    // Each cancelled call leaves one TB_CallRecord row with State 2, and no other row has that
    // state.
    QCOMPARE(scalar(*m_data->db, QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE State = 2")),
             cancelled);
    for (quint16 addr = 2; addr <= kButtons; addr += 2) {
        QCOMPARE(window.layoutView()->panel()->buttonState(addr).openCalls, 0);
        QCOMPARE(window.layoutView()->panel()->buttonState(addr).stage, 0);
    }
    wrong = disagreements(window);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join('\n')));

    // A window made while the board has open calls (as after a restart that
    // brought them back) starts from what the board holds.
    CVarnickDlg later(*m_data, *m_language, *m_link, board, m_clock);
    later.resize(1024, 768);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    wrong = disagreements(later);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join('\n')));
}

void TestLiveViews::openCallsAsTheOperatorSeesThem_data()
{
    // The view to show, the numbered control that selects it, and a short name used in the
    // screenshot file name.
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("selector"); // the button that selects the view
    QTest::addColumn<QString>("name");

    QTest::newRow("the display view") << int{CVarnickDlg::DisplayView} << 1122 << "display";
    QTest::newRow("the layout view") << int{CVarnickDlg::LayoutView} << 1079 << "layout";
    QTest::newRow("the report view") << int{CVarnickDlg::ReportView} << 1074 << "report";
}

void TestLiveViews::openCallsAsTheOperatorSeesThem()
{
    QFETCH(int, view);
    QFETCH(int, selector);
    QFETCH(QString, name);

    // A terrace plan with 30 tables, an icon, four service types; 34 calls
    // of the 30 tables over three and a half minutes, so that every stage
    // shows.
    constexpr int kTables = 30;
    // A plain plan picture, saved under the layer folder as the file name that TB_Layer row 1 is
    // then given.
    QImage plan(1200, 800, QImage::Format_RGB32);
    plan.fill(QColor(236, 232, 220));
    {
        QPainter painter(&plan);
        painter.setPen(QPen(QColor(150, 140, 120), 6));
        painter.drawRect(20, 20, 1160, 760);
        painter.drawLine(600, 20, 600, 500);
    }
    QVERIFY(plan.save(QDir(m_data->folder.layerDir).filePath(QStringLiteral("terrace.png"))));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(60, 110, 200));
        painter.drawEllipse(3, 3, 26, 26);
    }
    // The icon is stored as PNG bytes in TB_Resource row 1, which every table refers to through
    // ResID.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    Statement resource = m_data->db->prepare(QStringLiteral(
        "INSERT INTO TB_Resource (ID, ResName, Width, Height, Image) VALUES (1, 'Table', 32, 32, ?1)"));
    resource.bind(1, png).run();
    Schema::idsFollowRows(*m_data->db);
    execSql(*m_data->db, QStringLiteral("UPDATE TB_Layer SET FileName = 'terrace.png' WHERE ID = 1"));
    execSql(*m_data->db, QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (1, 'Water'), "
                                        "(2, 'Call for the bill'), (3, 'Waiter'), (4, 'Coffee')"));
    // Thirty 32-by-32 tables on plan 1, six to a row, 190 px apart across and 140 px down. Table
    // 30 (i = 29) lands at x = 100 + 5 * 190 = 1050 and y = 100 + 4 * 140 = 660, inside the 1200
    // by 800 plan. Every seventh table from i = 3 gets a long name, which tests how long names
    // fit.
    Statement caller =
        m_data->db->prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID, ResID, x, y, w, h) "
                                           "VALUES (?1, ?2, 1, 1, ?3, ?4, 32, 32)"));
    for (int i = 0; i < kTables; ++i) {
        caller.reset();
        caller.bind(1, i + 1)
            .bind(2, i % 7 == 3 ? QStringLiteral("Window seat by the fireplace %1").arg(i + 1)
                                : QStringLiteral("Table %1").arg(i + 1))
            .bind(3, 100 + (i % 6) * 190)
            .bind(4, 100 + (i / 6) * 140)
            .run();
    }
    QVERIFY(m_data->lists.loadResources(*m_data->db).isEmpty());
    QVERIFY(m_data->lists.loadServiceTypes(*m_data->db).isEmpty());
    QVERIFY(m_data->lists.loadCallers(*m_data->db).isEmpty());
    COMMON_CONFIG& config = m_data->config;
    config.Warning1.Threshold = 60;
    config.Warning2.Threshold = 120;
    config.FinalThreshold = 180;
    config.TimeRecordAfterFinal = 1;
    config.DisplayRows = 4;
    config.DisplayColumns = 6;

    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const quint32 start = 14 * 3600 + 5 * 60 + 7;
    for (int i = 0; i < kTables + 4; ++i) {
        // 34 presses: the first 30 visit every table once in a scattered order, since 7 and 30
        // have no common factor; the last four call tables 1 to 4 again. Each press is 6 s after
        // the last, with a tick after each, so the first call is about 204 s old at the end and
        // every stage is reached.
        const quint16 addr = static_cast<quint16>(i < kTables ? (i * 7) % kTables + 1 : i - kTables + 1);
        window.board().handleCallEvent(
            press(addr, static_cast<quint8>(1 + i % 5), start + static_cast<quint32>(i * 6), {}, 20260309));
        m_clock.advance(6000);
        window.board().tick();
    }
    // The selector is clicked after the calls, so each view must show calls that arrived while
    // another view was in front.
    window.button(selector)->click();
    QCOMPARE(window.currentView(), CVarnickDlg::View(view));
    QTest::qWait(100); // the layout view's plan settles and blinks
    // The screenshot's file name carries the window's size and the view's name, so runs at other
    // sizes keep separate pictures.
    const QString size = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
    saveScreenshot(QStringLiteral("views-%1-%2").arg(size, name), &window);

    // The view takes the window between the button bar and the status bar.
    QWidget* shown = window.view(CVarnickDlg::View(view));
    QVERIFY(shown->isVisible());
    // The view must lie wholly inside the window and take its full width.
    QVERIFY(window.rect().contains(shown->geometry()));
    QCOMPARE(shown->width(), window.width());
    const QStringList wrong = disagreements(window);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join('\n')));
    std::set<qint32> stages;
    for (const CALL_ITEM& call : window.board().calls())
        stages.insert(call.State);
    // Exactly the four states that the report groups expect, none missing and none extra.
    QCOMPARE(stages, (std::set<qint32>{1, 3, 4, 5}));
    if (view == CVarnickDlg::LayoutView) {
        // Every table calls on the plan in view, each in its own place.
        QCOMPARE(window.layoutView()->currentLayerId(), 1);
        const CLayerPanel& panel = *window.layoutView()->panel();
        int calling = 0;
        // Counts the visible plan entities that are buttons with a live stage, and checks each
        // lies within the panel. All 30 tables must be found and none may be drawn outside.
        for (const PLAN_ENTITY& entity : panel.entities()) {
            if (entity.caller && entity.visible && panel.buttonState(entity.caller->Addr).stage > 0) {
                ++calling;
                QVERIFY(panel.rect().contains(entity.rect));
            }
        }
        QCOMPARE(calling, kTables);
    }
}

QTEST_MAIN(TestLiveViews)
#include "tst_liveviews.moc"
