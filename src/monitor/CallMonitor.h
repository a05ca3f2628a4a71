#pragma once

#include "CallEvent.h"
#include "CallItem.h"
#include "CallRecords.h"
#include "Clock.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class Database;
class ReferenceLists;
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
// none), so the floor plan shows its most urgent call. A row
// the database refuses waits in a queue and is written again on every tick
// (and once more by flushRecords() at exit), so no finished call is lost.
class CallMonitor
{
public:
    CallMonitor(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, CallViews& views,
                const Clock& clock = Clock::system());
    ~CallMonitor();

    // A call or cancel (key code 10) from a call button.
    void handleCallEvent(const CALL_EVENT& event);
    // Recomputes elapsed time and state of every open call.
    void tick();
    // After SortOrder changed: reverses the list and re-sorts the views.
    void reorder();

    const ActiveCallList& calls() const { return m_calls; }
    // Rows not yet written because the database refused them.
    std::size_t unsavedRecords() const { return m_unsaved.size(); }
    // Tries the waiting rows again; returns how many are still waiting.
    std::size_t flushRecords();

    // "%.2d:%.2d:%.2d %s %s %s": call time, zone, position, service type.
    QString statusText(const CALL_ITEM& call) const;
    // The state the thresholds give an elapsed time: 1, 3, 4 or 5.
    static qint32 stateFor(quint32 elapsed, const COMMON_CONFIG& config);

private:
    void openCall(const CALL_EVENT& event);
    void cancelCalls(const CALL_EVENT& event);
    // Sets callState of the given buttons from their open calls.
    void updateButtonStates(const QList<quint16>& addrs);
    void writeRecord(const CALL_ITEM& call);
    bool insertRecord(const CALL_ITEM& call);

    Database& m_db;
    CallRecords m_records;
    const COMMON_CONFIG& m_config;
    ReferenceLists& m_lists;
    CallViews& m_views;
    const Clock& m_clock;
    ActiveCallList m_calls;
    std::deque<CALL_ITEM> m_unsaved;
};
