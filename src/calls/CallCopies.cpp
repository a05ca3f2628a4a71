/*
 * Mirrors the board's list for one view: calls open at either end, are replaced by CallId while
 * keeping the view's own displayMark, close by CallId, and have their elapsed seconds recomputed
 * from each tick.
 */
#include "CallCopies.h"

#include <algorithm>

void CallCopies::open(const CALL_ITEM& call, bool atFront)
{
    if (atFront)
        m_calls.push_front(call);
    else
        m_calls.push_back(call);
}

void CallCopies::change(const CALL_ITEM& call)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [&call](const CALL_ITEM& mine) { return mine.CallId == call.CallId; });
    if (it == m_calls.end())
        return;
    // displayMark belongs to the view, not to the board, so it is carried over when the board's
    // copy replaces this one.
    const quint8 mark = it->displayMark;
    *it = call;
    it->displayMark = mark;
}

void CallCopies::close(quint64 callId)
{
    m_calls.remove_if([callId](const CALL_ITEM& call) { return call.CallId == callId; });
}

void CallCopies::setNow(qint64 nowMs)
{
    // Example: startTick 1500 and nowMs 4200 give 2 seconds; a now before startTick gives 0
    // instead of a wrapped unsigned value.
    for (CALL_ITEM& call : m_calls)
        call.ResponseTime = static_cast<quint32>(std::max<qint64>(0, nowMs - call.startTick) / 1000);
}
