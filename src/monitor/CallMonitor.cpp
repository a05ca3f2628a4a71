/*
 * Tracks the open calls of the call buttons from their events, ages them on each tick through the
 * warning states, and closes them by cancel or at the final threshold. Every closed call is copied
 * into a queue of unsaved records that flushRecords() tries to write at each cancel and tick. Rows
 * that cannot be written wait and are logged once each; at destruction they are written or kept
 * for the next start. Button call states and the repeating warning-stage sounds are recomputed
 * from the open calls after each change, and the views are refreshed last.
 */
#include "CallMonitor.h"

#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "InstallFolder.h"
#include "ReferenceLists.h"
#include "StageSoundPlayer.h"
#include "TextField.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

constexpr quint8 kCancelKey = 10;

QString twoDigits(quint32 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString hhmm(quint32 time)
{
    return twoDigits(time / 3600) + QLatin1Char(':') + twoDigits(time % 3600 / 60);
}

// A failed reload is only logged; the monitor gets the timetable all the same.
std::unique_ptr<DutyTimetable> loadTimetable(Database& db)
{
    auto timetable = std::make_unique<DutyTimetable>();
    const QString error = timetable->reload(db);
    if (!error.isEmpty())
        debugLine(QStringLiteral("The duty timetable could not be read: %1").arg(error));
    return timetable;
}

// The installation the database belongs to.
QString installRoot(const Database& db)
{
    return InstallFolder::at(QFileInfo(db.path()).absolutePath()).root;
}

} // namespace

CallMonitor::CallMonitor(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists,
                         const DutyTimetable& duty, CallViews& views, const Clock& clock)
    : m_db(db), m_records(db), m_installRoot(installRoot(db)), m_duty(duty), m_config(config), m_lists(lists),
      m_views(views), m_clock(clock)
{
}

// This form owns its timetable, and m_duty refers to that owned copy.
CallMonitor::CallMonitor(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, CallViews& views,
                         const Clock& clock)
    : m_db(db), m_records(db), m_installRoot(installRoot(db)), m_ownDuty(loadTimetable(db)),
      m_duty(*m_ownDuty), m_config(config), m_lists(lists), m_views(views), m_clock(clock)
{
}

// Sounds are stopped while the player is still known, then waiting records get a last write or are
// kept.
CallMonitor::~CallMonitor()
{
    setSoundPlayer(nullptr);
    saveUnsavedForNextStart();
}

// Thresholds are tested from the highest down. With a final threshold of 300, a second warning at
// 180 and a first at 60, an elapsed time of 200 gives 4. State 2, cancelled, is never returned
// here.
qint32 CallMonitor::stateFor(quint32 elapsed, const COMMON_CONFIG& config)
{
    if (elapsed >= config.FinalThreshold)
        return 5;
    if (elapsed >= config.Warning2.Threshold)
        return 4;
    if (elapsed >= config.Warning1.Threshold)
        return 3;
    return 1;
}

// The call time is seconds of the day: 3725 gives "01:02:05".
QString CallMonitor::statusText(const CALL_ITEM& call) const
{
    const quint32 t = call.CallTime;
    return QStringLiteral("%1:%2:%3 %4 %5 %6")
        .arg(twoDigits(t / 3600), twoDigits(t % 3600 / 60), twoDigits(t % 60), call.LayerName,
             call.CallerName, m_lists.serviceTypeText(call.SERType));
}

void CallMonitor::handleCallEvent(const CALL_EVENT& event)
{
    m_views.bringToFront();
    if (event.KeyCode == kCancelKey)
        cancelCalls(event);
    else
        openCall(event);
}

// A new call starts in state 1, and startTick is the base for the elapsed time tick() computes. A
// known button supplies its name, the staff on duty at the call time (empty when none) and a
// record of its latest call. An unknown address is named from the frame text and a four-digit
// address, so 42 gives "Text(0042)".
void CallMonitor::openCall(const CALL_EVENT& event)
{
    auto call = std::make_unique<CALL_ITEM>();
    call->CallDate = event.Date;
    call->CallTime = event.Time;
    call->Addr = event.Addr;
    call->SERType = event.KeyCode;
    call->State = 1;
    call->startTick = m_clock.elapsedMs();

    if (CALLER_ITEM* button = m_lists.findCaller(event.Addr)) {
        call->CallerName = button->SName;
        call->SERPersonnel = m_duty.lookup(*button, call->CallTime).value_or(QString());
        button->callDate = event.Date;
        button->callTime = event.Time;
        button->callKey = event.KeyCode;
        // A button on the root plan brings the root into view too.
        if (const qint32 layer = PLACEMENT::layerOf(button->LayerID); layer >= 0)
            call->LayerName = TextField::fit(m_views.navigateToLayer(layer), CALL_ITEM::NameCapacity);
    } else {
        // "%s(%.4d)": the frame's text and the address.
        call->CallerName =
            TextField::fit(QStringLiteral("%1(%2)").arg(event.Text).arg(event.Addr, 4, 10, QLatin1Char('0')),
                           CALL_ITEM::NameCapacity);
    }

    // The pointer is taken before the move, which empties `call`.
    CALL_ITEM* added = call.get();
    // Sort order 0 appends, so the oldest call comes first; any other value puts the newest first.
    if (m_config.SortOrder == 0)
        m_calls.push_back(std::move(call));
    else
        m_calls.push_front(std::move(call));
    updateButtonStates({event.Addr});
    m_views.addReportRow(added);
    m_views.refreshDisplay();
    m_views.setStatusText(statusText(*added));
}

// Every open call of the event's button is closed. Each one is taken out of the report and copied
// into the unsaved queue before erasing destroys it.
void CallMonitor::cancelCalls(const CALL_EVENT& event)
{
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        CALL_ITEM& call = **it;
        if (call.Addr != event.Addr) {
            ++it;
            continue;
        }
        m_views.removeReportRow(&call);
        call.ProcTime = event.Time;
        // A cancel stamped earlier than the call (across midnight) keeps the
        // elapsed time of the last tick.
        if (event.Time > call.CallTime)
            call.ResponseTime = event.Time - call.CallTime;
        call.ProcPersonnel = call.SERPersonnel;
        call.State = 2;
        m_unsaved.append(call);
        it = m_calls.erase(it);
    }
    flushRecords();
    updateButtonStates({event.Addr});
    // No stage is entered here; the call only stops a repeating sound whose stage has no open call
    // left.
    updateStageSounds(false, false);
    if (const CALLER_ITEM* button = m_lists.findCaller(event.Addr)) {
        if (const qint32 layer = PLACEMENT::layerOf(button->LayerID);
            layer >= 0 && layer == m_views.shownLayer())
            m_views.blinkToggle();
    }
    m_views.refreshDisplay();
}

// The elapsed time comes from the clock's milliseconds since the call opened, truncated to
// seconds, so 61500 ms gives 61. A call that reaches state 5 stays open, still timed, only when
// TimeRecordAfterFinal is set. A stage counts as entered only on a change of state, so a call
// jumping from 1 to 4 enters stage 2 alone.
void CallMonitor::tick()
{
    const quint64 now = m_clock.elapsedMs();
    QList<quint16> changed;
    bool entered3 = false;
    bool entered4 = false;
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        CALL_ITEM& call = **it;
        call.ResponseTime = static_cast<quint32>((now - call.startTick) / 1000);
        const qint32 state = stateFor(call.ResponseTime, m_config);
        if (state == 5 && !m_config.TimeRecordAfterFinal) {
            call.State = 5;
            m_views.removeReportRow(&call);
            m_unsaved.append(call);
            changed << call.Addr;
            it = m_calls.erase(it);
            continue;
        }
        if (state != call.State) {
            entered3 = entered3 || state == 3;
            entered4 = entered4 || state == 4;
            call.State = state;
            changed << call.Addr;
        }
        ++it;
    }
    // This runs even when nothing was closed, so the database file check happens on every tick.
    flushRecords();
    if (!changed.isEmpty())
        updateButtonStates(changed);
    updateStageSounds(entered3, entered4);
    m_views.refreshDisplay();
    m_views.refreshReport();
}

// Loops started on the old player are stopped there. The new player stays silent until a call next
// enters a stage.
void CallMonitor::setSoundPlayer(StageSoundPlayer* player)
{
    if (m_sound) {
        for (QString& file : m_repeating) {
            if (!file.isEmpty())
                m_sound->stop(file);
            file.clear();
        }
    }
    m_sound = player;
    updateStageSounds(false, false);
}

// Stage i covers state 3 + i. Its loop stops once no open call is in that state. A sound plays
// only when a call entered the stage in this pass: mode 1 plays once, mode 2 loops, and any other
// mode is silent.
void CallMonitor::updateStageSounds(bool entered3, bool entered4)
{
    if (!m_sound)
        return;
    const WARNING_STAGE* stages[2] = {&m_config.Warning1, &m_config.Warning2};
    const bool entered[2] = {entered3, entered4};
    for (int i = 0; i < 2; ++i) {
        const qint32 state = 3 + i;
        QString& repeating = m_repeating[i];
        const bool anyInStage = std::any_of(m_calls.begin(), m_calls.end(),
                                            [state](const auto& call) { return call->State == state; });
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

// Each listed address starts at 0, so a button left with no open call gets state 0. Addresses not
// found among the callers are skipped.
void CallMonitor::updateButtonStates(const QList<quint16>& addrs)
{
    // Open states are 1, 3, 4 and 5: the highest number is the most urgent.
    QHash<quint16, qint32> highest;
    for (quint16 addr : addrs)
        highest.insert(addr, 0);
    for (const auto& call : m_calls) {
        const auto it = highest.find(call->Addr);
        if (it != highest.end())
            *it = std::max(*it, call->State);
    }
    for (auto it = highest.cbegin(); it != highest.cend(); ++it) {
        if (CALLER_ITEM* button = m_lists.findCaller(it.key()))
            button->callState = it.value();
    }
}

void CallMonitor::reorder()
{
    // Reversing turns oldest-first into newest-first and back.
    if (m_calls.size() >= 2)
        m_calls.reverse();
    m_views.resortReport();
    m_views.refreshDisplay();
}

// Returns how many records still wait, 0 when all were written or none waited. A non-empty result
// from checkFile() keeps the rows waiting with that text as the reason.
std::size_t CallMonitor::flushRecords()
{
    // Checked on every tick, also when no row waits.
    const QString replaced = m_db.checkFile();
    if (m_unsaved.isEmpty())
        return 0;
    if (!replaced.isEmpty())
        return keepWaiting(replaced);
    try {
        m_records.insertWithoutWaiting(m_unsaved);
    } catch (const DbError& e) {
        return keepWaiting(e.description());
    }
    // The written count is logged only when rows had been reported as waiting.
    if (m_reported > 0)
        debugLine(QStringLiteral("Waiting call records written: %1").arg(m_unsaved.size()));
    m_unsaved.clear();
    m_problem.clear();
    m_reported = 0;
    return 0;
}

// m_reported counts the queued rows already logged. With 3 rows waiting and 2 reported, only the
// third is named. A changed reason is logged only when an earlier, different reason was recorded.
std::size_t CallMonitor::keepWaiting(const QString& reason)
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

// Clearing the reason and the count makes rows queued later get reported afresh.
QList<CALL_ITEM> CallMonitor::takeUnsaved()
{
    m_problem.clear();
    m_reported = 0;
    return std::exchange(m_unsaved, {});
}

bool CallMonitor::saveUnsavedForNextStart(QString* error)
{
    // One more write is tried first; the rows are kept elsewhere only when it leaves some waiting.
    if (flushRecords() == 0)
        return true;
    // Beside the database, else in the user's data folder, else on standard
    // error in the form varnick-admin imports.
    const PendingRecords::Kept kept = PendingRecords::keep(m_installRoot, m_unsaved, m_problem);
    // Kept in a file, the rows leave the queue; written only to standard error, they stay queued
    // and the call fails.
    if (kept.place != PendingRecords::Kept::StandardError) {
        takeUnsaved();
        return true;
    }
    if (error)
        *error = kept.message;
    return false;
}
