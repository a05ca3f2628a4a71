/*
 * Exercises CallBoard, which turns button presses into open calls, moves them through warning
 * stages as tick() sees time pass, and writes closed calls to TB_CallRecord. init() gives each
 * test a fresh temporary database seeded with three callers, one service type and one duty row.
 * Each test then drives the board by hand: handleCallEvent() feeds presses, TestClock::advance()
 * moves time and tick() lets the board escalate, close and retry. Faults are staged through
 * FaultyDatabase, a second connection holding the write lock, folder permissions or a file size
 * limit. Boards given a CallJournal are checked to carry open calls and refused rows across a
 * restart through replay().
 */
#include "CallBoard.h"
#include "CallJournal.h"
#include "CallPress.h"
#include "CommonConfig.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "DutyTimetable.h"
#include "FaultyDatabase.h"
#include "PendingImport.h"
#include "ReferenceLists.h"
#include "Schema.h"
#include "StageSoundPlayer.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestViews.h"
#include "WithoutPrivileges.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// One TB_CallRecord row as records() reads it; the field order matches that SELECT's column order.
struct Row
{
    int addr;
    int state;
    qint64 responseTime;
    qint64 procTime;
    QString procPersonnel;
};

// "Addr CallTime" of every recorded row, in the order written.
QStringList recordedCalls(Database& db)
{
    QStringList rows;
    // ORDER BY ID gives insertion order, which the tests use to check that waiting rows are
    // written in the order their calls closed, and each only once.
    Statement q = db.prepare(QStringLiteral("SELECT Addr, CallTime FROM TB_CallRecord ORDER BY ID"));
    while (q.next())
        rows << QStringLiteral("%1 %2").arg(q.integer(0)).arg(q.int64(1));
    return rows;
}

// Builds a journal Event entry as a press would leave it. wallMs is the wall-clock moment of the
// press, and replay() measures the call's age from it: in replay_data a press 3.5 s old comes back
// in stage 4 and one an hour old is closed at the final threshold.
JournalEntry eventEntry(quint16 addr, quint8 key, quint32 time, qint64 wallMs)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Event;
    entry.wallMs = wallMs;
    entry.event.Addr = addr;
    entry.event.KeyCode = key;
    entry.event.Time = time;
    // Fixed call date, shared with the SQL literals and the expected log line further down.
    entry.event.Date = 20261216;
    return entry;
}

// Builds the entry holding the names resolved for an opened call. It is linked to its Event entry
// by callId, which is the sequence number that append() returned for that event.
JournalEntry openedEntry(quint64 callId, const QString& staff)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Opened;
    entry.callId = callId;
    entry.callerName = QStringLiteral("Table %1").arg(callId);
    entry.layerName = QStringLiteral("Hall 7");
    entry.serPersonnel = staff;
    return entry;
}

// Marks call callId as closed in state 2, the state a cancel press leaves in the tests above, with
// its processing time of day and its response time in seconds.
JournalEntry closedEntry(quint64 callId, quint32 procTime, quint32 response)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Closed;
    entry.callId = callId;
    entry.state = 2;
    entry.procTime = procTime;
    entry.responseTime = response;
    entry.procPersonnel = QStringLiteral("Mara");
    return entry;
}

// Reads every written record in insertion order so that tests can check state, times and the
// processing person field by field.
QList<Row> records(Database& db)
{
    QList<Row> rows;
    Statement q = db.prepare(QStringLiteral(
        "SELECT Addr, State, ResponseTime, ProcTime, ProcPersonnel FROM TB_CallRecord ORDER BY ID"));
    while (q.next())
        rows.append({q.integer(0), q.integer(1), q.int64(2), q.int64(3), q.text(4)});
    return rows;
}

// Notes what the board asks of the sound device.
class FakeSoundPlayer : public StageSoundPlayer
{
public:
    // Keeps only the file name, so expected lists need not spell out the temporary folder; loop
    // picks the "repeat" or "once" wording.
    void play(const QString& file, bool loop) override
    {
        requests << QStringLiteral("play %1 %2").arg(QFileInfo(file).fileName(), loop ? "repeat" : "once");
    }
    // Stops are noted too, so tests can check that a repeated sound ends exactly once and at the
    // right moment.
    void stop(const QString& file) override
    {
        requests << QStringLiteral("stop %1").arg(QFileInfo(file).fileName());
    }

    // Every request in arrival order; the stage sound tests compare the whole list.
    QStringList requests;
};

} // namespace

// Each slot builds its own CallBoard on the shared fixtures below, so no board outlives the test
// that made it.
class TestCallBoard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void escalation_data();
    void escalation();
    void secondWarningBelowFirst();
    void buttonShowsItsMostUrgentCall_data();
    void buttonShowsItsMostUrgentCall();
    void newCallIsNamedAndPlaced();
    void unknownButton();
    void cancelClosesEveryCallOfTheButton();
    void cancelEarlierThanTheCall();
    void cancelWithoutOpenCall();
    void sortOrderAndReorder();
    void threePressesThenCancel();
    void refusedRecordsWaitAndAreWrittenLater();
    void batchRefusedHalfwayIsWrittenWholeOnce();
    void callEventsNeverWaitForALockedDatabase();
    void staffOnDutyComeFromTheTimetableInMemory();
    void recordsStillRefusedAtExitAreWrittenAtTheNextStart();
    void recordsThatCannotBeKeptAreListedOnStandardError();
    void stageSounds_data();
    void stageSounds();
    void repeatedSoundLastsWhileAnyCallIsInTheStage();
    void repeatedSoundEndsWithTheBoard();
    void missingSoundFileGivesOneDebugLine();
    void replay_data();
    void replay();
    void pressesAreKeptBeforeTheBoardSeesThem();
    void recordsTheDatabaseRefusedAtExitWaitInTheJournal();
    void wallClockStepsNeitherEscalateNorClose();
    void journalThatCannotBeWrittenIsNamedAndMended();
    void journalGrowingWhileTheDatabaseRefusesIsNamed();
    void takenCallNamesItsPersonInChargeEverywhere();

private:
    // What a board with a journal leaves: the open calls ("addr time state
    // staff") and the recorded ones ("addr time state response").
    QStringList openCalls(const CallBoard& board) const;
    QStringList recorded() const;

    // Created again in init() and dropped in cleanup(), so each test starts from a fresh, newly
    // seeded database.
    std::unique_ptr<TempDatabase> m_temp;
    // Reset to the defaults in init(). Tests change thresholds before building a board;
    // sortOrderAndReorder shows that the board also sees a later change once reorder() is called.
    COMMON_CONFIG m_config;
    // Callers and service types loaded from the seeded tables in init() and freed in cleanup().
    ReferenceLists m_lists;
    // The duty timetable the board consults in memory; staffOnDutyComeFromTheTimetableInMemory
    // relies on it never going back to TB_Onduty.
    DutyTimetable m_duty;
    // Moves only when a test calls advance() or setNow(), so every stage change traces back to
    // those calls.
    TestClock m_clock;
    // Collects what the board shows (rows, named zones, event count, status line). watch() has to
    // be called on each new board before events reach it.
    TestViews m_views;
};

// Callers 1 and 2 sit in layer 7 and caller 3 in no layer. Key 11 is the only named service, and
// one duty row covers layer 7 from 08:00 to 16:00. reload() returns an empty string on success, so
// a timetable that fails to load stops every test here.
void TestCallBoard::init()
{
    m_temp = std::make_unique<TempDatabase>();
    Database& db = m_temp->db();
    db.exec(QStringLiteral(
        "INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (1, 'Table 1', 7), (2, 'Table 2', 7), "
        "(3, 'Bar', NULL)"));
    db.exec(QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (11, 'Coffee')"));
    db.exec(QStringLiteral("INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES "
                           "('Mara', 7, 65535, 28800, 57600)"));
    m_lists.loadCallers(db);
    m_lists.loadServiceTypes(db);
    QCOMPARE(m_duty.reload(db), QString());
    SetCommonConfigDefaults(m_config); // thresholds 2, 3, 4 s
    // Fresh views and a fresh clock, so no recorded output or advanced time carries over from the
    // previous test.
    m_views = TestViews();
    m_clock = TestClock();
}

void TestCallBoard::cleanup()
{
    m_lists.freeAll();
    m_temp.reset();
}

void TestCallBoard::escalation_data()
{
    // With the default thresholds of 2, 3 and 4 s and ticks every 0.5 s: at 0.5 to 1.5 s the call
    // is in stage 1; at 2.0 and 2.5 s it is in stage 3, the first warning; at 3.0 and 3.5 s it is
    // in stage 4. At 4.0 s the final threshold either closes it or, with recordAfterFinal, moves
    // it to stage 5.
    QTest::addColumn<bool>("recordAfterFinal");
    QTest::addColumn<QList<int>>("states"); // after ticks at 0.5 s steps; 0 = closed and recorded
    QTest::newRow("closed at the final threshold") << false << QList<int>{1, 1, 1, 3, 3, 4, 4, 0, 0};
    QTest::newRow("kept in the final stage") << true << QList<int>{1, 1, 1, 3, 3, 4, 4, 5, 5};
}

void TestCallBoard::escalation()
{
    QFETCH(bool, recordAfterFinal);
    QFETCH(QList<int>, states);
    // The board reads this flag when a call reaches the final threshold, so it must be set before
    // the board is built.
    m_config.TimeRecordAfterFinal = recordAfterFinal ? 1 : 0;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    // 36000 is the time of day in seconds, 10:00:00, inside the duty window.
    board.handleCallEvent(press(1, 11, 36000));
    for (int i = 0; i < states.size(); ++i) {
        m_clock.advance(500);
        board.tick();
        const int expected = states[i];
        // A 0 means the call has closed: it has to be gone from the board, from the views and from
        // the button's stage.
        if (expected == 0) {
            QVERIFY(board.calls().isEmpty());
            QVERIFY(m_views.rows.isEmpty());
            QCOMPARE(board.buttonState(1).stage, 0);
            continue;
        }
        QCOMPARE(board.calls().front().State, expected);
        QCOMPARE(board.buttonState(1).stage, expected);
    }
    const QList<Row> rows = records(m_temp->db());
    // A call kept in stage 5 has written nothing yet. A closed one leaves one row in state 5 with
    // a response of 4 s, the final threshold, and no processing time or person, since no one
    // handled it.
    if (recordAfterFinal) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].state, 5);
    QCOMPARE(rows[0].responseTime, 4);
    QCOMPARE(rows[0].procTime, 0);
    QCOMPARE(rows[0].procPersonnel, QString());
}

void TestCallBoard::secondWarningBelowFirst()
{
    // Thresholds out of order. At 2999 ms the call is still in stage 1; at 3000 ms it goes
    // straight to stage 4, so the second warning follows its own threshold and does not wait for
    // the first.
    m_config.Warning1.Threshold = 10;
    m_config.Warning2.Threshold = 3;
    m_config.FinalThreshold = 100;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.handleCallEvent(press(1, 11, 36000));
    m_clock.advance(2999);
    board.tick();
    QCOMPARE(board.calls().front().State, 1);
    m_clock.advance(1);
    board.tick();
    QCOMPARE(board.calls().front().State, 4);
}

void TestCallBoard::buttonShowsItsMostUrgentCall_data()
{
    // Button 1 has an older call opened at 0 ms and a younger one; warnings at
    // 10 and 20 s, closed at 30 s.
    QTest::addColumn<int>("youngerAt");      // ms
    QTest::addColumn<QList<int>>("ticksAt"); // ms
    QTest::addColumn<QList<int>>("states");  // button 1's stage after each tick

    // Trace: at 26 s the older call is 26 s old, so stage 4. At 30 s it reaches the final
    // threshold and closes, while the younger call is 5 s old, so stage 1. At 35 s the younger
    // call is 10 s old, so stage 3.
    QTest::newRow("the older call closing at the final threshold leaves the younger call's state")
        << 25'000 << QList<int>{26'000, 30'000, 35'000} << QList<int>{4, 1, 3};
    // Trace: at 20 s the older call is in stage 4 and the younger, 5 s old, is in stage 1, so the
    // button shows 4. At 25 s the button still shows 4. At 30 s the older call closes and the
    // younger, 15 s old, shows 3. At 35 s it shows 4, and at 45 s the younger closes at 30 s of
    // age, leaving 0.
    QTest::newRow("the younger call reaching the first warning keeps the older call's second warning")
        << 15'000 << QList<int>{20'000, 25'000, 30'000, 35'000, 45'000} << QList<int>{4, 4, 3, 4, 0};
    // Trace: at 21 s the older call is in stage 4. At 23 s the new call is in stage 1, but the
    // button keeps 4. At 31 s the older call has closed and the younger, 9 s old, shows 1.
    QTest::newRow("a new call on a button in its second warning keeps the warning")
        << 22'000 << QList<int>{21'000, 23'000, 31'000} << QList<int>{4, 4, 1};
}

void TestCallBoard::buttonShowsItsMostUrgentCall()
{
    QFETCH(int, youngerAt);
    QFETCH(QList<int>, ticksAt);
    QFETCH(QList<int>, states);
    m_config.Warning1.Threshold = 10;
    m_config.Warning2.Threshold = 20;
    m_config.FinalThreshold = 30;
    m_config.TimeRecordAfterFinal = 0;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.handleCallEvent(press(1, 11, 36000));
    board.handleCallEvent(press(2, 11, 36000)); // another button's call changes nothing of button 1
    int at = 0;
    bool youngerOpen = false;
    // The younger press is fed just before the first tick later than youngerAt. The clock is first
    // moved to youngerAt so its age counts from there, and its time of day gets the same offset in
    // whole seconds.
    for (int i = 0; i < ticksAt.size(); ++i) {
        if (!youngerOpen && youngerAt < ticksAt[i]) {
            m_clock.advance(static_cast<quint64>(youngerAt - at));
            at = youngerAt;
            board.handleCallEvent(press(1, 12, 36000 + static_cast<quint32>(youngerAt / 1000)));
            youngerOpen = true;
        }
        m_clock.advance(static_cast<quint64>(ticksAt[i] - at));
        at = ticksAt[i];
        board.tick();
        // On failure the message gives the tick time and the stage seen, not only the row name.
        QVERIFY2(board.buttonState(1).stage == states[i],
                 qPrintable(QStringLiteral("after %1 ms: %2").arg(at).arg(board.buttonState(1).stage)));
    }
}

void TestCallBoard::newCallIsNamedAndPlaced()
{
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    // 9*3600+5*60+7 is 09:05:07 as seconds of the day; the button state below echoes exactly this
    // value.
    board.handleCallEvent(press(1, 11, 9 * 3600 + 5 * 60 + 7));
    const CALL_ITEM call = board.calls().front();
    QCOMPARE(call.CallerName, QStringLiteral("Table 1"));
    QCOMPARE(call.LayerName, QStringLiteral("Hall 7"));
    QCOMPARE(call.SERPersonnel, QStringLiteral("Mara")); // on duty 08:00-16:00
    QCOMPARE(call.State, 1);
    // Only zone 7 has been named so far, and one event reached the views.
    QCOMPARE(m_views.named, QList<qint32>{7});
    QCOMPARE(m_views.rows.size(), 1);
    QCOMPARE(m_views.events, 1);
    // The status line joins the time of day, the layer name, the caller name and the service type
    // name.
    QCOMPARE(m_views.status, QStringLiteral("09:05:07 Hall 7 Table 1 Coffee"));
    const ButtonState button = board.buttonState(1);
    QCOMPARE(button.callDate, 20261216);
    QCOMPARE(button.callTime, quint32(9 * 3600 + 5 * 60 + 7));
    QCOMPARE(button.callKey, quint8(11));
    QCOMPARE(button.stage, 1);
    QCOMPARE(button.openCalls, 1);

    // A button on no layer has no zone; no duty entry, no name.
    board.handleCallEvent(press(3, 4, 20 * 3600));
    QCOMPARE(m_views.named, QList<qint32>{7});
    QCOMPARE(board.calls().back().LayerName, QString());
    QCOMPARE(board.calls().back().SERPersonnel, QString());
    // The empty layer name leaves two spaces. Key 4 has no row in TB_ServiceType and shows as
    // "Unknow".
    QCOMPARE(m_views.status, QStringLiteral("20:00:00  Bar Unknow"));
}

void TestCallBoard::unknownButton()
{
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    // Address 5 is not in TB_Caller, so the name sent with the press is used, followed by the
    // address in four zero-padded digits.
    board.handleCallEvent(press(5, 2, 0, QStringLiteral("T1")));
    QCOMPARE(board.calls().front().CallerName, QStringLiteral("T1(0005)"));
    board.handleCallEvent(press(77, 2, 0));
    QCOMPARE(board.calls().back().CallerName, QStringLiteral("(0077)"));
    // A 70-character name is cut so that the whole caller name, address suffix included, is 63
    // characters.
    board.handleCallEvent(press(9, 2, 0, QString(70, QLatin1Char('x'))));
    QCOMPARE(board.calls().back().CallerName.size(), 63);
}

void TestCallBoard::cancelClosesEveryCallOfTheButton()
{
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.handleCallEvent(press(1, 11, 36000));
    board.handleCallEvent(press(2, 11, 36001));
    board.handleCallEvent(press(1, 12, 36002));
    // Key 10 acts as cancel. It closes both of button 1's calls, opens none and leaves button 2's
    // call. Each response is the cancel time minus the call time: 36010 - 36000 = 10 and 36010 -
    // 36002 = 8. The processing time is the cancel's own time of day, and the processing person is
    // the one on duty.
    board.handleCallEvent(press(1, 10, 36010));
    QCOMPARE(board.openCalls(), 1);
    QCOMPARE(board.calls().front().Addr, quint16(2));
    QCOMPARE(m_views.rows.size(), 1);
    QCOMPARE(board.buttonState(1).stage, 0);
    QCOMPARE(board.buttonState(2).stage, 1);
    const QList<Row> rows = records(m_temp->db());
    QCOMPARE(rows.size(), 2);
    for (const Row& row : rows) {
        QCOMPARE(row.addr, 1);
        QCOMPARE(row.state, 2);
        QCOMPARE(row.procTime, 36010);
        QCOMPARE(row.procPersonnel, QStringLiteral("Mara"));
    }
    QCOMPARE(rows[0].responseTime, 10);
    QCOMPARE(rows[1].responseTime, 8);
}

void TestCallBoard::cancelEarlierThanTheCall()
{
    // Thresholds far beyond the test's 25 s, so the call is still open when it crosses midnight.
    m_config.FinalThreshold = 1000;
    m_config.Warning1.Threshold = 500;
    m_config.Warning2.Threshold = 600;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.handleCallEvent(press(1, 11, 86390)); // 23:59:50
    m_clock.advance(25'400);
    board.tick();                            // 25 s elapsed
    board.handleCallEvent(press(1, 10, 15)); // 00:00:15 of the next day
    const QList<Row> rows = records(m_temp->db());
    QCOMPARE(rows.size(), 1);
    // The response comes from the 25.4 s that elapsed, cut to 25, not from 15 - 86390. The
    // processing time keeps the cancel's own time of day.
    QCOMPARE(rows[0].responseTime, 25);
    QCOMPARE(rows[0].procTime, 15);
}

void TestCallBoard::cancelWithoutOpenCall()
{
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    // A cancel with nothing open, on a known or an unknown button, changes no stage and writes no
    // row.
    board.handleCallEvent(press(2, 10, 100));
    QCOMPARE(board.buttonState(2).stage, 0);
    QCOMPARE(board.openCalls(), 0);
    board.handleCallEvent(press(99, 10, 100)); // an unknown button: nothing to do
    QVERIFY(records(m_temp->db()).isEmpty());
}

void TestCallBoard::sortOrderAndReorder()
{
    // SortOrder 1 lists the newest call first. Switching to 0 and calling reorder() lists the
    // oldest first, and a later call goes to the end even when its button already has one open.
    m_config.SortOrder = 1;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    for (quint16 addr : {1, 2, 3})
        board.handleCallEvent(press(addr, 11, 100u + addr));
    auto order = [&board] {
        QList<int> addrs;
        for (const CALL_ITEM& call : board.calls())
            addrs << call.Addr;
        return addrs;
    };
    QCOMPARE(order(), (QList<int>{3, 2, 1}));
    m_config.SortOrder = 0;
    board.reorder();
    QCOMPARE(order(), (QList<int>{1, 2, 3}));
    board.handleCallEvent(press(1, 12, 200));
    QCOMPARE(order(), (QList<int>{1, 2, 3, 1}));
}

void TestCallBoard::threePressesThenCancel()
{
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    for (int i = 0; i < 3; ++i)
        board.handleCallEvent(press(1, 11, 1000u + static_cast<quint32>(i)));
    QCOMPARE(board.openCalls(), 3);
    // One cancel closes all three open calls of the button and writes three rows.
    board.handleCallEvent(press(1, 10, 1005));
    const QList<Row> rows = records(m_temp->db());
    QCOMPARE(rows.size(), 3);
    for (const Row& row : rows) {
        QCOMPARE(row.addr, 1);
        QCOMPARE(row.state, 2);
    }
}

void TestCallBoard::refusedRecordsWaitAndAreWrittenLater()
{
    QStringList lines;
    // Debug lines are collected so the test can count how often a refused row is reported.
    setDebugSink([&lines](const QString& line) { lines << line; });
    {
        // The table goes missing while the board runs.
        FaultyDatabase db(m_temp->db());
        // From each call of gone() onward, every insert into TB_CallRecord fails as if the table
        // had been dropped, until heal().
        const auto gone = [&db] {
            db.fail(QStringLiteral("INSERT INTO TB_CallRecord"))
                .withCode(DbError::Failed, QStringLiteral("no such table: TB_CallRecord"));
        };
        CallBoard board(db, m_config, m_lists, m_duty, nullptr, m_clock);
        m_views.watch(board);
        board.handleCallEvent(press(1, 11, 1000));
        board.handleCallEvent(press(2, 11, 1001));
        gone();
        // The cancel closes call 1 and its row is refused. 1000 s is 00:16:40, which is where the
        // time in the expected debug line comes from.
        board.handleCallEvent(press(1, 10, 1010));
        QCOMPARE(board.openCalls(), 1);
        QCOMPARE(board.unsavedRecords(), size_t(1));
        QVERIFY2(board.recordsProblem().contains(QLatin1String("no such table")),
                 qPrintable(board.recordsProblem()));
        QCOMPARE(lines.filter(QStringLiteral("Table 1 at 00:16")).size(), 1);

        board.tick(); // still failing: the row keeps waiting, and is not named again
        QCOMPARE(board.unsavedRecords(), size_t(1));
        QCOMPARE(lines.filter(QStringLiteral("Table 1 at 00:16")).size(), 1);
        // A second refused row queues behind the first.
        board.handleCallEvent(press(2, 10, 1020));
        QCOMPARE(board.unsavedRecords(), size_t(2));

        db.heal();
        // Once the database accepts inserts again, a single tick writes both waiting rows and
        // clears the problem text.
        board.tick();
        QCOMPARE(board.unsavedRecords(), size_t(0));
        QCOMPARE(board.recordsProblem(), QString());
        const QList<Row> rows = records(m_temp->db());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].addr, 1); // in the order the calls ended
        QCOMPARE(rows[1].addr, 2);

        // One more refused at the end is written by the board's last flush.
        board.handleCallEvent(press(3, 11, 2000));
        gone();
        board.handleCallEvent(press(3, 10, 2001));
        QCOMPARE(board.unsavedRecords(), size_t(1));
        db.heal();
    }
    setDebugSink(nullptr);
    QCOMPARE(records(m_temp->db()).size(), 3);
    QVERIFY(!QFileInfo::exists(m_temp->folder() + QStringLiteral("/Pending.records")));
}

void TestCallBoard::batchRefusedHalfwayIsWrittenWholeOnce()
{
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    FaultyDatabase db(m_temp->db());
    CallBoard board(db, m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    for (quint32 i = 0; i < 3; ++i)
        board.handleCallEvent(press(1, 11, 1000 + i));
    // The disk fills up at the second of the three rows the cancel closes.
    db.fail(QStringLiteral("INSERT INTO TB_CallRecord"))
        .withCode(DbError::Full, QStringLiteral("database or disk is full"))
        .fromThe(2, 1);
    board.handleCallEvent(press(1, 10, 1010));
    QCOMPARE(db.raised(), 1);
    QCOMPARE(board.unsavedRecords(), size_t(3));
    QVERIFY2(board.recordsProblem().contains(QLatin1String("disk is full")),
             qPrintable(board.recordsProblem()));
    QCOMPARE(recordedCalls(m_temp->db()), QStringList()); // not the first row alone

    // The next tick writes all three and logs a single summary line counting them.
    board.tick();
    setDebugSink(nullptr);
    QCOMPARE(board.unsavedRecords(), size_t(0));
    QStringList written = recordedCalls(m_temp->db());
    // Sorted before comparing, so only which rows were written is checked here, not their order.
    written.sort();
    QCOMPARE(written, QStringList({"1 1000", "1 1001", "1 1002"}));
    QCOMPARE(lines.filter(QStringLiteral("Waiting call records written: 3")).size(), 1);
}

void TestCallBoard::callEventsNeverWaitForALockedDatabase()
{
    // Another program writes to the database for a while.
    QString error;
    auto other = m_temp->open(&error);
    QVERIFY2(other, qPrintable(error));
    // Until the COMMIT below, the board's inserts are refused and its problem text mentions a
    // lock.
    holdWriteLock(*other);
    other->exec(QStringLiteral("INSERT INTO TB_LedMessage (ID, Content) VALUES (1, 'Kitchen closed')"));

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    // Trace: the cancel at 36003 closes button 1's calls from 36000 and 36002. Button 2's cancel
    // closes 36001; 3's cancel closes 36004; 7's cancel closes 36006. Only the last press of
    // button 1 stays open, and the five closed rows wait.
    const QList<CALL_EVENT> events = {
        press(1, 11, 36000), press(2, 11, 36001), press(1, 12, 36002), press(1, 10, 36003),
        press(3, 4, 36004),  press(2, 10, 36005), press(7, 2, 36006),  press(3, 10, 36007),
        press(7, 10, 36008), press(1, 11, 36009),
    };
    QElapsedTimer timer;
    for (const CALL_EVENT& event : events) {
        timer.start();
        board.handleCallEvent(event);
        const qint64 ms = timer.elapsed();
        // Every press and every tick has to return within 100 ms while each insert is refused, so
        // the board cannot be waiting for the lock to clear.
        QVERIFY2(
            ms < 100,
            qPrintable(
                QStringLiteral("key %1 of button %2 took %3 ms").arg(event.KeyCode).arg(event.Addr).arg(ms)));
        m_clock.advance(200);
        timer.start();
        board.tick();
        QVERIFY2(timer.elapsed() < 100, qPrintable(QStringLiteral("a tick took %1 ms").arg(timer.elapsed())));
    }
    QCOMPARE(board.openCalls(), 1);
    QCOMPARE(board.calls().front().SERPersonnel, QStringLiteral("Mara"));
    QCOMPARE(board.unsavedRecords(), size_t(5));
    QVERIFY2(board.recordsProblem().contains(QLatin1String("locked")), qPrintable(board.recordsProblem()));
    QCOMPARE(recordedCalls(m_temp->db()), QStringList());

    // Ending the other connection's transaction lets the waiting rows through on the following
    // ticks.
    other->exec(QStringLiteral("COMMIT"));
    m_clock.advance(200);
    board.tick();
    board.tick();
    setDebugSink(nullptr);
    QCOMPARE(board.unsavedRecords(), size_t(0));
    QCOMPARE(board.recordsProblem(), QString());
    // Exactly once each, in the order the calls closed.
    QCOMPARE(recordedCalls(m_temp->db()),
             QStringList({"1 36000", "1 36002", "2 36001", "3 36004", "7 36006"}));
    QCOMPARE(lines.filter(QStringLiteral("Waiting call records written: 5")).size(), 1);
}

void TestCallBoard::staffOnDutyComeFromTheTimetableInMemory()
{
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    // Opening a call reads no database: the timetable is no longer there.
    m_temp->db().exec(QStringLiteral("ALTER TABLE TB_Onduty RENAME TO TB_Away"));
    board.handleCallEvent(press(1, 11, 9 * 3600));
    QCOMPARE(board.calls().back().SERPersonnel, QStringLiteral("Mara"));

    // The timetable page saved a new table and reloaded the application's timetable.
    m_temp->db().exec(QStringLiteral("ALTER TABLE TB_Away RENAME TO TB_Onduty"));
    m_temp->db().exec(QStringLiteral("UPDATE TB_Onduty SET UName='Nils'"));
    // Only after an explicit reload does the board see the new name; the in-memory timetable is
    // shared with the board.
    QCOMPARE(m_duty.reload(m_temp->db()), QString());
    board.handleCallEvent(press(2, 11, 9 * 3600));
    QCOMPARE(board.calls().back().SERPersonnel, QStringLiteral("Nils"));
}

void TestCallBoard::recordsStillRefusedAtExitAreWrittenAtTheNextStart()
{
    const QString folder = m_temp->folder();
    {
        // The settings name the database (on a server they do already).
        QFile ini(folder + QStringLiteral("/Varnick.ini"));
        // The settings file holds the database key, so that DataContext::start() below can open
        // the database as the program does.
        if (!ini.exists()) {
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[Database]\nPassword=") + TempDatabase::Key + '\n');
        }
    }
    QString error;
    auto other = m_temp->open(&error);
    QVERIFY2(other, qPrintable(error));
    holdWriteLock(*other);

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    {
        CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
        m_views.watch(board);
        board.handleCallEvent(press(2, 11, 500));
        board.handleCallEvent(press(1, 11, 600));
        board.handleCallEvent(press(1, 10, 700));
        board.handleCallEvent(press(2, 10, 800));
        QCOMPARE(board.unsavedRecords(), size_t(2));
    } // the program ends while the other still holds the database
    // The lock is released and the test's own connection closed, so the later start opens the
    // database afresh.
    other->rollback();
    other.reset();
    m_temp->close();
    const QString pending = folder + QStringLiteral("/Pending.records");
    QVERIFY(QFileInfo::exists(pending));
    // Exit wrote exactly one debug line naming where the refused rows were kept.
    QCOMPARE(lines.filter(QStringLiteral("kept in ") + pending).size(), 1);

    DataContext data;
    QVERIFY2(data.start(folder, &error), qPrintable(error));
    // The import runs in the background and reports through finished; the test allows it up to 10
    // s.
    PendingImport import(*data.db, PendingRecords::importPaths(folder));
    QSignalSpy finished(&import, &PendingImport::finished);
    import.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(import.problem(), QString());
    // Rows arrive in the order the calls closed: button 1's cancel at 700 came before button 2's
    // at 800.
    QCOMPARE(recordedCalls(*data.db), QStringList({"1 600", "2 500"}));
    // A completed import removes the file, so the same rows cannot be imported twice.
    QVERIFY(!QFileInfo::exists(pending));
    setDebugSink(nullptr);
}

void TestCallBoard::recordsThatCannotBeKeptAreListedOnStandardError()
{
    QString error;
    auto other = m_temp->open(&error);
    QVERIFY2(other, qPrintable(error));
    holdWriteLock(*other);
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.handleCallEvent(press(1, 11, 36000));
    board.handleCallEvent(press(1, 10, 36042));

    // Nothing can be written beside the database either, nor in the user's data folder.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp->folder() + QStringLiteral("/data")));
    WithoutPrivileges user(m_temp->folder());
    if (!user.problem().isEmpty())
        QSKIP(qPrintable(user.problem()));
    // The owner may read and enter the folder but not write to it, so no file can be created
    // there.
    QVERIFY(QFile::setPermissions(m_temp->folder(), QFile::ReadOwner | QFile::ExeOwner));
    const bool kept = board.saveUnsavedForNextStart(&error);
    // Permissions and environment are restored before any check, so a failing check cannot leave
    // the folder unwritable for cleanup.
    QVERIFY(QFile::setPermissions(m_temp->folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    user.restore();
    qputenv("XDG_DATA_HOME", dataHome);
    // The error has to name both the file that could not be written and the administration tool
    // that can read the listed rows back.
    QVERIFY(!kept);
    QVERIFY2(error.contains(QLatin1String("Pending.records")) &&
                 error.contains(QLatin1String("varnick-admin")),
             qPrintable(error));
    QCOMPARE(board.unsavedRecords(), size_t(1)); // still here for one more try
    other->rollback();
    // With the lock gone the waiting row can be written, and flushRecords() returns 0.
    QCOMPARE(board.flushRecords(), size_t(0));
    setDebugSink(nullptr);
    // Listed in the form varnick-admin import reads back.
    QCOMPARE(lines.filter(QStringLiteral("Pending.records line 1: Varnick pending call records 1")).size(),
             1);
    // The row's fields are separated by tabs; 42 is the response time, 36042 - 36000.
    QCOMPARE(lines
                 .filter(QStringLiteral(": 20261216\t36000\t1\tTable 1\tHall 7\t11\tMara\t42\t36042\t2\t"
                                        "Mara\t"))
                 .size(),
             1);
    QByteArray file;
    // fromLog() rebuilds a Pending.records image from the captured lines. Scanning it finds the
    // one row intact, so the row can be restored from the log alone.
    QVERIFY2(PendingRecords::fromLog(lines.join(QLatin1Char('\n')).toUtf8(), &file, &error),
             qPrintable(error));
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    PendingRecords::Scan scan;
    QVERIFY(PendingRecords::scan(buffer, &scan));
    QCOMPARE(scan.intactRows(), 1);
    QCOMPARE(scan.damagedParts(), 0);
}

void TestCallBoard::stageSounds_data()
{
    // The rows show the audio modes in use: 0 plays nothing, 1 plays a stage's file once, and 2
    // repeats it until the call leaves the stage.
    QTest::addColumn<int>("mode1");
    QTest::addColumn<int>("mode2");
    QTest::addColumn<QStringList>("afterStage1"); // requests once the call is in the first warning
    QTest::addColumn<QStringList>("afterStage2"); // ... then in the second

    QTest::newRow("mute plays nothing") << 0 << 0 << QStringList() << QStringList();
    QTest::newRow("play once plays each stage's file once")
        << 1 << 1 << QStringList({"play w1.wav once"})
        << QStringList({"play w1.wav once", "play w2.wav once"});
    QTest::newRow("a repeated first stage stops when the call moves on")
        << 2 << 0 << QStringList({"play w1.wav repeat"})
        << QStringList({"play w1.wav repeat", "stop w1.wav"});
    QTest::newRow("a repeated second stage follows a silent first")
        << 0 << 2 << QStringList() << QStringList({"play w2.wav repeat"});
}

void TestCallBoard::stageSounds()
{
    QFETCH(int, mode1);
    QFETCH(int, mode2);
    QFETCH(QStringList, afterStage1);
    QFETCH(QStringList, afterStage2);
    // Both files exist but are empty, which the board accepts here. A missing file is handled
    // differently, as missingSoundFileGivesOneDebugLine shows.
    QTemporaryDir dir;
    for (const char* name : {"w1.wav", "w2.wav"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_config.Warning1.AudioMode = static_cast<quint8>(mode1);
    m_config.Warning1.AudioFile = dir.filePath(QStringLiteral("w1.wav"));
    m_config.Warning2.AudioMode = static_cast<quint8>(mode2);
    m_config.Warning2.AudioFile = dir.filePath(QStringLiteral("w2.wav"));
    // A final threshold of 100 s keeps the call in stage 4 through the test's 4 s.
    m_config.FinalThreshold = 100;
    FakeSoundPlayer player;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.setSoundPlayer(&player);
    board.handleCallEvent(press(1, 11, 36000));
    for (int i = 0; i < 4; ++i) { // 2 s: the first warning, and a while in it
        m_clock.advance(500);
        board.tick();
    }
    QCOMPARE(board.calls().front().State, 3);
    QCOMPARE(player.requests, afterStage1);
    // Four more ticks bring the call to 4 s, in the second warning.
    for (int i = 0; i < 4; ++i) {
        m_clock.advance(500);
        board.tick();
    }
    QCOMPARE(board.calls().front().State, 4);
    QCOMPARE(player.requests, afterStage2);
}

void TestCallBoard::repeatedSoundLastsWhileAnyCallIsInTheStage()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("w1.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    m_config.Warning1.AudioMode = 2;
    m_config.Warning1.AudioFile = file.fileName();
    // A second warning at 50 s keeps both calls in the first warning stage for the whole test.
    m_config.Warning2.Threshold = 50;
    m_config.FinalThreshold = 100;
    FakeSoundPlayer player;
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
    m_views.watch(board);
    board.setSoundPlayer(&player);
    board.handleCallEvent(press(1, 11, 36000));
    // Call 2 opens 1 s after call 1, so the ticks at 2 s and 3 s each move one of them into the
    // first warning.
    m_clock.advance(1000);
    board.handleCallEvent(press(2, 11, 36001));
    m_clock.advance(1000);
    board.tick(); // the first call enters the stage
    m_clock.advance(1000);
    board.tick(); // the second one follows: the sound goes on, not started twice
    QCOMPARE(player.requests, QStringList({"play w1.wav repeat"}));

    // Canceling call 1 leaves call 2 in the stage, so the sound goes on. Canceling call 2 empties
    // the stage and stops it.
    board.handleCallEvent(press(1, 10, 36003));
    QCOMPARE(player.requests, QStringList({"play w1.wav repeat"}));
    board.handleCallEvent(press(2, 10, 36004));
    QCOMPARE(player.requests, QStringList({"play w1.wav repeat", "stop w1.wav"}));
}

void TestCallBoard::repeatedSoundEndsWithTheBoard()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("w1.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    m_config.Warning1.AudioMode = 2;
    m_config.Warning1.AudioFile = file.fileName();
    m_config.FinalThreshold = 100;
    // The call is kept in its stage past the final threshold, so only the board's destruction can
    // end the sound.
    m_config.TimeRecordAfterFinal = 1;
    FakeSoundPlayer player;
    {
        CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
        m_views.watch(board);
        board.setSoundPlayer(&player);
        board.handleCallEvent(press(1, 11, 36000));
        m_clock.advance(2000);
        board.tick();
        QCOMPARE(player.requests, QStringList({"play w1.wav repeat"}));
    }
    // The stop request comes from destroying the board, with the call still open.
    QCOMPARE(player.requests, QStringList({"play w1.wav repeat", "stop w1.wav"}));
}

void TestCallBoard::missingSoundFileGivesOneDebugLine()
{
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    m_config.Warning1.AudioMode = 2;
    // The file does not exist. Ten ticks take the call through both warnings, yet no play request
    // is made and the path is reported once, not on every tick.
    m_config.Warning1.AudioFile = QStringLiteral("/nonexistent/alarm.wav");
    m_config.FinalThreshold = 100;
    FakeSoundPlayer player;
    {
        CallBoard board(m_temp->db(), m_config, m_lists, m_duty, nullptr, m_clock);
        m_views.watch(board);
        board.setSoundPlayer(&player);
        board.handleCallEvent(press(1, 11, 36000));
        for (int i = 0; i < 10; ++i) {
            m_clock.advance(500);
            board.tick();
        }
        QCOMPARE(board.calls().front().State, 4);
    }
    setDebugSink(nullptr);
    QCOMPARE(player.requests, QStringList());
    QCOMPARE(lines.filter(QStringLiteral("alarm.wav")).size(), 1);
}

// Lists open calls as "addr time state staff", so replay results can be compared as whole lists.
QStringList TestCallBoard::openCalls(const CallBoard& board) const
{
    QStringList calls;
    for (const CALL_ITEM& call : board.calls())
        calls << QStringLiteral("%1 %2 %3 %4")
                     .arg(call.Addr)
                     .arg(call.CallTime)
                     .arg(call.State)
                     .arg(call.SERPersonnel);
    return calls;
}

QStringList TestCallBoard::recorded() const
{
    QStringList rows;
    // Lists written rows as "addr time state response" in insertion order, so a row written twice
    // shows up as a duplicate.
    Statement q = m_temp->db().prepare(
        QStringLiteral("SELECT Addr, CallTime, State, ResponseTime FROM TB_CallRecord ORDER BY ID"));
    while (q.next())
        rows << QStringLiteral("%1 %2 %3 %4").arg(q.int64(0)).arg(q.int64(1)).arg(q.int64(2)).arg(q.int64(3));
    return rows;
}

// What the last run left in the journal, and what the next start makes of it.
void TestCallBoard::replay_data()
{
    // left names the scenario that replay() builds. The other columns are the open calls and the
    // recorded rows expected after the first start, and the expected kind of keeping problem.
    QTest::addColumn<QString>("left");
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QStringList>("recordedRows");
    QTest::addColumn<int>("problem"); // CallBoard::KeepingProblem::Kind

    // Thresholds 2, 3 and 4 s; the clock stands at 12:00:00.
    QTest::newRow("open calls come back with their call time, stage and staff")
        << "open" << QStringList{"1 36000 4 Mara", "2 36001 1 Mara"} << QStringList{} << 0;
    QTest::newRow("a closed call not yet recorded is written once")
        << "closed" << QStringList{} << QStringList{"1 36000 2 10"} << 0;
    QTest::newRow("a closed call the database already has is not written again")
        << "recorded" << QStringList{} << QStringList{"1 36000 2 10"} << 0;
    // The cancel at 36007 closes the calls from 36000 and 36001, with responses of 7 and 6 s. The
    // press at 36003 was journaled after the cancel and stays open.
    QTest::newRow("a cancel whose closing never reached the journal closes the calls before it")
        << "cancel" << QStringList{"2 36003 1 Mara"} << QStringList{"1 36000 2 7", "1 36001 2 6"} << 0;
    // A call an hour old is closed at the 4 s final threshold, in state 5 with a response of 4.
    QTest::newRow("a call past the final threshold during the stop closes at the threshold")
        << "stale" << QStringList{} << QStringList{"1 36000 5 4"} << 0;
    QTest::newRow("a last entry cut short is cut off; the entries before it count")
        << "torn" << QStringList{"1 36000 1 Mara"} << QStringList{} << 0;
    QTest::newRow("damage inside sets the file aside whole; the entries before it count")
        << "damaged" << QStringList{"1 36000 1 Mara"} << QStringList{}
        << int(CallBoard::KeepingProblem::SetAside);
    // Row "3 100 2 5" comes from Pending.records through PendingImport; the journal's row is
    // written once by replay().
    QTest::newRow("the journal and Pending.records are both written, none twice")
        << "pending" << QStringList{} << QStringList{"1 36000 2 10", "3 100 2 5"} << 0;
    QTest::newRow("a journal of a newer format is refused with its cause and left as it is")
        << "newer" << QStringList{} << QStringList{} << int(CallBoard::KeepingProblem::NotKept);
}

void TestCallBoard::replay()
{
    QFETCH(QString, left);
    QFETCH(QStringList, open);
    QFETCH(QStringList, recordedRows);
    QFETCH(int, problem);
    const QString folder = m_temp->folder();
    const QString path = folder + QStringLiteral("/Calls.journal");
    // The wall time the Event entries are back-dated from, so their ages are exact.
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    {
        // The first journal stands for the last run. It is closed at the end of this block, before
        // anything reads it.
        CallJournal last(folder, m_clock);
        last.open();
        if (left == QLatin1String("open")) {
            // append() returns the entry's sequence number, which links the Opened entry to the
            // Event it belongs to.
            const quint64 first = last.append(eventEntry(1, 11, 36000, now - 3500), true);
            last.append(openedEntry(first, QStringLiteral("Mara")), false);
            last.append(eventEntry(2, 11, 36001, now - 500), true); // its names never reached the disk
        } else if (left == QLatin1String("closed") || left == QLatin1String("recorded") ||
                   left == QLatin1String("pending")) {
            const quint64 id = last.append(eventEntry(1, 11, 36000, now - 20'000), true);
            last.append(openedEntry(id, QStringLiteral("Mara")), false);
            const quint64 closed = last.append(closedEntry(id, 36010, 10), true);
            // The row is already in TB_CallRecord, and TB_Config's Calls.journal value names this
            // journal's id and the sequence number of the Closed entry. That value is what tells
            // replay() the row is written already.
            if (left == QLatin1String("recorded")) {
                execSql(m_temp->db(),
                        QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, State, "
                                       "ResponseTime, ProcTime) VALUES (20261216, 36000, 1, 2, 10, 36010)"));
                execSql(m_temp->db(),
                        QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES ('Calls.journal', "
                                       "'%1 %2')")
                            .arg(last.id().toString(QUuid::WithoutBraces))
                            .arg(closed));
            }
            if (left == QLatin1String("pending")) {
                CALL_ITEM kept;
                kept.CallDate = 20261216;
                kept.CallTime = 100;
                kept.Addr = 3;
                kept.State = 2;
                kept.ResponseTime = 5;
                // A refused row kept beside the database, as the exit path would leave it.
                QCOMPARE(PendingRecords::keep(folder, {kept}, QStringLiteral("locked")).place,
                         PendingRecords::Kept::InstallFolder);
            }
        } else if (left == QLatin1String("cancel")) {
            last.append(eventEntry(1, 11, 36000, now - 1000), true);
            last.append(eventEntry(1, 12, 36001, now - 900), true);
            last.append(eventEntry(1, 10, 36007, now - 800), true);
            last.append(eventEntry(2, 11, 36003, now - 700), true); // after the cancel: stays open
        } else if (left == QLatin1String("stale")) {
            last.append(eventEntry(1, 11, 36000, now - 3'600'000), true);
        } else if (left == QLatin1String("torn") || left == QLatin1String("damaged")) {
            last.append(eventEntry(1, 11, 36000, now - 100), true);
            last.append(eventEntry(2, 11, 36001, now - 100), true);
        } else if (left == QLatin1String("newer")) {
            last.append(eventEntry(1, 11, 36000, now - 100), true);
        }
    }
    QByteArray before = fileBytes(path);
    // Cutting 5 bytes off the end leaves the second entry incomplete.
    if (left == QLatin1String("torn")) {
        // The second entry's last bytes never reached the disk.
        QFile file(path);
        QVERIFY(file.resize(file.size() - 5));
    } else if (left == QLatin1String("damaged")) {
        // A byte of the second entry changed, and a third entry follows it.
        CallJournal more(folder, m_clock);
        more.open();
        more.append(eventEntry(3, 11, 36002, now - 100), true);
        before = fileBytes(path);
        const qsizetype second = before.indexOf(QByteArray::fromHex("0200")); // not relied on
        Q_UNUSED(second);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The header is 28 bytes; the first entry follows. Damage the second
        // entry's payload: past the first entry (8 + its payload).
        QDataStream in(before.mid(28, 4));
        in.setByteOrder(QDataStream::LittleEndian);
        quint32 firstLength = 0;
        in >> firstLength;
        // Offset: the 28-byte header, the first entry's 8 bytes and payload, the second entry's 8
        // bytes, then 3 bytes into its payload.
        const qint64 at = 28 + 8 + firstLength + 8 + 3;
        QVERIFY(file.seek(at));
        // XOR with a nonzero byte always changes the value stored there.
        file.write(QByteArray(1, static_cast<char>(before.at(at) ^ 0x5A)));
    } else if (left == QLatin1String("newer")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(4));
        file.write(QByteArray::fromHex("0200")); // format 2
        file.close();
        // The altered file is read again so that the check after the board ends compares against
        // this exact content.
        before = fileBytes(path);
    }

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    {
        CallJournal journal(folder, m_clock);
        CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
        // The board replays whatever open() read before it sees any new press.
        board.replay(journal.open());
        QCOMPARE(openCalls(board), open);
        QCOMPARE(int(board.keepingProblem().kind), problem);
        // Pending.records is imported after replay, so a row present in both places has to end up
        // written only once.
        if (left == QLatin1String("pending")) {
            PendingImport import(m_temp->db(), PendingRecords::importPaths(folder));
            QSignalSpy finished(&import, &PendingImport::finished);
            import.start();
            QVERIFY(finished.wait(10000));
        }
        QCOMPARE(recorded(), recordedRows);
        if (left == QLatin1String("torn"))
            QCOMPARE(lines.filter(QStringLiteral("Calls.journal")).size() >= 1, true);
        if (left == QLatin1String("damaged"))
            QVERIFY(QFileInfo::exists(path + QStringLiteral(".damaged")));
        if (left == QLatin1String("newer")) {
            QVERIFY2(board.keepingProblem().detail.contains(QLatin1String("newer")),
                     qPrintable(board.keepingProblem().detail));
            // Calls still show while the journal is refused.
            board.handleCallEvent(press(2, 11, 40000));
            QCOMPARE(board.openCalls(), 1);
        }
    }
    setDebugSink(nullptr);
    // A refused journal is left byte for byte as it was found.
    if (left == QLatin1String("newer"))
        QCOMPARE(fileBytes(path), before);

    // A second start finds nothing more to do: nothing is written twice.
    CallJournal again(folder, m_clock);
    // A second start over the same files. The open calls are not compared for "newer", since a
    // call was made there while the journal was refused.
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &again, m_clock);
    board.replay(again.open());
    QCOMPARE(recorded(), recordedRows);
    if (left != QLatin1String("newer"))
        QCOMPARE(openCalls(board), open);
}

void TestCallBoard::pressesAreKeptBeforeTheBoardSeesThem()
{
    const QString folder = m_temp->folder();
    CallJournal journal(folder, m_clock);
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
    board.replay(journal.open());
    // The line's thread keeps the press; the board has not seen it yet.
    CALL_EVENT event = press(1, 11, 36000);
    // keeper() returns a callable for the line's thread. It gives the press an id and the wall
    // time and puts it in the journal before handleCallEvent() runs.
    board.keeper()(event);
    QVERIFY(event.Id != 0);
    QCOMPARE(event.WallMs, m_clock.now().toMSecsSinceEpoch());
    {
        // The journal is read from a copy in its own folder, so the live file stays with the
        // board.
        CallJournal reader(folder + QStringLiteral("/copy"), m_clock);
        QDir().mkpath(folder + QStringLiteral("/copy"));
        QVERIFY(QFile::copy(folder + QStringLiteral("/Calls.journal"),
                            folder + QStringLiteral("/copy/Calls.journal")));
        const CallJournal::Opened read = reader.open();
        QCOMPARE(read.entries.size(), 1);
        QCOMPARE(read.entries.first().event.Addr, quint16(1));
    }
    // A rewrite of the journal before the board handles the press keeps it.
    m_clock.advance(1000);
    board.tick();
    // A tick alone does not show the press; it appears only through handleCallEvent().
    QVERIFY(board.calls().isEmpty());
    board.handleCallEvent(event);
    // The call keeps the id the keeper gave, so its journal entries stay linked to it.
    QCOMPARE(board.calls().first().CallId, event.Id);
}

void TestCallBoard::recordsTheDatabaseRefusedAtExitWaitInTheJournal()
{
    const QString folder = m_temp->folder();
    QString error;
    auto other = m_temp->open(&error);
    QVERIFY2(other, qPrintable(error));
    holdWriteLock(*other);
    {
        CallJournal journal(folder, m_clock);
        CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
        board.replay(journal.open());
        board.handleCallEvent(press(1, 11, 36000));
        board.handleCallEvent(press(2, 11, 36001));
        board.handleCallEvent(press(1, 10, 36009));
        QCOMPARE(board.unsavedRecords(), size_t(1));
    } // the program ends while the other still holds the database
    other->rollback();
    other.reset();
    // With a journal, rows refused at exit stay in the journal instead of going to
    // Pending.records.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Pending.records")));

    CallJournal journal(folder, m_clock);
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
    const CallBoard::Replayed replayed = board.replay(journal.open());
    QCOMPARE(replayed.open, 1);
    QCOMPARE(replayed.recorded, 1);
    // Response 9 is 36009 - 36000. The row is written by replay() once the lock has gone.
    QCOMPARE(recorded(), QStringList{"1 36000 2 9"});
    QCOMPARE(openCalls(board), QStringList{"2 36001 1 Mara"});
}

void TestCallBoard::wallClockStepsNeitherEscalateNorClose()
{
    m_config.Warning1.Threshold = 60;
    m_config.Warning2.Threshold = 120;
    m_config.FinalThreshold = 180;
    CallJournal journal(m_temp->folder(), m_clock);
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
    board.replay(journal.open());
    board.handleCallEvent(press(1, 11, 43200));
    m_clock.advance(30'000);
    board.tick();
    // An operator or NTP sets the wall clock an hour forward, then two back.
    m_clock.setNow(m_clock.now().addSecs(3600));
    board.tick();
    // Stage and response follow the clock's elapsed time of 30 s, not the hour jump, so the call
    // is still in stage 1.
    QCOMPARE(board.calls().first().State, 1);
    QCOMPARE(board.calls().first().ResponseTime, 30u);
    m_clock.setNow(m_clock.now().addSecs(-7200));
    // 39630 is 43200 + 30 + 3600 - 7200, the wall time of day after both steps.
    board.handleCallEvent(press(2, 11, 39630)); // a call made in the stepped-back time
    m_clock.advance(40'000);
    board.tick();
    // 40 s later call 1 is 70 s old, past the 60 s first warning, so stage 3. Call 2 is 40 s old
    // and stays in stage 1, and nothing has closed.
    QCOMPARE(openCalls(board), (QStringList{"1 43200 3 Mara", "2 39630 1 Mara"}));
    QCOMPARE(board.calls().first().ResponseTime, 70u);
    QCOMPARE(board.calls().last().ResponseTime, 40u);
    QVERIFY(recorded().isEmpty());
}

void TestCallBoard::journalThatCannotBeWrittenIsNamedAndMended()
{
    m_config.Warning1.Threshold = 60;
    m_config.Warning2.Threshold = 120;
    m_config.FinalThreshold = 180;
    const QString folder = m_temp->folder();
    CallJournal journal(folder, m_clock);
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
    board.replay(journal.open());
    QSignalSpy problems(&board, &CallBoard::problemsChanged);
    // The disk takes no more bytes (a file size limit stands in for a full
    // disk): the press still shows, and the band says calls are not kept.
    struct rlimit oldLimit;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // test process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Puts back the limit and the signal handler if a check below returns early.
    auto mend = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldSignal);
    });
    struct rlimit limit = oldLimit;
    // A limit ten bytes above the journal's current size refuses the next append.
    limit.rlim_cur = rlim_t(journal.size() + 10);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    CALL_EVENT event = press(1, 11, 36000);
    board.keeper()(event);
    // The press still reaches the board and shows, while the keeping problem reports NotKept and
    // problemsChanged has fired.
    board.handleCallEvent(event);
    QCOMPARE(board.openCalls(), 1);
    QCOMPARE(board.keepingProblem().kind, CallBoard::KeepingProblem::NotKept);
    QVERIFY(!problems.isEmpty());
    // Mended: a later try writes the whole state again.
    mend.dismiss();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldSignal);
    // The journal is rewritten on a thread of its own while the board goes on.
    for (int i = 0; i < 100 && board.keepingProblem().kind != CallBoard::KeepingProblem::None; ++i) {
        m_clock.advance(1000);
        board.tick();
        QTest::qWait(20);
    }
    QCOMPARE(board.keepingProblem().kind, CallBoard::KeepingProblem::None);
    QDir().mkpath(folder + QStringLiteral("/copy"));
    QVERIFY(QFile::copy(journal.path(), folder + QStringLiteral("/copy/Calls.journal")));
    CallJournal reader(folder + QStringLiteral("/copy"), m_clock);
    const CallJournal::Opened read = reader.open();
    // The rewritten journal holds the press under the id the keeper gave it.
    QVERIFY(std::any_of(read.entries.begin(), read.entries.end(), [&event](const JournalEntry& entry) {
        return entry.kind == JournalEntry::Event && entry.seq == event.Id;
    }));
}

void TestCallBoard::journalGrowingWhileTheDatabaseRefusesIsNamed()
{
    QString error;
    auto other = m_temp->open(&error);
    QVERIFY2(other, qPrintable(error));
    holdWriteLock(*other);
    CallJournal journal(m_temp->folder(), m_clock);
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
    board.replay(journal.open());
    // Warn once the journal passes 8 KiB.
    board.setJournalWarnBytes(8 * 1024);
    // Calls end while the database refuses their rows: the journal keeps
    // them, and past the limit the band says so.
    for (int i = 0; board.keepingProblem().kind == CallBoard::KeepingProblem::None; ++i) {
        QVERIFY(i < 1000);
        board.handleCallEvent(press(1, 11, 36000 + i));
        board.handleCallEvent(press(1, 10, 36000 + i));
        m_clock.advance(100);
        board.tick();
    }
    QCOMPARE(board.keepingProblem().kind, CallBoard::KeepingProblem::Grows);
    const std::size_t waiting = board.unsavedRecords();
    QVERIFY(journal.size() > 8 * 1024);
    // Once the database takes them, the band clears and the journal is
    // rewritten small again.
    other->rollback();
    m_clock.advance(2000);
    board.tick();
    // After one tick the waiting rows are written, the warning clears, and every waiting row is in
    // the table.
    QCOMPARE(board.keepingProblem().kind, CallBoard::KeepingProblem::None);
    QCOMPARE(qsizetype(recorded().size()), qsizetype(waiting));
    // QTRY_VERIFY polls, because the journal shrinks on its own thread after the rows are written.
    QTRY_VERIFY(journal.size() < 1024);
}

void TestCallBoard::takenCallNamesItsPersonInChargeEverywhere()
{
    const QString folder = m_temp->folder();
    quint64 taken = 0;
    {
        CallJournal journal(folder, m_clock);
        CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
        board.replay(journal.open());
        QList<CALL_ITEM> changed;
        connect(&board, &CallBoard::callChanged, &board,
                [&changed](const CALL_ITEM& call) { changed << call; });
        board.handleCallEvent(press(1, 11, 36000));
        board.handleCallEvent(press(2, 11, 36001));
        taken = board.calls().front().CallId;
        // take() succeeds for an open call's id and returns false for an id with no open call.
        QVERIFY(board.take(taken, QStringLiteral("Ines")));
        QVERIFY(!board.take(taken + 1000, QStringLiteral("Ines")));
        // Only the successful take emits callChanged, carrying the new person in charge.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.front().CallId, taken);
        QCOMPARE(changed.front().SERPersonnel, QStringLiteral("Ines"));
        QCOMPARE(openCalls(board), (QStringList{"1 36000 1 Ines", "2 36001 1 Mara"}));
    } // the program ends with both calls open

    // A restart with both calls still open. The journal brings back the taken call's person in
    // charge, and the cancel writes that person as the processing person.
    CallJournal journal(folder, m_clock);
    CallBoard board(m_temp->db(), m_config, m_lists, m_duty, &journal, m_clock);
    board.replay(journal.open());
    QCOMPARE(openCalls(board), (QStringList{"1 36000 1 Ines", "2 36001 1 Mara"}));
    board.handleCallEvent(press(1, 10, 36030));
    const QList<Row> rows = records(m_temp->db());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.front().procPersonnel, QStringLiteral("Ines"));
}

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(TestCallBoard)
#include "tst_callboard.moc"
