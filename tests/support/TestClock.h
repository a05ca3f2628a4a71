#pragma once

#include "Clock.h"

#include <QTimer>

// A clock that stands still until a test moves it: advance() moves the
// elapsed count and the local time together.
class TestClock : public Clock
{
public:
    explicit TestClock(const QDateTime& start = QDateTime(QDate(2026, 12, 16), QTime(12, 0)),
                       quint64 elapsed = 1'000'000)
        : m_now(start), m_elapsed(elapsed)
    {
    }

    quint64 elapsedMs() const override { return m_elapsed; }
    QDateTime now() const override { return m_now; }

    void advance(quint64 ms)
    {
        m_elapsed += ms;
        m_now = m_now.addMSecs(static_cast<qint64>(ms));
    }
    // Sets the local time; the elapsed count is not touched.
    void setNow(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now;
    quint64 m_elapsed;
};

// Moves a test clock on by a second every 300 ms while it exists, so that a
// modal window waiting for a reply that does not come (an upload, a memory
// transfer) ends within about two seconds.
class ClockMover
{
public:
    explicit ClockMover(TestClock& clock)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [&clock] { clock.advance(1000); });
        m_timer.start(300);
    }

private:
    QTimer m_timer;
};
