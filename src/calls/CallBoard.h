#pragma once

#include "ButtonState.h"
#include "CallEvent.h"
#include "CallItem.h"
#include "CallJournal.h"
#include "CallRecords.h"
#include "Clock.h"
#include "DutyTimetable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

class Database;
class DeviceLink;
class ReferenceLists;
class StageSoundPlayer;
struct COMMON_CONFIG;

// The open calls of the installation: opening, escalation by elapsed time,
// closing by a cancel or at the final threshold, one TB_CallRecord row per
// closed call, and the live state of every call button. It lives outside
// the windows: the views observe its signals and keep copies of what they
// draw.
//
// Every call event is in the calls journal before the board sees it: the
// line's thread keeps it there (keeper()) before the press is acknowledged,
// and an event handed in without a journal number is kept by
// handleCallEvent() itself. What the board makes of a call (names, staff,
// how it closed) follows in the journal, so replay() at the next start
// brings back the calls still open and writes the closed ones not yet
// recorded, none twice.
//
// Nothing here waits on the database. Opening a call reads none: the staff on
// duty come from the timetable held in memory. Closed calls join a queue in
// the order they close; the queue is written in one transaction that does
// not wait for a lock another program holds, and the same transaction notes
// in TB_Config how far the journal's closed calls are recorded. Rows the
// database refuses wait and are tried again on every tick and with every
// call that closes, in order, none twice; the journal keeps them meanwhile.
// Rows still waiting when the board goes are kept in Pending.records only
// when the journal could not keep them.
//
// Elapsed time counts on the clock's monotonic time, so a wall clock set
// back or forward neither escalates nor closes a call; a call carried over
// from an earlier run counts from its opening on the wall clock.
class CallBoard : public QObject
{
    Q_OBJECT

public:
    // `duty` is the application's timetable, reloaded by the timetable page;
    // `journal` may be null (nothing is kept across a restart then). The
    // journal must be open() and handed to replay() before calls come.
    CallBoard(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, const DutyTimetable& duty,
              CallJournal* journal, const Clock& clock = Clock::system(), QObject* parent = nullptr);
    // Loads a timetable of its own from the database, once, here.
    CallBoard(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, CallJournal* journal,
              const Clock& clock = Clock::system(), QObject* parent = nullptr);
    // Tries the waiting rows once more and keeps the rest; stops a repeated
    // sound.
    ~CallBoard() override;

    // What replay() did.
    struct Replayed
    {
        int open = 0;     // calls open again
        int recorded = 0; // closed calls written to TB_CallRecord now
        int waiting = 0;  // closed calls still waiting for the database
    };
    // Brings back what the journal holds (CallJournal::open()'s entries):
    // the calls still open with their call time, stage and staff, and the
    // closed calls the database does not have yet. Then the journal is
    // rewritten to hold just that. Before the link opens.
    Replayed replay(const CallJournal::Opened& opened);

    // For the line's thread: keeps a call event in the journal, on the disk,
    // and gives it its number (Id, WallMs). Safe from any thread; never
    // waits on the database or on this board.
    std::function<void(CALL_EVENT&)> keeper();

    // Takes the link's calls and ticks, and has its presses kept in the
    // journal before they are acknowledged. Before the link opens.
    void attach(DeviceLink& link);

    // A call or cancel (key code 10) from a call button.
    void handleCallEvent(const CALL_EVENT& event);
    // Recomputes elapsed time and state of every open call.
    void tick();
    // Someone took the open call `callId` ("I'm on it"): it names `person`
    // as its staff from now on, on the views and in its record's person in
    // charge, and the journal keeps the name for a restart. False when no
    // such call is open.
    bool take(quint64 callId, const QString& person);
    // After SortOrder changed: reverses the order of the calls.
    void reorder();

    // On a site database: a call the site shares, heard by another station's
    // receiver.
    struct SiteCall
    {
        qint64 key = 0; // TB_ActiveCall's CallKey
        quint16 addr = 0;
        quint8 keyCode = 0;
        qint32 callDate = 0;
        quint32 callTime = 0;
        QString callerName;
        QString layerName;
        QString serPersonnel;
        qint64 elapsedMs = 0; // since it opened, on the server's clock
    };
    // The ids of the calls another station heard (its site key below).
    static constexpr quint64 RemoteIds = quint64(1) << 62;
    // Shows a call another station heard as if heard here: it escalates,
    // sounds and closes by a cancel or at the final threshold like any;
    // nothing of it goes into the journal. Nothing happens when a call with
    // the key is open already.
    void openRemote(const SiteCall& call);
    // The site knows the open call `callId` as `key`, open for `elapsedMs`
    // on the server's clock, which its elapsed time follows from now on. A
    // call of another station shown here with the same key was this one and
    // goes; this one goes instead when a call heard here has the key already
    // (one press heard twice).
    void linkCall(quint64 callId, qint64 key, qint64 elapsedMs);
    // A call another station closed: it goes without a record from here.
    void dropCall(quint64 callId);
    // The site names `person` as the staff of its call `key` (taken at
    // another station): the call shown here names them too.
    void followStaff(qint64 key, const QString& person);
    // Asked of each closed call inside the transaction that writes the
    // records, whether this station writes its row; every row is written
    // without one.
    void setRecordGate(std::function<bool(const CALL_ITEM&)> gate) { m_recordGate = std::move(gate); }
    // Why the site database cannot be reached, for the warning band; empty
    // when it can (or there is none).
    void setSiteProblem(const QString& problem);
    QString siteProblem() const { return m_siteProblem; }

    // The player of the warning stages' sounds; none (the default) is silence.
    // A call entering state 3 or 4 plays that stage's AudioFile by its
    // AudioMode: mute, once, or repeated while any call is in the stage. The
    // player must outlive the board, which stops its repeated sounds when it
    // goes.
    void setSoundPlayer(StageSoundPlayer* player);
    // The name of a floor-plan layer (for the records' LayerName); none by
    // default.
    void setLayerNames(std::function<QString(qint32 layerId)> names) { m_layerNames = std::move(names); }

    // Copies of the open calls, in display order (SortOrder 0: oldest first).
    QList<CALL_ITEM> calls() const;
    int openCalls() const { return static_cast<int>(m_calls.size()); }
    // The order new calls take: 0 last (oldest first), else first.
    int sortOrder() const;
    ButtonState buttonState(quint16 addr) const { return m_buttons.value(addr); }
    const QHash<quint16, ButtonState>& buttonStates() const { return m_buttons; }
    // The monotonic time of the latest tick (or event), which the calls'
    // elapsed times count to.
    qint64 nowMs() const { return m_nowMs; }

    // Rows not yet written because the database refused them.
    std::size_t unsavedRecords() const { return static_cast<std::size_t>(m_unsaved.size()); }
    // The database's reason for refusing the waiting rows ("database is
    // locked"); empty when none waits.
    QString recordsProblem() const { return m_unsaved.isEmpty() ? QString() : m_problem; }
    // Tries the waiting rows again, without waiting; returns how many still
    // wait. A database file replaced under the program (copied or moved over
    // it) takes none: the rows wait.
    std::size_t flushRecords();
    // Hands the waiting rows over, oldest first; none waits afterwards.
    QList<CALL_ITEM> takeUnsaved();
    // At exit: tries the waiting rows once more. Rows still refused stay in
    // the journal for the next start; when the journal cannot keep them they
    // go to Pending.records (PendingRecords::keep): in the database's folder,
    // else in the user's data folder. false with *error when no file took
    // them (they are then listed on standard error, as varnick-admin import
    // reads them, and still wait here).
    bool saveUnsavedForNextStart(QString* error = nullptr);

    // What is wrong with keeping calls safe, for the warning band.
    struct KeepingProblem
    {
        enum Kind
        {
            None,
            NotKept,  // the journal cannot be written: `detail` says why
            SetAside, // a damaged journal was set aside as `detail` at the start
            Grows,    // the journal holds `detail` MB while rows wait for the database
        };
        Kind kind = None;
        QString detail;
        bool operator==(const KeepingProblem&) const = default;
    };
    KeepingProblem keepingProblem() const;

    // "%.2d:%.2d:%.2d %s %s %s": call time, zone, position, service type.
    QString statusText(const CALL_ITEM& call) const;
    // The state the thresholds give an elapsed time: 1, 3, 4 or 5.
    static qint32 stateFor(quint32 elapsed, const COMMON_CONFIG& config);

    // A journal above this size while rows wait is named in the warning band
    // (4 MB unless set).
    void setJournalWarnBytes(qint64 bytes) { m_journalWarnBytes = bytes; }

signals:
    // Every call event, before what it does to the calls (the window comes
    // to the front).
    void callEvent(const CALL_EVENT& event);
    // A call opened; `call` is a copy, its CallId names it from now on.
    void callOpened(const CALL_ITEM& call);
    // A call changed its state (a warning stage) or its staff.
    void callChanged(const CALL_ITEM& call);
    // Someone took a call here (take()); callChanged() follows.
    void callTaken(const CALL_ITEM& call);
    // A call closed: cancelled (State 2) or at the final threshold (5).
    void callClosed(const CALL_ITEM& call);
    // A button's live state changed.
    void buttonChanged(quint16 addr, const ButtonState& state);
    // After each tick and event: the calls' elapsed times count to `nowMs`.
    void ticked(qint64 nowMs);
    // The order of the calls was reversed.
    void reordered();
    // A new call's status text.
    void statusTextChanged(const QString& text);
    // Rows waiting for the database, or the journal's state, changed.
    void problemsChanged();

private:
    using CallList = std::list<CALL_ITEM>;

    // `wallNow`: the wall clock now, in milliseconds since the epoch.
    void openCall(const CALL_EVENT& event, const JournalEntry* details, qint64 wallNow);
    // Puts a new call on the board and tells the views.
    void place(const CALL_ITEM& call);
    CallList::iterator findCall(quint64 callId);
    // Names the call's staff, kept by the journal for a restart.
    void setStaff(CallList::iterator it, const QString& person);
    // Takes a call off the board without a record: closed elsewhere.
    void remove(CallList::iterator it);
    void cancelCalls(const CALL_EVENT& event);
    // Moves a call to the waiting rows: notes it in the journal, tells the views.
    void close(CallList::iterator it);
    void updateButtons(const QList<quint16>& addrs);
    void updateStageSounds(bool entered3, bool entered4);
    std::size_t keepWaiting(const QString& reason);
    // problemsChanged() when what the band shows changed since it was told.
    void reportProblems();
    // Rewrites the journal as the calls open and waiting now: here and now,
    // or on a thread of its own while the board goes on (the line's appends
    // wait for it meanwhile).
    bool compactJournal();
    void compactInBackground();
    void maybeCompact();
    // Waits for a rewrite on its own thread to end.
    void joinCompactor();
    // Everything numbered up to here is in the board's state.
    quint64 compactThrough() const;
    qint64 elapsedMs() const { return static_cast<qint64>(m_clock.elapsedMs()); }
    QList<JournalEntry> journalState() const;
    // Counts of the line's events kept and handled, shared with the keeper.
    struct LineCount;
    // Gives an event without a journal number one (the test buttons' presses).
    void keepHere(CALL_EVENT& event);
    // The watermark in TB_Config: how far this journal's closed calls are recorded.
    quint64 recordedThrough();

    Database& m_db;
    CallRecords m_records;
    QString m_installRoot; // where Pending.records goes
    std::unique_ptr<DutyTimetable> m_ownDuty;
    const DutyTimetable& m_duty;
    const COMMON_CONFIG& m_config;
    ReferenceLists& m_lists;
    CallJournal* m_journal;
    const Clock& m_clock;
    std::function<QString(qint32)> m_layerNames;
    CallList m_calls;
    QHash<quint16, ButtonState> m_buttons;
    // The rows waiting for the database, in the order the calls closed,
    // with the journal number of each one's closing.
    QList<CALL_ITEM> m_unsaved;
    QList<quint64> m_unsavedSeq;
    QString m_problem;        // why the last attempt failed
    qsizetype m_reported = 0; // waiting rows already named on standard error
    QString m_setAside;       // a damaged journal set aside at the start
    KeepingProblem m_reportedKeeping;
    std::size_t m_reportedWaiting = 0;
    std::shared_ptr<LineCount> m_line;
    quint64 m_lineHandledSeq = 0;        // the number of the latest line event handled
    quint64 m_ownSeq = 0;                // numbers given without a journal
    QHash<quint64, quint64> m_openedSeq; // call id -> its Opened entry's number
    qint64 m_compactedSize = 0;
    qint64 m_journalWarnBytes = 4 * 1024 * 1024;
    qint64 m_nowMs = 0;
    qint64 m_lastCompactTry = 0;
    bool m_replaying = false; // nobody watches yet: nothing to tell
    std::thread m_compactor;
    std::atomic<bool> m_compactorDone{false};
    qint64 m_compactorSize = 0; // the journal's size after the rewrite, read once it is done
    std::function<bool(const CALL_ITEM&)> m_recordGate;
    QString m_siteProblem;
    QString m_reportedSite;
    StageSoundPlayer* m_sound = nullptr;
    QString m_repeating[2]; // file repeated for state 3 and 4; empty when none
};
