#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class CallBoard;
struct CALL_ITEM;

// What --trace-calls and --trace-stalls print on standard error: for an
// installer watching a station, and for the checks and benchmarks that drive
// several stations and compare what each of them showed when.
namespace RunTrace {

struct Options
{
    bool calls = false;  // --trace-calls
    bool stalls = false; // --trace-stalls
    QString control;     // --control PATH: see OperatorControl
};

// The trace options among the program's arguments.
Options fromArguments(const QStringList& arguments);

enum class CallMoment
{
    Opened,
    Changed, // a warning stage
    Closed
};

// "call opened <ms since the epoch> addr=<n> key=<n> time=HH:MM:SS name=<caller name>";
// a changed or closed call ("call changed", "call closed") has "state=<n>"
// after its time, before the name (which may hold blanks and comes last).
QString callLine(CallMoment moment, const CALL_ITEM& call, qint64 wallMs);

// One line per call that opens, changes its stage or closes on the board,
// while `context` lives.
void traceCalls(const CallBoard& board, QObject* context);

} // namespace RunTrace

// Measures how long the thread it lives on stops serving its event loop: a
// short timer that should fire every interval, and how much later than that
// it did. Every period it prints "stall <ms since the epoch> longest=<ms>
// period=<ms>" with the longest delay seen in that period.
class StallProbe : public QObject
{
public:
    explicit StallProbe(QObject* parent = nullptr);

private:
    void beat();

    QTimer m_beat;
    QElapsedTimer m_clock;
    qint64 m_lastBeatMs = 0;
    qint64 m_periodStartMs = 0;
    qint64 m_longestMs = 0;
};
