/*
 * Tracks the open calls of call buttons: presses open them, and a cancel or the final threshold
 * closes them. Events arrive numbered by the journal keeper or keepHere, then open or cancel
 * calls. tick recomputes elapsed times and stages, closes overdue calls, flushes closed calls to
 * the database and may rewrite the journal on a background thread. Closed calls wait in m_unsaved,
 * paired with their journal numbers in m_unsavedSeq, until a write succeeds and TB_Config notes
 * the highest number recorded. At start, replay rebuilds the open and waiting calls from the
 * journal and that note. Calls from other stations are shown but never journalled.
 */
#include "CallBoard.h"

#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "InstallFolder.h"
#include "PendingRecords.h"
#include "ReferenceLists.h"
#include "StageSoundPlayer.h"
#include "Statement.h"
#include "TextField.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// A press with this key code closes the button's open calls instead of opening a new one, both
// live (handleCallEvent) and when the journal is replayed.
constexpr quint8 kCancelKey = 10;
// TB_Config's note of how far the journal's closed calls are recorded:
// "<journal UUID> <number of the latest closing written>". A site database
// holds a note for each station's journal, under its UUID.
const QString kRecordedKey = QStringLiteral("Calls.journal");

// Only a PostgreSql database gets the journal's UUID after the key, e.g. "Calls.journal <uuid>";
// any other engine uses the bare key, because it holds one station's note.
QString recordedKey(const Database& db, const CallJournal& journal)
{
    if (db.engine() != DatabaseAddress::PostgreSql)
        return kRecordedKey;
    return kRecordedKey + QLatin1Char(' ') + journal.id().toString(QUuid::WithoutBraces);
}
// The journal is rewritten once it has grown this much past twice what it
// held after the last rewrite (so that rows waiting for hours cost no more
// than twice their size in rewrites), and not more often than this.
constexpr qint64 kCompactGrowth = 64 * 1024;
// Compared with m_nowMs against the time of the last try in maybeCompact, not against the last
// rewrite that succeeded.
constexpr qint64 kCompactPauseMs = 1000;
// A journal that could not be written is tried again this often.
constexpr qint64 kRetryPauseMs = 10000;

// Pads to width two with zeros; a value of 100 or more keeps all its digits.
QString twoDigits(quint32 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The time is seconds since midnight: 45300 gives 12:35 (45300 / 3600 = 12; 45300 % 3600 = 2100, /
// 60 = 35).
QString hhmm(quint32 time)
{
    return twoDigits(time / 3600) + QLatin1Char(':') + twoDigits(time % 3600 / 60);
}

std::unique_ptr<DutyTimetable> loadTimetable(Database& db)
{
    auto timetable = std::make_unique<DutyTimetable>();
    // A failed reload is only logged; the board still gets this timetable object and looks staff
    // up in it.
    const QString error = timetable->reload(db);
    if (!error.isEmpty())
        debugLine(QStringLiteral("The duty timetable could not be read: %1").arg(error));
    return timetable;
}

// The installation the database belongs to.
QString installRoot(const Database& db)
{
    // saveUnsavedForNextStart places waiting records relative to this root when the database
    // cannot take them.
    return InstallFolder::at(db.address().folder).root;
}

// The journal's Event entry of an open call (its frame text is not kept: the
// Opened entry names the call).
JournalEntry eventEntry(const CALL_ITEM& call)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Event;
    entry.seq = call.CallId;
    entry.wallMs = call.OpenedWallMs;
    entry.event.Addr = call.Addr;
    entry.event.Date = call.CallDate;
    entry.event.Time = call.CallTime;
    entry.event.KeyCode = call.SERType;
    // The call's journal number serves as Id and as entry.seq, so journalState sorts the Event
    // entry back to where it was first written.
    entry.event.Id = call.CallId;
    entry.event.WallMs = call.OpenedWallMs;
    return entry;
}

// Callers that are about to append pass 0 and keep the number append returns; journalState passes
// the number kept in m_openedSeq.
JournalEntry openedEntry(const CALL_ITEM& call, quint64 seq)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Opened;
    entry.seq = seq;
    entry.callId = call.CallId;
    entry.callerName = call.CallerName;
    entry.layerName = call.LayerName;
    entry.serPersonnel = call.SERPersonnel;
    return entry;
}

// The state goes into the journal as it is: 0 marks a call closed elsewhere (dropCall), which
// replay never records.
JournalEntry closedEntry(const CALL_ITEM& call, quint64 seq)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Closed;
    entry.seq = seq;
    entry.callId = call.CallId;
    entry.state = call.State;
    entry.procTime = call.ProcTime;
    entry.responseTime = call.ResponseTime;
    entry.procPersonnel = call.ProcPersonnel;
    return entry;
}

// A call closed by a cancel stamped at `time`.
void cancelled(CALL_ITEM& call, quint32 time)
{
    // ProcTime and ResponseTime are seconds of the day. A call at 3600 cancelled at 3700 gets
    // ResponseTime 100; a call at 86390 cancelled at 50 keeps the value its last tick set. State 2
    // marks a closing by cancel, handled by the staff the call was given.
    call.ProcTime = time;
    // A cancel stamped earlier than the call (across midnight) keeps the
    // elapsed time of the last tick.
    if (time > call.CallTime)
        call.ResponseTime = time - call.CallTime;
    call.ProcPersonnel = call.SERPersonnel;
    call.State = 2;
}

} // namespace

// kept counts events the link's keeper numbered; handled counts numbered events that reached
// handleCallEvent. Both are atomic and shared through a shared_ptr with the keeper closure, and
// compactThrough compares them.
struct CallBoard::LineCount
{
    std::atomic<quint64> kept{0};
    std::atomic<quint64> handled{0};
};

// The timetable is held by reference, so the one passed in must outlive the board.
CallBoard::CallBoard(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists,
                     const DutyTimetable& duty, CallJournal* journal, const Clock& clock, QObject* parent)
    : QObject(parent), m_db(db), m_records(db), m_installRoot(installRoot(db)), m_duty(duty),
      m_config(config), m_lists(lists), m_journal(journal), m_clock(clock),
      m_line(std::make_shared<LineCount>())
{
    // Start ticks of calls are measured against this monotonic reading.
    m_nowMs = elapsedMs();
}

// This board loads the timetable itself, keeps it in m_ownDuty and looks staff up in it through
// m_duty.
CallBoard::CallBoard(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, CallJournal* journal,
                     const Clock& clock, QObject* parent)
    : QObject(parent), m_db(db), m_records(db), m_installRoot(installRoot(db)), m_ownDuty(loadTimetable(db)),
      m_duty(*m_ownDuty), m_config(config), m_lists(lists), m_journal(journal), m_clock(clock),
      m_line(std::make_shared<LineCount>())
{
    m_nowMs = elapsedMs();
}

// The background rewrite thread captures this, so it is joined first. Repeating sounds stop on the
// player, and last the waiting records go to the database or are kept for the next start.
CallBoard::~CallBoard()
{
    joinCompactor();
    setSoundPlayer(nullptr);
    saveUnsavedForNextStart();
}

// Thresholds in seconds are checked from the highest down. With Final 600, Warning2 300 and
// Warning1 120, elapsed 200 gives 3, 300 gives 4 and 650 gives 5. State 2 never comes from here:
// it marks a cancel.
qint32 CallBoard::stateFor(quint32 elapsed, const COMMON_CONFIG& config)
{
    if (elapsed >= config.FinalThreshold)
        return 5;
    if (elapsed >= config.Warning2.Threshold)
        return 4;
    if (elapsed >= config.Warning1.Threshold)
        return 3;
    return 1;
}

QString CallBoard::statusText(const CALL_ITEM& call) const
{
    // "HH:MM:SS layer caller service": a CallTime of 45310 gives 12:35:10.
    const quint32 t = call.CallTime;
    return QStringLiteral("%1:%2:%3 %4 %5 %6")
        .arg(twoDigits(t / 3600), twoDigits(t % 3600 / 60), twoDigits(t % 60), call.LayerName,
             call.CallerName, m_lists.serviceTypeText(call.SERType));
}

int CallBoard::sortOrder() const
{
    return m_config.SortOrder;
}

QList<CALL_ITEM> CallBoard::calls() const
{
    // A copy in display order: oldest first when SortOrder is 0, newest first otherwise (see
    // place).
    return QList<CALL_ITEM>(m_calls.begin(), m_calls.end());
}

// The closure captures the journal, the clock and the line count, not this; the journal and the
// clock must outlive the link that holds it. Without a journal it leaves Id at 0, so
// handleCallEvent numbers the event through keepHere.
std::function<void(CALL_EVENT&)> CallBoard::keeper()
{
    CallJournal* journal = m_journal;
    std::shared_ptr<LineCount> line = m_line;
    const Clock* clock = &m_clock;
    return [journal, line, clock](CALL_EVENT& event) {
        if (!journal)
            return;
        // Counted before the number is given: a rewrite of the journal that
        // sees every counted event handled knows no later one is missed.
        line->kept.fetch_add(1);
        JournalEntry entry;
        entry.kind = JournalEntry::Event;
        entry.event = event;
        entry.wallMs = clock->now().toMSecsSinceEpoch();
        // Written back into the event, so the board later sees a nonzero Id and the wall time the
        // journal holds.
        event.WallMs = entry.wallMs;
        event.Id = journal->append(std::move(entry), true);
    };
}

void CallBoard::attach(DeviceLink& link)
{
    // From then on the link numbers each event before it is emitted, and its tick signal drives
    // the board's timing.
    link.setCallKeeper(keeper());
    connect(&link, &DeviceLink::callEvent, this, &CallBoard::handleCallEvent);
    connect(&link, &DeviceLink::tick, this, &CallBoard::tick);
}

void CallBoard::keepHere(CALL_EVENT& event)
{
    if (!m_journal) {
        // Without a journal, numbers come from m_ownSeq, the same counter close() uses for
        // closings.
        event.Id = ++m_ownSeq;
        event.WallMs = m_clock.now().toMSecsSinceEpoch();
        return;
    }
    JournalEntry entry;
    entry.kind = JournalEntry::Event;
    entry.event = event;
    entry.wallMs = m_clock.now().toMSecsSinceEpoch();
    event.WallMs = entry.wallMs;
    event.Id = m_journal->append(std::move(entry), true);
}

void CallBoard::handleCallEvent(const CALL_EVENT& received)
{
    CALL_EVENT event = received;
    // An Id of 0 means no keeper numbered the event. A nonzero one is counted as handled, and
    // m_lineHandledSeq keeps the highest such number for compactThrough.
    if (event.Id == 0) {
        keepHere(event);
    } else {
        m_line->handled.fetch_add(1);
        m_lineHandledSeq = std::max(m_lineHandledSeq, event.Id);
    }
    // Listeners see the numbered event before any call opens or closes from it.
    emit callEvent(event);
    if (event.KeyCode == kCancelKey)
        cancelCalls(event);
    else
        openCall(event, nullptr, m_clock.now().toMSecsSinceEpoch());
    reportProblems();
}

// details come from replay's Opened entry and take precedence over the caller list. Example: kept
// at wall time 1000000 and opened at wallNow 1030000, since is 30000 and startTick lies 30 s back,
// so the call starts at 30 s elapsed. WallMs 0 starts it now; a wall clock set back gives 0.
void CallBoard::openCall(const CALL_EVENT& event, const JournalEntry* details, qint64 wallNow)
{
    CALL_ITEM call;
    call.CallId = event.Id;
    call.OpenedWallMs = event.WallMs;
    call.CallDate = event.Date;
    call.CallTime = event.Time;
    call.Addr = event.Addr;
    call.SERType = event.KeyCode;
    call.State = 1;
    // Elapsed time runs on the monotonic clock from the moment the press
    // was kept, however the wall clock is set meanwhile.
    const qint64 since = std::max<qint64>(0, wallNow - event.WallMs);
    m_nowMs = elapsedMs();
    call.startTick = m_nowMs - (event.WallMs > 0 ? since : 0);

    // An unknown address gets a name made of the frame's text and the address padded to four
    // digits, fitted to NameCapacity.
    const CALLER_ITEM* button = m_lists.findCaller(event.Addr);
    if (details) {
        call.CallerName = details->callerName;
        call.LayerName = details->layerName;
        call.SERPersonnel = details->serPersonnel;
    } else if (button) {
        call.CallerName = button->SName;
        // Staff comes from the duty timetable at the call's time of day; no entry gives an empty
        // name.
        call.SERPersonnel = m_duty.lookup(*button, call.CallTime).value_or(QString());
        if (const qint32 layer = PLACEMENT::layerOf(button->LayerID); layer >= 0 && m_layerNames)
            call.LayerName = TextField::fit(m_layerNames(layer), CALL_ITEM::NameCapacity);
    } else {
        // "%s(%.4d)": the frame's text and the address.
        call.CallerName =
            TextField::fit(QStringLiteral("%1(%2)").arg(event.Text).arg(event.Addr, 4, 10, QLatin1Char('0')),
                           CALL_ITEM::NameCapacity);
    }
    // A replayed call keeps the number of its existing Opened entry. A new one writes its Opened
    // entry now, so journalState can rewrite it in place.
    if (details)
        m_openedSeq.insert(call.CallId, details->seq);
    else if (m_journal)
        m_openedSeq.insert(call.CallId, m_journal->append(openedEntry(call, 0), false));

    place(call);
}

void CallBoard::place(const CALL_ITEM& call)
{
    // operator[] adds a state for a button seen for the first time. The latest press is recorded
    // here, while stage and count follow in updateButtons.
    ButtonState& state = m_buttons[call.Addr];
    state.callDate = call.CallDate;
    state.callTime = call.CallTime;
    state.callKey = call.SERType;

    // SortOrder 0 appends (oldest first); any other value prepends (newest first).
    if (m_config.SortOrder == 0)
        m_calls.push_back(call);
    else
        m_calls.push_front(call);
    // During replay no signal goes out; replay updates the buttons once and ticks after the whole
    // journal is read.
    if (m_replaying)
        return;
    updateButtons({call.Addr});
    emit callOpened(call);
    emit statusTextChanged(statusText(call));
    emit ticked(m_nowMs);
}

CallBoard::CallList::iterator CallBoard::findCall(quint64 callId)
{
    // A linear search; end() when no open call has that number.
    return std::find_if(m_calls.begin(), m_calls.end(),
                        [callId](const CALL_ITEM& call) { return call.CallId == callId; });
}

// Returns false when the call is no longer open, e.g. closed meanwhile by a cancel or by the
// threshold.
bool CallBoard::take(quint64 callId, const QString& person)
{
    const auto it = findCall(callId);
    if (it == m_calls.end())
        return false;
    setStaff(it, person);
    emit callTaken(*it);
    emit callChanged(*it);
    return true;
}

void CallBoard::followStaff(qint64 key, const QString& person)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [key](const CALL_ITEM& call) { return call.SiteKey == key; });
    // The name is compared fitted, as setStaff stores it, so an unchanged name emits nothing.
    if (it == m_calls.end() || it->SERPersonnel == TextField::fit(person, CALL_ITEM::NameCapacity))
        return;
    setStaff(it, person);
    emit callChanged(*it);
}

// The name is cut to NameCapacity. Remote calls are in no journal here; for a local one the new
// Opened entry replaces the number in m_openedSeq, so a rewrite keeps the latest staff.
void CallBoard::setStaff(CallList::iterator it, const QString& person)
{
    it->SERPersonnel = TextField::fit(person, CALL_ITEM::NameCapacity);
    // A later Opened entry names the call's staff at the next start.
    if (!it->Remote && m_journal)
        m_openedSeq.insert(it->CallId, m_journal->append(openedEntry(*it, 0), false));
}

// A call already open here, or closed here and waiting in m_unsaved, with the same site key is
// ignored. The call is backdated by the site's elapsed time (a negative one counts as 0) on both
// clocks, and callEvent goes out as for a press, but nothing is journalled.
void CallBoard::openRemote(const SiteCall& site)
{
    // Open here, or closed here and waiting for its record.
    const auto same = [&site](const CALL_ITEM& call) { return call.SiteKey == site.key; };
    if (std::any_of(m_calls.begin(), m_calls.end(), same) ||
        std::any_of(m_unsaved.begin(), m_unsaved.end(), same))
        return;
    m_nowMs = elapsedMs();
    const qint64 elapsed = std::max<qint64>(0, site.elapsedMs);
    CALL_ITEM call;
    // The id is RemoteIds combined by OR with the site key, so it follows from the key alone.
    call.CallId = RemoteIds | static_cast<quint64>(site.key);
    call.SiteKey = site.key;
    call.Remote = true;
    call.OpenedWallMs = m_clock.now().toMSecsSinceEpoch() - elapsed;
    call.startTick = m_nowMs - elapsed;
    call.CallDate = site.callDate;
    call.CallTime = site.callTime;
    call.Addr = site.addr;
    call.SERType = site.keyCode;
    call.CallerName = site.callerName;
    call.LayerName = site.layerName;
    call.SERPersonnel = site.serPersonnel;
    call.State = 1;
    CALL_EVENT event;
    event.Addr = site.addr;
    event.Date = site.callDate;
    event.Time = site.callTime;
    event.KeyCode = site.keyCode;
    event.Id = call.CallId;
    event.WallMs = call.OpenedWallMs;
    emit callEvent(event);
    place(call);
}

// Gives a local call its site key and the site's elapsed time. If a local call already holds the
// key, this one is dropped and the earlier one stands; if a remote one holds it, that one is
// removed and this call replaces it.
void CallBoard::linkCall(quint64 callId, qint64 key, qint64 elapsed)
{
    auto it = findCall(callId);
    if (it == m_calls.end() || it->SiteKey == key)
        return;
    for (auto other = m_calls.begin(); other != m_calls.end(); ++other) {
        if (other == it || other->SiteKey != key)
            continue;
        if (!other->Remote) {
            // Heard here twice: the first one stands for both.
            dropCall(callId);
            return;
        }
        remove(other);
        break;
    }
    // Looked up again because remove erased an element of m_calls.
    it = findCall(callId);
    m_nowMs = elapsedMs();
    it->SiteKey = key;
    it->startTick = m_nowMs - std::max<qint64>(0, elapsed);
    emit callChanged(*it);
}

// Takes an open call off the board without a record. A local call gets a Closed entry with state
// 0, so replay neither reopens nor records it.
void CallBoard::dropCall(quint64 callId)
{
    const auto it = findCall(callId);
    if (it == m_calls.end())
        return;
    if (!it->Remote && m_journal) {
        // State 0: closed elsewhere, no record of this station's.
        CALL_ITEM closed = *it;
        closed.State = 0;
        m_journal->append(closedEntry(closed, 0), false);
    }
    m_openedSeq.remove(callId);
    remove(it);
}

// Removing writes no record; callClosed carries State 2 so views clear the call. The button, the
// sounds and the tick follow at once.
void CallBoard::remove(CallList::iterator it)
{
    CALL_ITEM call = *it;
    m_calls.erase(it);
    call.State = 2;
    emit callClosed(call);
    updateButtons({call.Addr});
    updateStageSounds(false, false);
    m_nowMs = elapsedMs();
    emit ticked(m_nowMs);
}

void CallBoard::setSiteProblem(const QString& problem)
{
    m_siteProblem = problem;
    reportProblems();
}

// The call moves to m_unsaved with its number at the same index in m_unsavedSeq; both lists keep
// the same length and order. A remote call gets 0; without a journal m_ownSeq numbers the closing.
void CallBoard::close(CallList::iterator it)
{
    CALL_ITEM call = *it;
    m_calls.erase(it);
    quint64 seq = 0;
    if (call.Remote)
        seq = 0; // in no journal of this station's
    else if (m_journal)
        seq = m_journal->append(closedEntry(call, 0), false);
    else
        seq = ++m_ownSeq;
    m_unsaved.append(call);
    m_unsavedSeq.append(seq);
    emit callClosed(call);
}

void CallBoard::cancelCalls(const CALL_EVENT& event)
{
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        // A call heard elsewhere was shown before this cancel was handled.
        if (it->Addr != event.Addr || (!it->Remote && it->CallId >= event.Id && event.Id != 0)) {
            ++it;
            continue;
        }
        cancelled(*it, event.Time);
        // The next position is taken before close() erases the current one.
        auto next = std::next(it);
        close(it);
        it = next;
    }
    flushRecords();
    updateButtons({event.Addr});
    updateStageSounds(false, false);
    m_nowMs = elapsedMs();
    emit ticked(m_nowMs);
}

// Each tick recomputes every elapsed time from the monotonic clock and the call's startTick, so a
// changed wall clock never shifts it.
void CallBoard::tick()
{
    m_nowMs = elapsedMs();
    QList<quint16> changed;
    bool entered3 = false;
    bool entered4 = false;
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        CALL_ITEM& call = *it;
        call.ResponseTime = static_cast<quint32>(std::max<qint64>(0, m_nowMs - call.startTick) / 1000);
        const qint32 state = stateFor(call.ResponseTime, m_config);
        // Unless TimeRecordAfterFinal is set, reaching the final stage closes the call. After a
        // long stop, 700 s elapsed with a threshold of 600 is recorded as 600. With the flag set,
        // the call stays open in state 5 and counts on.
        if (state == 5 && !m_config.TimeRecordAfterFinal) {
            // A call carried over a long stop still closes at the threshold.
            call.ResponseTime = std::min(call.ResponseTime, m_config.FinalThreshold);
            call.State = 5;
            changed << call.Addr;
            auto next = std::next(it);
            close(it);
            it = next;
            continue;
        }
        if (state != call.State) {
            // Only a change into stage 3 or 4 during this tick starts a sound; calls already in
            // the stage do not.
            entered3 = entered3 || state == 3;
            entered4 = entered4 || state == 4;
            call.State = state;
            changed << call.Addr;
            emit callChanged(call);
        }
        ++it;
    }
    flushRecords();
    if (!changed.isEmpty())
        updateButtons(changed);
    updateStageSounds(entered3, entered4);
    emit ticked(m_nowMs);
    maybeCompact();
    reportProblems();
}

void CallBoard::reorder()
{
    // Reversing gives the order place() builds for the other SortOrder value.
    if (m_calls.size() >= 2)
        m_calls.reverse();
    emit reordered();
}

void CallBoard::setSoundPlayer(StageSoundPlayer* player)
{
    // Repeating sounds stop on the old player before it is replaced, since only that player can
    // stop them; a null player silences the board.
    if (m_sound) {
        for (QString& file : m_repeating) {
            if (!file.isEmpty())
                m_sound->stop(file);
            file.clear();
        }
    }
    m_sound = player;
    // With no stage entered this can only stop sounds, never start one.
    updateStageSounds(false, false);
}

// AudioMode 1 plays once each time a call enters the stage. Mode 2 loops one sound while any call
// is in the stage, and m_repeating[i] remembers its file so it can be stopped. Other modes stay
// silent; a missing file is logged each time the stage is entered.
void CallBoard::updateStageSounds(bool entered3, bool entered4)
{
    if (!m_sound)
        return;
    const WARNING_STAGE* stages[2] = {&m_config.Warning1, &m_config.Warning2};
    const bool entered[2] = {entered3, entered4};
    for (int i = 0; i < 2; ++i) {
        const qint32 state = 3 + i;
        QString& repeating = m_repeating[i];
        const bool anyInStage = std::any_of(m_calls.begin(), m_calls.end(),
                                            [state](const CALL_ITEM& call) { return call.State == state; });
        if (!repeating.isEmpty() && !anyInStage) {
            m_sound->stop(repeating);
            repeating.clear();
        }
        if (!entered[i])
            continue;
        const WARNING_STAGE& stage = *stages[i];
        if (stage.AudioMode != 1 && stage.AudioMode != 2)
            continue;
        if (stage.AudioMode == 2 && !repeating.isEmpty())
            continue; // already repeating for an earlier call in the stage
        if (!QFileInfo(stage.AudioFile).isFile()) {
            debugLine(QStringLiteral("No sound for warning stage %1: \"%2\" is no file")
                          .arg(i + 1)
                          .arg(stage.AudioFile));
            continue;
        }
        const bool loop = stage.AudioMode == 2;
        m_sound->play(stage.AudioFile, loop);
        if (loop)
            repeating = stage.AudioFile;
    }
}

// Only the given addresses are recomputed; an address with no open call goes back to stage 0 with
// a count of 0. Example: open calls in states 1 and 4 give stage 4 and openCalls 2.
void CallBoard::updateButtons(const QList<quint16>& addrs)
{
    // Open states are 1, 3, 4 and 5: the highest number is the most urgent.
    QHash<quint16, std::pair<qint32, int>> live;
    for (quint16 addr : addrs)
        live.insert(addr, {0, 0});
    for (const CALL_ITEM& call : m_calls) {
        const auto it = live.find(call.Addr);
        if (it != live.end()) {
            it->first = std::max(it->first, call.State);
            ++it->second;
        }
    }
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        ButtonState& state = m_buttons[it.key()];
        const ButtonState before = state;
        state.stage = it.value().first;
        state.openCalls = it.value().second;
        // A button with open calls is reported even when its state is unchanged.
        if (state != before || it.value().second > 0)
            emit buttonChanged(it.key(), state);
    }
}

// Reads both the journal's own key and the bare key and counts only notes naming this journal's
// UUID, taking the highest. "<uuid> 57" gives 57. A read error gives 0, so replay treats every
// closing as unrecorded.
quint64 CallBoard::recordedThrough()
{
    if (!m_journal)
        return 0;
    try {
        // A site database made before it held a note for each journal has
        // the one note of the first station's.
        Statement query = m_db.prepare(
            QStringLiteral("SELECT PValue FROM TB_Config WHERE PName=?1 OR PName=?2 ORDER BY PName"));
        query.bind(1, recordedKey(m_db, *m_journal)).bind(2, kRecordedKey);
        quint64 through = 0;
        while (query.next()) {
            const QStringList parts = query.text(0).split(QLatin1Char(' '));
            if (parts.size() == 2 && QUuid::fromString(parts.at(0)) == m_journal->id())
                through = std::max<quint64>(through, parts.at(1).toULongLong());
        }
        return through;
    } catch (const DbError& e) {
        debugLine(QStringLiteral("The calls journal's note in the database could not be read: %1")
                      .arg(e.description()));
        return 0;
    }
}

// Returns how many records still wait, 0 when all were written. A nonempty checkFile answer keeps
// them waiting with that reason.
std::size_t CallBoard::flushRecords()
{
    // Checked on every tick, also when no row waits.
    const QString replaced = m_db.checkFile();
    if (m_unsaved.isEmpty())
        return 0;
    if (!replaced.isEmpty())
        return keepWaiting(replaced);
    // The closings are on the disk before the database holds their rows, so
    // a restart never takes a recorded call for an open one.
    if (m_journal)
        m_journal->sync();
    // Calls heard elsewhere have no number here.
    const quint64 through =
        m_unsavedSeq.isEmpty() ? 0 : *std::max_element(m_unsavedSeq.cbegin(), m_unsavedSeq.cend());
    try {
        m_records.insertWithoutWaiting(
            m_unsaved,
            [this, through] {
                if (!m_journal || through == 0)
                    return;
                const QString value = m_journal->id().toString(QUuid::WithoutBraces) + QLatin1Char(' ') +
                                      QString::number(through);
                Statement update =
                    m_db.prepare(QStringLiteral("UPDATE TB_Config SET PValue=?2 WHERE PName=?1"));
                update.bind(1, recordedKey(m_db, *m_journal)).bind(2, value);
                update.run();
                if (m_db.changes() == 0) {
                    Statement insert =
                        m_db.prepare(QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES (?1, ?2)"));
                    insert.bind(1, recordedKey(m_db, *m_journal)).bind(2, value);
                    insert.run();
                }
            },
            m_recordGate);
    } catch (const DbError& e) {
        return keepWaiting(e.description());
    }
    // m_reported is above 0 only when rows had been logged as waiting, so this confirms they are
    // now written.
    if (m_reported > 0)
        debugLine(QStringLiteral("Waiting call records written: %1").arg(m_unsaved.size()));
    for (const CALL_ITEM& call : std::as_const(m_unsaved))
        m_openedSeq.remove(call.CallId);
    m_unsaved.clear();
    m_unsavedSeq.clear();
    m_problem.clear();
    m_reported = 0;
    return 0;
}

// m_reported counts rows already logged. With two logged and a third arriving, only the third is
// named. The first reason never counts as a new one, because m_problem was empty.
std::size_t CallBoard::keepWaiting(const QString& reason)
{
    // Each row is named once, when it first has to wait; the reason again
    // only when it changes.
    const bool newReason = !m_problem.isEmpty() && reason != m_problem;
    m_problem = reason;
    for (; m_reported < m_unsaved.size(); ++m_reported) {
        const CALL_ITEM& call = m_unsaved.at(m_reported);
        debugLine(QStringLiteral("The call of %1 at %2 could not be recorded yet: %3")
                      .arg(call.CallerName, hhmm(call.CallTime), m_problem));
    }
    if (newReason)
        debugLine(QStringLiteral("Call records waiting: %1 (%2)").arg(m_unsaved.size()).arg(m_problem));
    return static_cast<std::size_t>(m_unsaved.size());
}

// The caller takes over the rows; the board forgets their numbers and the waiting problem.
QList<CALL_ITEM> CallBoard::takeUnsaved()
{
    m_problem.clear();
    m_reported = 0;
    m_unsavedSeq.clear();
    for (const CALL_ITEM& call : std::as_const(m_unsaved))
        m_openedSeq.remove(call.CallId);
    return std::exchange(m_unsaved, {});
}

// Returns true when the rows are in the database, in a journal that has no problem and synced, or
// kept by PendingRecords somewhere other than standard error. Otherwise the rows stay, error gets
// the message, and it returns false.
bool CallBoard::saveUnsavedForNextStart(QString* error)
{
    if (flushRecords() == 0)
        return true;
    // The journal keeps them for the next start, which writes them.
    if (m_journal && m_journal->problem().isEmpty() && m_journal->sync())
        return true;
    // Beside the database, else in the user's data folder, else on standard
    // error in the form varnick-admin imports.
    const PendingRecords::Kept kept = PendingRecords::keep(m_installRoot, m_unsaved, m_problem);
    if (kept.place != PendingRecords::Kept::StandardError) {
        takeUnsaved();
        return true;
    }
    if (error)
        *error = kept.message;
    return false;
}

// Emits only when the keeping problem, the waiting count or the site problem changed since the
// last emission.
void CallBoard::reportProblems()
{
    const KeepingProblem keeping = keepingProblem();
    const std::size_t waiting = unsavedRecords();
    if (keeping == m_reportedKeeping && waiting == m_reportedWaiting && m_siteProblem == m_reportedSite)
        return;
    m_reportedSite = m_siteProblem;
    m_reportedKeeping = keeping;
    m_reportedWaiting = waiting;
    emit problemsChanged();
}

// Checked in order: a journal problem, then a journal set aside at start, then a journal grown
// past m_journalWarnBytes while rows wait. Its size is shown in MiB with one decimal: 3670016
// bytes gives "3.5".
CallBoard::KeepingProblem CallBoard::keepingProblem() const
{
    if (!m_journal)
        return {};
    if (const QString problem = m_journal->problem(); !problem.isEmpty())
        return {KeepingProblem::NotKept, problem};
    if (!m_setAside.isEmpty())
        return {KeepingProblem::SetAside, m_setAside};
    if (!m_unsaved.isEmpty() && m_journal->size() > m_journalWarnBytes)
        return {KeepingProblem::Grows, QString::number(m_journal->size() / (1024.0 * 1024.0), 'f', 1)};
    return {};
}

// What a rewrite must keep: Event and Opened entries of each local open call, plus the Closed
// entry of each waiting one. Sorting by seq keeps their original order; an Opened entry without a
// kept number takes the call's id.
QList<JournalEntry> CallBoard::journalState() const
{
    QList<JournalEntry> state;
    for (const CALL_ITEM& call : m_calls) {
        if (call.Remote)
            continue;
        state.append(eventEntry(call));
        state.append(openedEntry(call, m_openedSeq.value(call.CallId, call.CallId)));
    }
    for (qsizetype i = 0; i < m_unsaved.size(); ++i) {
        const CALL_ITEM& call = m_unsaved.at(i);
        if (call.Remote)
            continue;
        state.append(eventEntry(call));
        state.append(openedEntry(call, m_openedSeq.value(call.CallId, call.CallId)));
        state.append(closedEntry(call, m_unsavedSeq.at(i)));
    }
    std::stable_sort(state.begin(), state.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.seq < b.seq; });
    return state;
}

// If kept equals handled, no numbered event is still on its way, so everything through the last
// number may go. Otherwise only through the highest handled one: kept 5 and handled 4 keep the
// fifth event in the journal.
quint64 CallBoard::compactThrough() const
{
    // Every event the line kept up to there has been handled. The journal's
    // last number is read before the count: a keeper that got a number up
    // to it counted its event before.
    const quint64 last = m_journal->lastSeq();
    const quint64 kept = m_line->kept.load();
    return kept == m_line->handled.load() ? last : m_lineHandledSeq;
}

// Rewrites at once on this thread, after joining any background rewrite so two never run together.
bool CallBoard::compactJournal()
{
    if (!m_journal)
        return true;
    joinCompactor();
    const bool done = m_journal->compact(journalState(), compactThrough());
    m_compactedSize = m_journal->size();
    return done;
}

void CallBoard::joinCompactor()
{
    if (!m_compactor.joinable())
        return;
    m_compactor.join();
    // m_compactorSize is written by the thread and read only after the join.
    m_compactedSize = m_compactorSize;
}

// A rewrite still running makes this call return without doing anything. The state and the limit
// are taken on this thread before the new one starts; the done flag's release and acquire publish
// its size.
void CallBoard::compactInBackground()
{
    if (m_compactor.joinable()) {
        if (!m_compactorDone.load(std::memory_order_acquire))
            return; // the last rewrite still runs
        joinCompactor();
    }
    m_compactorDone = false;
    m_compactor = std::thread([this, state = journalState(), through = compactThrough()] {
        m_journal->compact(state, through);
        m_compactorSize = m_journal->size();
        m_compactorDone.store(true, std::memory_order_release);
    });
}

void CallBoard::maybeCompact()
{
    if (!m_journal)
        return;
    if (m_compactor.joinable() && m_compactorDone.load(std::memory_order_acquire))
        joinCompactor();

    const bool broken = !m_journal->problem().isEmpty();
    const qint64 pause = broken ? kRetryPauseMs : kCompactPauseMs;
    // m_lastCompactTry 0 means no try yet; a broken journal is retried every 10 s, otherwise every
    // 1 s at most.
    if (m_lastCompactTry != 0 && m_nowMs - m_lastCompactTry < pause)
        return;
    // With 100 KiB left by the last rewrite, growth triggers above 2 × 100 + 64 = 264 KiB. With no
    // open or waiting calls, any growth triggers a rewrite.
    const bool grown = m_journal->size() > 2 * m_compactedSize + kCompactGrowth;
    const bool idle = m_calls.empty() && m_unsaved.isEmpty() && m_journal->size() > m_compactedSize;
    if (!broken && !grown && !idle)
        return;
    m_lastCompactTry = m_nowMs;
    compactInBackground();
}

// The first pass collects each call's Opened details and the ids that have a Closed entry. The
// second replays events and closings in journal order with signals off. Closings beyond the
// recorded note become waiting rows; then one tick and a rewrite follow.
CallBoard::Replayed CallBoard::replay(const CallJournal::Opened& opened)
{
    Replayed replayed;
    m_setAside = opened.setAsideAs;
    if (!m_journal)
        return replayed;
    const quint64 recorded = recordedThrough();
    m_journal->reserveThrough(recorded);

    QHash<quint64, const JournalEntry*> details;
    QSet<quint64> closedLater;
    for (const JournalEntry& entry : opened.entries) {
        if (entry.kind == JournalEntry::Opened)
            details.insert(entry.callId, &entry);
        else if (entry.kind == JournalEntry::Closed)
            closedLater.insert(entry.callId);
    }

    struct Closing
    {
        CALL_ITEM call;
        quint64 seq = 0; // 0: closed by a cancel whose closing is not in the journal
    };
    QList<Closing> closings;
    QSet<quint64> events;
    const qint64 wallNow = m_clock.now().toMSecsSinceEpoch();
    m_replaying = true;
    for (const JournalEntry& entry : opened.entries) {
        switch (entry.kind) {
        case JournalEntry::Event: {
            // A rewrite can write an event again; only its first copy counts.
            if (events.contains(entry.seq))
                break; // written again by a rewrite
            events.insert(entry.seq);
            CALL_EVENT event = entry.event;
            event.Id = entry.seq;
            event.WallMs = entry.wallMs;
            if (event.KeyCode != kCancelKey) {
                openCall(event, details.value(entry.seq), wallNow);
                break;
            }
            // A cancel whose closings did not reach the journal closes the
            // calls opened before it here.
            for (auto it = m_calls.begin(); it != m_calls.end();) {
                // A call that has a Closed entry of its own later in the journal is left to that
                // entry.
                if (it->Addr != event.Addr || it->CallId >= event.Id || closedLater.contains(it->CallId)) {
                    ++it;
                    continue;
                }
                cancelled(*it, event.Time);
                closings.append({*it, 0});
                it = m_calls.erase(it);
            }
            break;
        }
        case JournalEntry::Closed: {
            const auto it = std::find_if(m_calls.begin(), m_calls.end(), [&entry](const CALL_ITEM& call) {
                return call.CallId == entry.callId;
            });
            if (it == m_calls.end())
                break;
            it->State = entry.state;
            it->ProcTime = entry.procTime;
            it->ResponseTime = entry.responseTime;
            it->ProcPersonnel = entry.procPersonnel;
            // Closings at or below the note are already in the database, and state 0 means closed
            // elsewhere; neither is written again.
            if (entry.seq > recorded && entry.state != 0)
                closings.append({*it, entry.seq});
            else
                m_openedSeq.remove(it->CallId);
            m_calls.erase(it);
            break;
        }
        case JournalEntry::Opened:
            break;
        }
    }
    // Everything up to the journal's last number has now been handled, so compactThrough may drop
    // it.
    m_lineHandledSeq = m_journal->lastSeq();
    m_replaying = false;

    // Closings not in the journal are noted now.
    for (Closing& closing : closings) {
        // Cancel closings found only now get their Closed entry here, after everything replayed.
        if (closing.seq == 0)
            closing.seq = m_journal->append(closedEntry(closing.call, 0), false);
    }
    std::stable_sort(closings.begin(), closings.end(),
                     [](const Closing& a, const Closing& b) { return a.seq < b.seq; });
    for (const Closing& closing : closings) {
        m_unsaved.append(closing.call);
        m_unsavedSeq.append(closing.seq);
    }

    QList<quint16> addrs;
    for (const CALL_ITEM& call : m_calls)
        addrs << call.Addr;
    updateButtons(addrs);
    const int openBefore = static_cast<int>(m_calls.size());
    const int closedBefore = static_cast<int>(m_unsaved.size());
    // The stages of the calls open again, and the calls that passed the
    // final threshold meanwhile; the closed ones are written.
    tick();
    replayed.open = static_cast<int>(m_calls.size());
    replayed.waiting = static_cast<int>(m_unsaved.size());
    // Example: 3 closings waiting before the tick and 5 calls open, of which the tick closes 1; if
    // 1 row still waits, 3 + 1 − 1 = 3 were recorded.
    replayed.recorded = closedBefore + (openBefore - replayed.open) - replayed.waiting;
    compactJournal();
    if (!opened.entries.isEmpty() || opened.tornTail || !opened.setAsideAs.isEmpty())
        debugLine(QStringLiteral("Calls journal: %1 calls open again, %2 closed calls recorded, %3 waiting")
                      .arg(replayed.open)
                      .arg(replayed.recorded)
                      .arg(replayed.waiting));
    reportProblems();
    return replayed;
}
