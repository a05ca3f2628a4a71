#pragma once

#include <QDateTime>

// Where everything time-driven takes its time from: a monotonic millisecond
// count for elapsed times and time-outs, and the local date and time for
// what is stamped or decided by the calendar. The program runs on
// Clock::system(); tests hand in a clock they advance themselves.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes back.
    virtual quint64 elapsedMs() const = 0;
    // The local date and time.
    virtual QDateTime now() const = 0;

    // yyyymmdd of now().
    int today() const;

    // The machine's steady clock and its local time.
    static Clock& system();
};
