/*
 * Backs Clock with the machine's steady clock and local time through one static instance, and
 * builds the yyyymmdd day number from now().
 */
#include "Clock.h"

#include <chrono>

namespace {

class SystemClock : public Clock
{
public:
    quint64 elapsedMs() const override
    {
        return static_cast<quint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace

int Clock::today() const
{
    const QDate d = now().date();
    // Month 3 and day 7, for example, add 0307 after the year's digits.
    return d.year() * 10000 + d.month() * 100 + d.day();
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}
