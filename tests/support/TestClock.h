#pragma once

#include "Clock.h"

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
