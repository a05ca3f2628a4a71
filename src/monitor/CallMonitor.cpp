#include "CallMonitor.h"

#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DutyLookup.h"
#include "ReferenceLists.h"
#include "TextField.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

constexpr quint8 kCancelKey = 10;

QString twoDigits(quint32 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

CallMonitor::CallMonitor(Database& db, const COMMON_CONFIG& config, ReferenceLists& lists, CallViews& views,
                         const Clock& clock)
    : m_db(db), m_records(db), m_config(config), m_lists(lists), m_views(views), m_clock(clock)
{
}

CallMonitor::~CallMonitor()
{
    flushRecords();
}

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
        call->SERPersonnel = lookupOnDuty(m_db, *button, call->CallTime).value_or(QString());
        button->callDate = event.Date;
        button->callTime = event.Time;
        button->callKey = event.KeyCode;
        if (button->LayerID > 0)
            call->LayerName =
                TextField::fit(m_views.navigateToLayer(button->LayerID), CALL_ITEM::NameCapacity);
    } else {
        // "%s(%.4d)": the frame's text and the address.
        call->CallerName =
            TextField::fit(QStringLiteral("%1(%2)").arg(event.Text).arg(event.Addr, 4, 10, QLatin1Char('0')),
                           CALL_ITEM::NameCapacity);
    }

    CALL_ITEM* added = call.get();
    if (m_config.SortOrder == 0)
        m_calls.push_back(std::move(call));
    else
        m_calls.push_front(std::move(call));
    updateButtonStates({event.Addr});
    m_views.addReportRow(added);
    m_views.refreshDisplay();
    m_views.setStatusText(statusText(*added));
}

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
        writeRecord(call);
        it = m_calls.erase(it);
    }
    updateButtonStates({event.Addr});
    if (const CALLER_ITEM* button = m_lists.findCaller(event.Addr)) {
        if (button->LayerID == m_views.shownLayer())
            m_views.blinkToggle();
    }
    m_views.refreshDisplay();
}

void CallMonitor::tick()
{
    flushRecords();
    const quint64 now = m_clock.elapsedMs();
    QList<quint16> changed;
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        CALL_ITEM& call = **it;
        call.ResponseTime = static_cast<quint32>((now - call.startTick) / 1000);
        const qint32 state = stateFor(call.ResponseTime, m_config);
        if (state == 5 && !m_config.TimeRecordAfterFinal) {
            call.State = 5;
            m_views.removeReportRow(&call);
            writeRecord(call);
            changed << call.Addr;
            it = m_calls.erase(it);
            continue;
        }
        if (state != call.State) {
            call.State = state;
            changed << call.Addr;
        }
        ++it;
    }
    if (!changed.isEmpty())
        updateButtonStates(changed);
    m_views.refreshDisplay();
    m_views.refreshReport();
}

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
    if (m_calls.size() >= 2)
        m_calls.reverse();
    m_views.resortReport();
    m_views.refreshDisplay();
}

bool CallMonitor::insertRecord(const CALL_ITEM& call)
{
    try {
        m_records.insert(call);
        return true;
    } catch (const DbError& e) {
        debugLine(QStringLiteral("The call of %1 at %2 could not be recorded yet: %3")
                      .arg(call.CallerName,
                           twoDigits(call.CallTime / 3600) + QLatin1Char(':') +
                               twoDigits(call.CallTime % 3600 / 60),
                           e.description()));
        return false;
    }
}

void CallMonitor::writeRecord(const CALL_ITEM& call)
{
    // Rows keep their order: a new one goes in only after those waiting.
    if (flushRecords() == 0 && insertRecord(call))
        return;
    m_unsaved.push_back(call);
}

std::size_t CallMonitor::flushRecords()
{
    while (!m_unsaved.empty() && insertRecord(m_unsaved.front()))
        m_unsaved.pop_front();
    return m_unsaved.size();
}
