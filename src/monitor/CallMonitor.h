#pragma once

#include "CallEvent.h"
#include "CallItem.h"
#include "CallRecords.h"
#include "Clock.h"
#include "DutyTimetable.h"
#include "PendingRecords.h"

#include <QList>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>

class Database;
class ReferenceLists;
class StageSoundPlayer;
struct COMMON_CONFIG;

// What the monitor asks of the live views and the main window. Every
// function has a default that does nothing, so tests implement only what
// they watch.
class CallViews
{
public:
    virtual ~CallViews() = default;
    virtual void addReportRow(CALL_ITEM*) {}
    // Called before the call is freed.
    virtual void removeReportRow(CALL_ITEM*) {}
    virtual void refreshReport() {}
    virtual void resortReport() {}
    virtual void refreshDisplay() {}
    // Shows the layer in the layout view and returns its name ("" when unknown).
    virtual QString navigateToLayer(qint32 /*layerId*/) { return {}; }
    // The layer the layout view shows, -1 when none.
    virtual qint32 shownLayer() const { return -1; }
    virtual void blinkToggle() {}
    // Every call event first brings the main window to the front.
    virtual void bringToFront() {}
    // The status text of a new call.
    virtual void setStatusText(const QString&) {}
};

using ActiveCallList = std::list<std::unique_ptr<CALL_ITEM>>;

// The active calls: opening, escalation by elapsed time, closing by a cancel
// or at the final threshold, and one TB_CallRecord row per closed call. A
// button's callState is the highest state among its open calls (0 when it has
// none), so the floor plan shows its most urgent call.
//
// Nothing here waits on the database. Opening a call reads none: the staff on
// duty come from the timetable held in memory. Closed calls join a queue in
// the order they close; the queue is written in one transaction that does
// not wait for a lock another program holds. A database that is locked or
// refuses the rows leaves them waiting, and they are tried again on every tick
// and with every call that closes, in order, none twice. Rows still waiting
// when the monitor goes are kept in Pending.records beside the database (or
// where PendingRecords::keep finds room), which the next start writes.
class CallMonitor
{
public:
    // The duty timetable is the application's, reloaded by the timetable page.
    CallMonitor(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, const DutyTimetable& duty,
                CallViews& views, const Clock& clock = Clock::system());
    // Loads a timetable of its own from the database, once, here.
    CallMonitor(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, CallViews& views,
                const Clock& clock = Clock::system());
    // Tries the waiting rows once more and keeps the rest (saveUnsavedForNextStart);
    // stops a repeated sound.
    ~CallMonitor();

    // A call or cancel (key code 10) from a call button.
    void handleCallEvent(const CALL_EVENT& event);
    // Recomputes elapsed time and state of every open call.
    void tick();
    // After SortOrder changed: reverses the list and re-sorts the views.
    void reorder();

    // The player of the warning stages' sounds; none (the default) is silence.
    // A call entering state 3 or 4 plays that stage's AudioFile by its
    // AudioMode: mute, once, or repeated while any call is in the stage. The
    // player must outlive the monitor, which stops its repeated sounds when
    // it goes.
    void setSoundPlayer(StageSoundPlayer* player);

    const ActiveCallList& calls() const { return m_calls; }
    // Rows not yet written because the database refused them.
    std::size_t unsavedRecords() const { return m_unsaved.size(); }
    // The database's reason for refusing the waiting rows ("database is
    // locked"); empty when none waits.
    QString recordsProblem() const { return m_unsaved.isEmpty() ? QString() : m_problem; }
    // Tries the waiting rows again, without waiting; returns how many still
    // wait. A database file replaced under the program (copied or moved over
    // it) takes none: the rows wait, to be kept for the next start.
    std::size_t flushRecords();
    // Hands the waiting rows over, oldest first; none waits afterwards.
    QList<CALL_ITEM> takeUnsaved();
    // At exit: tries the waiting rows once more and keeps those still
    // refused (PendingRecords::keep): in Pending.records in the database's
    // folder, else in the user's data folder. false with *error when no file
    // took them (they are then listed on standard error, as varnick-admin
    // import reads them, and still wait here).
    bool saveUnsavedForNextStart(QString* error = nullptr);

    // "%.2d:%.2d:%.2d %s %s %s": call time, zone, position, service type.
    QString statusText(const CALL_ITEM& call) const;
    // The state the thresholds give an elapsed time: 1, 3, 4 or 5.
    static qint32 stateFor(quint32 elapsed, const COMMON_CONFIG& config);

private:
    void openCall(const CALL_EVENT& event);
    void cancelCalls(const CALL_EVENT& event);
    // Sets callState of the given buttons from their open calls.
    void updateButtonStates(const QList<quint16>& addrs);
    // Sounds for calls that entered a warning stage; stops a repeated sound
    // once no call is left in its stage.
    void updateStageSounds(bool entered3, bool entered4);

    // Keeps the waiting rows, naming each once and the reason when it changes.
    std::size_t keepWaiting(const QString& reason);

    Database& m_db;
    CallRecords m_records;
    QString m_installRoot;                    // where Pending.records goes
    std::unique_ptr<DutyTimetable> m_ownDuty; // with the second constructor
    const DutyTimetable& m_duty;
    const COMMON_CONFIG& m_config;
    ReferenceLists& m_lists;
    CallViews& m_views;
    const Clock& m_clock;
    ActiveCallList m_calls;
    QList<CALL_ITEM> m_unsaved; // in the order the calls closed
    QString m_problem;          // why the last attempt failed
    qsizetype m_reported = 0;   // waiting rows already named on standard error
    StageSoundPlayer* m_sound = nullptr;
    QString m_repeating[2]; // file repeated for state 3 and 4; empty when none
};
