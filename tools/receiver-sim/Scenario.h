#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <vector>

// What the guests of a floor do, and what the line meets, as a few lines of
// text: which buttons and keys are pressed, how often, how long staff take
// to answer, and the faults. Each line is a keyword and its values; `#`
// starts a comment.
//
//   buttons 1-12 20        the call buttons pressed (addresses and ranges)
//   keys 0 1 2 3           the keys pressed (10 is the cancel key, never pressed as a call)
//   start 5                seconds before the first press (the program opens its port meanwhile)
//   rate 2 6               presses a minute; each minute takes its own rate between the two
//   answer 20 180          seconds until staff cancel a call
//   linger 10 190 320      percent of calls left open that long instead, to reach every warning stage
//   repeat 10              percent of calls pressed again before they are answered
//   noise 6                bursts of line noise a minute
//   stray 3                stray frame headers a minute
//   unplug 120 8           every 120 seconds the receiver drops out for 8 seconds
//   duration 600           seconds of pressing; the calls still open are answered within a minute
//                          after it, then the scenario is done (0: until ended)
struct ScenarioSettings
{
    QList<quint16> buttons;
    QList<std::uint8_t> keys;
    int startSeconds = 5;
    double rateMin = 2;
    double rateMax = 6;
    int answerMin = 20;
    int answerMax = 180;
    int lingerPercent = 0;
    int lingerMin = 0;
    int lingerMax = 0;
    int repeatPercent = 0;
    double noisePerMinute = 0;
    double strayPerMinute = 0;
    int unplugEvery = 0;
    int unplugFor = 0;
    int durationSeconds = 0;

    // False with `error` ("line 3: ...") when the text is not a scenario.
    static bool parse(const QString& text, ScenarioSettings* settings, QString* error);
    // Button addresses and ranges ("1-12", "20"), each address once, in the
    // order given; false with `error` on a word that is neither.
    static bool parseButtons(const QStringList& words, QList<quint16>* buttons, QString* error);
    // The scenarios that come with the simulator: "evening", "rush", "faults".
    static QStringList builtInNames();
    // The text of a scenario that comes with the simulator; empty for another name.
    static QString builtInText(const QString& name);
};

struct ScenarioEvent
{
    enum class Kind
    {
        Press,  // a call: button, key
        Cancel, // the cancel key of a button
        Noise,  // count bytes of noise
        Stray,  // a frame header with nothing behind it
        Unplug, // the receiver drops out for count milliseconds
        Done,   // the scenario's duration is over and every call was cancelled
    };
    Kind kind = Kind::Press;
    qint64 atMs = 0; // since the scenario started
    quint16 button = 0;
    std::uint8_t key = 0;
    int count = 0;
};

// The events of a scenario in time order, drawn from a seed: the same settings
// and seed give the same events. Nothing is pressed or cancelled while the
// receiver is out, nor in the few seconds the program takes to find it again.
class Scenario
{
public:
    // Seconds after a drop-out before the line is used again: the program
    // looks for a vanished port every 2 seconds.
    static constexpr int ResumeSeconds = 5;

    Scenario(const ScenarioSettings& settings, std::uint32_t seed);

    // The next event; nothing after Done (a scenario without a duration
    // never ends).
    std::optional<ScenarioEvent> next();

private:
    double uniform();               // [0, 1)
    int between(int low, int high); // [low, high]
    double gapMs(double perMinute); // to the next event of a Poisson stream
    qint64 afterOutage(qint64 atMs) const;
    bool inOutage(qint64 atMs) const;
    void press(qint64 atMs);
    void schedule(const ScenarioEvent& event);
    double rateAt(qint64 atMs);

    ScenarioSettings m_settings;
    std::mt19937 m_random;
    qint64 m_endMs = 0; // 0: no end

    qint64 m_nextPress = 0;
    qint64 m_nextNoise = 0;
    qint64 m_nextStray = 0;
    qint64 m_nextUnplug = 0;
    qint64 m_rateMinute = -1;
    double m_rate = 0;

    // Cancels and second presses waiting, in time order (then in the order
    // they were planned).
    struct Planned
    {
        qint64 atMs;
        quint64 order;
        ScenarioEvent event;
        bool operator>(const Planned& other) const
        {
            return atMs != other.atMs ? atMs > other.atMs : order > other.order;
        }
    };
    std::priority_queue<Planned, std::vector<Planned>, std::greater<>> m_planned;
    quint64 m_order = 0;
    std::map<quint16, qint64> m_cancelAt; // buttons with an open call, and when they are answered
    bool m_ending = false;
    bool m_done = false;
};
