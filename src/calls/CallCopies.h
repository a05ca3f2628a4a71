#pragma once

#include "CallItem.h"

#include <list>

// A view's own copy of the open calls, in the board's order, kept up to date
// by its owner from the call board's signals. The elapsed times
// (ResponseTime) count to the latest tick.
class CallCopies
{
public:
    using List = std::list<CALL_ITEM>;

    // A new call: first when `atFront`, else last.
    void open(const CALL_ITEM& call, bool atFront);
    // A call's new state (and whatever else changed), found by its CallId.
    void change(const CALL_ITEM& call);
    void close(quint64 callId);
    void reverse() { m_calls.reverse(); }
    // Every call's elapsed time counts to `nowMs` on the board's clock.
    void setNow(qint64 nowMs);
    void clear() { m_calls.clear(); }

    List& calls() { return m_calls; }
    const List& calls() const { return m_calls; }

private:
    List m_calls;
};
