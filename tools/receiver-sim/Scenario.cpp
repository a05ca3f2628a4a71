/*
 * Turns scenario text into settings and draws a time-ordered stream of events from them with a
 * seeded mt19937. Presses, noise, stray headers and unplugs are independent streams, each holding
 * its next time. Cancels, second presses and the final Done wait in a priority queue. next() hands
 * out whichever comes first. When the duration is over, the streams stop, open cancels are pulled
 * in, and Done follows the last cancel. Each draw advances the shared generator, so reordering
 * draws changes the events a seed gives.
 */
#include "Scenario.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Half the qint64 range, so adding a gap or an outage length to it cannot overflow.
constexpr qint64 kNever = std::numeric_limits<qint64>::max() / 2;
constexpr std::uint8_t kCancelKey = 10;
// After the last cancel, the time the program takes to acknowledge it.
constexpr qint64 kSettleMs = 3000;
// After the duration, the longest a call still open waits for its cancel.
constexpr qint64 kLastAnswerMs = 60000;

const char kEvening[] = R"(# A restaurant evening on the demonstration floor: guests call now and then,
# staff answer within a few minutes, a few calls wait long enough to pass
# every warning stage, and now and then a guest presses twice.
buttons 1-12
keys 0 1 2 3 4 5 6 11 12
start 5
rate 2 6
answer 20 180
linger 10 190 320
repeat 10
)";

const char kRush[] = R"(# The line near its limit: about 20 presses a second over 400 buttons, each
# answered within half a minute. At 9600 baud the calls and their cancels
# take about nine tenths of the line.
buttons 1-400
keys 0 1 2 3 4 5 6 11 12
start 5
rate 1140 1260
answer 2 30
repeat 2
)";

const char kFaults[] = R"(# A floor whose line is troubled: noise, stray headers, and a receiver that
# drops out for a few seconds every two minutes and comes back.
buttons 1-12
keys 0 1 2 3 4 5 6 11 12
start 5
rate 4 10
answer 10 90
repeat 10
noise 6
stray 3
unplug 120 8
)";

// Bounds are inclusive, and `value` is left untouched on failure.
bool wholeNumber(const QString& text, qint64 min, qint64 max, qint64* value)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < min || number > max)
        return false;
    *value = number;
    return true;
}

bool decimal(const QString& text, double min, double max, double* value)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Rejects NaN and infinities, which would otherwise slip past the range comparisons.
    if (!ok || !std::isfinite(number) || number < min || number > max)
        return false;
    *value = number;
    return true;
}

} // namespace

QStringList ScenarioSettings::builtInNames()
{
    return {QStringLiteral("evening"), QStringLiteral("rush"), QStringLiteral("faults")};
}

QString ScenarioSettings::builtInText(const QString& name)
{
    if (name == QLatin1String("evening"))
        return QString::fromUtf8(kEvening);
    if (name == QLatin1String("rush"))
        return QString::fromUtf8(kRush);
    if (name == QLatin1String("faults"))
        return QString::fromUtf8(kFaults);
    return {};
}

bool ScenarioSettings::parseButtons(const QStringList& words, QList<quint16>* buttons, QString* error)
{
    if (words.isEmpty()) {
        *error = QStringLiteral("takes addresses or ranges such as 1-12");
        return false;
    }
    QList<quint16> found;
    for (const QString& w : words) {
        // "5" splits into one part, so first and last are the same address. "1-2-3" has three
        // parts and fails. "-5" leaves an empty first part and fails. "3-1" fails because last <
        // first.
        const QStringList ends = w.split(QLatin1Char('-'));
        qint64 first = 0;
        qint64 last = 0;
        if (ends.size() > 2 || !wholeNumber(ends.first(), 0, 65535, &first) ||
            !wholeNumber(ends.last(), 0, 65535, &last) || last < first) {
            *error = QStringLiteral("\"%1\" is not an address (0 to 65535) or a range").arg(w);
            return false;
        }
        // The loop counter is qint64, so a range ending at 65535 stops without wrapping. An
        // address already found is skipped, so "1-5 3" yields 1 to 5 once each, in first-seen
        // order.
        for (qint64 a = first; a <= last; ++a) {
            if (!found.contains(quint16(a)))
                found << quint16(a);
        }
    }
    *buttons = found;
    return true;
}

bool ScenarioSettings::parse(const QString& text, ScenarioSettings* settings, QString* error)
{
    // Starts from the struct defaults, so keywords left out keep them. A keyword given twice takes
    // its last value, though each `keys` line adds to the list. `settings` is written only when
    // the whole text parses.
    ScenarioSettings s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    int lineNumber = 0;
    auto fail = [&](const QString& why) {
        *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        return false;
    };
    for (const QString& raw : lines) {
        ++lineNumber;
        const qsizetype hash = raw.indexOf(QLatin1Char('#'));
        // Everything from '#' on is dropped. simplified() collapses whitespace, so splitting on
        // single spaces yields no empty words.
        const QString line = (hash >= 0 ? raw.left(hash) : raw).simplified();
        if (line.isEmpty())
            continue;
        QStringList words = line.split(QLatin1Char(' '));
        // Only the keyword is lowercased; values are read as written.
        const QString word = words.takeFirst().toLower();
        // `count` whole numbers from min to max.
        auto numbers = [&](int count, qint64 min, qint64 max, std::vector<qint64>* out) {
            if (words.size() != count)
                return fail(QStringLiteral("%1 takes %2 number(s)").arg(word).arg(count));
            for (const QString& w : words) {
                qint64 n = 0;
                if (!wholeNumber(w, min, max, &n))
                    return fail(QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4")
                                    .arg(word, w)
                                    .arg(min)
                                    .arg(max));
                out->push_back(n);
            }
            return true;
        };
        // Fresh for each line, so the indices used below refer to this line's numbers only.
        std::vector<qint64> n;
        if (word == QLatin1String("buttons")) {
            QString why;
            if (!parseButtons(words, &s.buttons, &why))
                return fail(QStringLiteral("buttons: ") + why);
        } else if (word == QLatin1String("keys")) {
            if (words.isEmpty())
                return fail(QStringLiteral("keys takes key codes"));
            for (const QString& w : words) {
                qint64 key = 0;
                if (!wholeNumber(w, 0, 255, &key) || key == kCancelKey)
                    return fail(QStringLiteral("keys: \"%1\" is not a key code from 0 to 255 other than the "
                                               "cancel key 10")
                                    .arg(w));
                s.keys << std::uint8_t(key);
            }
        } else if (word == QLatin1String("start")) {
            if (!numbers(1, 0, 3600, &n))
                return false;
            s.startSeconds = int(n[0]);
        } else if (word == QLatin1String("rate")) {
            // A rate of 0 is allowed and makes gapMs return kNever, so no presses happen.
            if (words.size() != 2 || !decimal(words[0], 0, 6000, &s.rateMin) ||
                !decimal(words[1], 0, 6000, &s.rateMax) || s.rateMin > s.rateMax)
                return fail(
                    QStringLiteral("rate takes the fewest and the most presses a minute (0 to 6000)"));
        } else if (word == QLatin1String("answer")) {
            if (!numbers(2, 1, 86400, &n))
                return false;
            if (n[0] > n[1])
                return fail(QStringLiteral("answer: the shortest time comes first"));
            s.answerMin = int(n[0]);
            s.answerMax = int(n[1]);
        } else if (word == QLatin1String("linger")) {
            if (!numbers(3, 0, 86400, &n))
                return false;
            // The shortest linger time must be at least 1 second, and the percentage at most 100.
            if (n[0] > 100 || n[1] > n[2] || n[1] < 1)
                return fail(
                    QStringLiteral("linger takes a percentage and the shortest and longest time (at least "
                                   "1 second)"));
            s.lingerPercent = int(n[0]);
            s.lingerMin = int(n[1]);
            s.lingerMax = int(n[2]);
        } else if (word == QLatin1String("repeat")) {
            if (!numbers(1, 0, 100, &n))
                return false;
            s.repeatPercent = int(n[0]);
        } else if (word == QLatin1String("noise") || word == QLatin1String("stray")) {
            double perMinute = 0;
            if (words.size() != 1 || !decimal(words[0], 0, 600, &perMinute))
                return fail(QStringLiteral("%1 takes how many a minute (0 to 600)").arg(word));
            (word == QLatin1String("noise") ? s.noisePerMinute : s.strayPerMinute) = perMinute;
        } else if (word == QLatin1String("unplug")) {
            if (!numbers(2, 0, 86400, &n))
                return false;
            // 0 turns drop-outs off. Otherwise each outage plus the resume time must end before
            // the next begins. Example: "unplug 120 8" gives 8 + 5 = 13 < 120 and passes; "unplug
            // 10 5" gives 10 >= 10 and fails.
            if (n[0] > 0 && (n[1] < 1 || n[1] + Scenario::ResumeSeconds >= n[0]))
                return fail(QStringLiteral("unplug: the receiver must be back (and found again, %1 s) before "
                                           "it drops out the next time")
                                .arg(Scenario::ResumeSeconds));
            s.unplugEvery = int(n[0]);
            s.unplugFor = int(n[1]);
        } else if (word == QLatin1String("duration")) {
            if (!numbers(1, 0, 30 * 86400, &n))
                return false;
            s.durationSeconds = int(n[0]);
        } else {
            return fail(QStringLiteral("unknown keyword \"%1\"").arg(word));
        }
    }
    // Both lists start empty, so a scenario must name its buttons and keys.
    if (s.buttons.isEmpty() || s.keys.isEmpty()) {
        *error = s.buttons.isEmpty() ? QStringLiteral("no buttons") : QStringLiteral("no keys");
        return false;
    }
    *settings = s;
    return true;
}

Scenario::Scenario(const ScenarioSettings& settings, std::uint32_t seed)
    : m_settings(settings), m_random(seed)
{
    const qint64 start = qint64(settings.startSeconds) * 1000;
    if (settings.durationSeconds > 0)
        m_endMs = start + qint64(settings.durationSeconds) * 1000;
    // Drop-outs are counted from time 0, not from the start delay: the first comes at unplugEvery
    // seconds.
    m_nextUnplug = settings.unplugEvery > 0 ? qint64(settings.unplugEvery) * 1000 : kNever;
    // Each stream's first event is pushed past any outage it lands in.
    m_nextPress = afterOutage(start + qint64(gapMs(rateAt(start))));
    m_nextNoise = afterOutage(start + qint64(gapMs(settings.noisePerMinute)));
    m_nextStray = afterOutage(start + qint64(gapMs(settings.strayPerMinute)));
}

double Scenario::uniform()
{
    // The top 27 bits of a 32-bit draw divided by 2^27, so the result is below 1 and 1 - u in
    // gapMs is never 0.
    return double(m_random() >> 5) / double(1U << 27);
}

int Scenario::between(int low, int high)
{
    // An empty or reversed range returns low without drawing, so it uses no random number.
    if (high <= low)
        return low;
    return low + int(m_random() % std::uint32_t(high - low + 1));
}

double Scenario::gapMs(double perMinute)
{
    // Drawn before the rate check, so a stream switched off still uses one number per call.
    const double u = uniform();
    if (perMinute <= 0)
        return double(kNever);
    // Exponential waiting time. Example: 6 a minute with u = 0.5 gives ln 2 × 10000 ≈ 6931 ms.
    return -std::log(1.0 - u) * 60000.0 / perMinute;
}

double Scenario::rateAt(qint64 atMs)
{
    const qint64 minute = atMs / 60000;
    // m_rateMinute starts at -1, so the first call always draws. Later draws happen only when a
    // press lands in a new minute.
    if (minute != m_rateMinute) {
        m_rateMinute = minute;
        m_rate = m_settings.rateMin + (m_settings.rateMax - m_settings.rateMin) * uniform();
    }
    return m_rate;
}

bool Scenario::inOutage(qint64 atMs) const
{
    // Outages start at each multiple of unplugEvery from the first one on and last unplugFor +
    // ResumeSeconds. Example: every 120, for 8 gives 120000 to 132999 ms. Times at or past kNever
    // are never in one, so kNever stays unchanged.
    if (m_settings.unplugEvery <= 0 || atMs < qint64(m_settings.unplugEvery) * 1000 || atMs >= kNever)
        return false;
    const qint64 into = atMs % (qint64(m_settings.unplugEvery) * 1000);
    return into < qint64(m_settings.unplugFor + ResumeSeconds) * 1000;
}

qint64 Scenario::afterOutage(qint64 atMs) const
{
    if (!inOutage(atMs))
        return std::min(atMs, kNever);
    const qint64 every = qint64(m_settings.unplugEvery) * 1000;
    // Moves a time to the end of its outage window. Example: 125000 with every 120, for 8 becomes
    // 120000 + 13000 = 133000.
    return atMs - atMs % every + qint64(m_settings.unplugFor + ResumeSeconds) * 1000;
}

void Scenario::schedule(const ScenarioEvent& event)
{
    // m_order breaks ties between events planned for the same millisecond, so they come out in the
    // order they were planned.
    m_planned.push({event.atMs, m_order++, event});
}

void Scenario::press(qint64 atMs)
{
    // Mostly a button without an open call; a busy one only when few are free.
    const int buttons = int(m_settings.buttons.size());
    quint16 button = m_settings.buttons[between(0, buttons - 1)];
    // At most 8 redraws, so a floor with every button busy still gets its press, on a busy button.
    for (int tries = 0; tries < 8 && m_cancelAt.count(button); ++tries)
        button = m_settings.buttons[between(0, buttons - 1)];
    ScenarioEvent event;
    event.kind = ScenarioEvent::Kind::Press;
    event.atMs = atMs;
    event.button = button;
    event.key = m_settings.keys[between(0, int(m_settings.keys.size()) - 1)];
    // The press itself goes through the queue at its own time; next() hands it out on its
    // following pass.
    m_planned.push({atMs, m_order++, event});
    if (m_cancelAt.count(button))
        return; // the cancel already planned answers this call too

    const bool lingers = between(0, 99) < m_settings.lingerPercent;
    const int seconds = lingers ? between(m_settings.lingerMin, m_settings.lingerMax)
                                : between(m_settings.answerMin, m_settings.answerMax);
    // The cancel is moved out of any outage, so an answer never falls while the receiver is gone.
    const qint64 cancelAt = afterOutage(atMs + qint64(seconds) * 1000);
    m_cancelAt[button] = cancelAt;
    if (between(0, 99) < m_settings.repeatPercent) {
        // Example: a press at 10000 with its cancel at 40000 repeats between 11000 and 39000. With
        // the cancel only 1000 ms after the press, the repeat would land on the cancel and is
        // dropped.
        const qint64 again = atMs + between(1000, int(std::max<qint64>(1000, cancelAt - atMs - 1000)));
        if (again < cancelAt && !inOutage(again)) {
            ScenarioEvent second = event;
            second.atMs = again;
            second.key = m_settings.keys[between(0, int(m_settings.keys.size()) - 1)];
            schedule(second);
        }
    }
    ScenarioEvent cancel;
    cancel.kind = ScenarioEvent::Kind::Cancel;
    cancel.atMs = cancelAt;
    cancel.button = button;
    cancel.key = kCancelKey;
    schedule(cancel);
}

std::optional<ScenarioEvent> Scenario::next()
{
    while (!m_done) {
        const qint64 plannedAt = m_planned.empty() ? kNever : m_planned.top().atMs;
        const qint64 streamAt = std::min({m_nextPress, m_nextNoise, m_nextStray, m_nextUnplug});
        // Ending starts only once nothing waiting or coming falls before the end, so every event
        // before it has already gone out.
        if (m_endMs > 0 && !m_ending && std::min(plannedAt, streamAt) >= m_endMs) {
            // The time is over: no new presses; the calls still open are
            // answered as planned, within a minute at the latest.
            m_ending = true;
            m_nextPress = m_nextNoise = m_nextStray = m_nextUnplug = kNever;
            const qint64 latest = m_endMs + kLastAnswerMs;
            qint64 lastCancel = m_endMs;
            std::vector<Planned> left;
            // Draining and pushing back only cancels drops second presses still waiting. Each
            // remaining cancel is clamped to a minute after the end, then moved past any outage.
            while (!m_planned.empty()) {
                left.push_back(m_planned.top());
                m_planned.pop();
            }
            for (Planned& planned : left) {
                if (planned.event.kind != ScenarioEvent::Kind::Cancel)
                    continue;
                planned.atMs = planned.event.atMs = afterOutage(std::min(planned.atMs, latest));
                lastCancel = std::max(lastCancel, planned.atMs);
                m_planned.push(planned);
            }
            ScenarioEvent done;
            done.kind = ScenarioEvent::Kind::Done;
            // Done is planned last, so on a tie it follows the cancels due at the same time.
            done.atMs = lastCancel + kSettleMs;
            schedule(done);
            continue;
        }
        // On a tie, planned events go first, which lets a press just pushed by press() come out
        // before the next stream event.
        if (plannedAt <= streamAt) {
            // Only reached when nothing is planned and every stream is off, for example rates of 0
            // with no drop-outs and no duration.
            if (plannedAt >= kNever)
                return std::nullopt;
            const ScenarioEvent event = m_planned.top().event;
            m_planned.pop();
            if (event.kind == ScenarioEvent::Kind::Cancel)
                m_cancelAt.erase(event.button);
            else if (event.kind == ScenarioEvent::Kind::Done)
                m_done = true;
            return event;
        }
        ScenarioEvent event;
        event.atMs = streamAt;
        // Ties between streams resolve as unplug, noise, stray, then press. The rest fire on later
        // calls at the same time. The unplug is not moved by afterOutage because it marks the
        // outage's start.
        if (streamAt == m_nextUnplug) {
            event.kind = ScenarioEvent::Kind::Unplug;
            event.count = m_settings.unplugFor * 1000;
            m_nextUnplug += qint64(m_settings.unplugEvery) * 1000;
            return event;
        }
        if (streamAt == m_nextNoise) {
            event.kind = ScenarioEvent::Kind::Noise;
            event.count = between(1, 40);
            m_nextNoise = afterOutage(streamAt + qint64(gapMs(m_settings.noisePerMinute)));
            return event;
        }
        if (streamAt == m_nextStray) {
            event.kind = ScenarioEvent::Kind::Stray;
            m_nextStray = afterOutage(streamAt + qint64(gapMs(m_settings.strayPerMinute)));
            return event;
        }
        press(streamAt);
        m_nextPress = afterOutage(streamAt + qint64(gapMs(rateAt(streamAt))));
    }
    return std::nullopt;
}
