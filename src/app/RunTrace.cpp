/*
 * Turns the trace options into lines on standard error. fromArguments() reads the switches, and
 * traceCalls() prints one callLine() for each call-board signal. StallProbe times its own short
 * beat to report how long the event loop was held up.
 */
#include "RunTrace.h"

#include "CallBoard.h"
#include "CallItem.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBeatMs = 5;
constexpr qint64 kPeriodMs = 5000;

// Each line is written whole, in the local encoding, with its line break.
void printLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

} // namespace

RunTrace::Options RunTrace::fromArguments(const QStringList& arguments)
{
    Options options;
    options.calls = arguments.contains(QLatin1String("--trace-calls"));
    options.stalls = arguments.contains(QLatin1String("--trace-stalls"));
    const qsizetype control = arguments.indexOf(QLatin1String("--control"));
    // As the last argument, --control has no path and control stays empty.
    if (control >= 0 && control + 1 < arguments.size())
        options.control = arguments.at(control + 1);
    return options;
}

QString RunTrace::callLine(CallMoment moment, const CALL_ITEM& call, qint64 wallMs)
{
    // CallTime is split into two-digit hours, minutes and seconds: 3725 gives 01:02:05.
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(call.CallTime / 3600, 2, 10, QLatin1Char('0'))
                             .arg(call.CallTime / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(call.CallTime % 60, 2, 10, QLatin1Char('0'));
    QString line = QStringLiteral("call %1 %2 addr=%3 key=%4 time=%5")
                       .arg(moment == CallMoment::Opened    ? QLatin1String("opened")
                            : moment == CallMoment::Changed ? QLatin1String("changed")
                                                            : QLatin1String("closed"))
                       .arg(wallMs)
                       .arg(call.Addr)
                       .arg(call.SERType)
                       .arg(time);
    if (moment != CallMoment::Opened)
        line += QStringLiteral(" state=%1").arg(call.State);
    return line + QStringLiteral(" name=") + call.CallerName;
}

void RunTrace::traceCalls(const CallBoard& board, QObject* context)
{
    // `context` is the receiver, so each connection ends when it is destroyed; the wall time is
    // read when the signal arrives.
    QObject::connect(&board, &CallBoard::callOpened, context, [](const CALL_ITEM& call) {
        printLine(callLine(CallMoment::Opened, call, QDateTime::currentMSecsSinceEpoch()));
    });
    QObject::connect(&board, &CallBoard::callChanged, context, [](const CALL_ITEM& call) {
        printLine(callLine(CallMoment::Changed, call, QDateTime::currentMSecsSinceEpoch()));
    });
    QObject::connect(&board, &CallBoard::callClosed, context, [](const CALL_ITEM& call) {
        printLine(callLine(CallMoment::Closed, call, QDateTime::currentMSecsSinceEpoch()));
    });
}

StallProbe::StallProbe(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_beat.setTimerType(Qt::PreciseTimer);
    m_beat.setInterval(kBeatMs);
    connect(&m_beat, &QTimer::timeout, this, &StallProbe::beat);
    m_beat.start();
}

void StallProbe::beat()
{
    const qint64 now = m_clock.elapsed();
    // The first beat only sets the start; later beats add their lateness past the interval, so
    // beats at 100 and 130 ms give 25 ms.
    if (m_lastBeatMs > 0)
        m_longestMs = std::max(m_longestMs, now - m_lastBeatMs - kBeatMs);
    m_lastBeatMs = now;
    // The line reports the period's true length, which a late beat can stretch past kPeriodMs; the
    // next period then starts with no delay recorded.
    if (now - m_periodStartMs < kPeriodMs)
        return;
    printLine(QStringLiteral("stall %1 longest=%2 period=%3")
                  .arg(QDateTime::currentMSecsSinceEpoch())
                  .arg(m_longestMs)
                  .arg(now - m_periodStartMs));
    m_periodStartMs = now;
    m_longestMs = 0;
}
