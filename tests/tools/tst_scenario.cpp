/*
 * Tests the scenario generator. Settings text is either read or refused with a message that names
 * the line, and one seed always gives the same events. The generated events also keep the timing
 * and answering rules checked below. settingsOf reads text and stops the whole run if it fails.
 * play drains Scenario::next into a list. describe flattens an event into one string that can be
 * compared and printed.
 */
#include "Scenario.h"

#include <QtTest>

#include <map>
#include <set>

namespace {

using Kind = ScenarioEvent::Kind;

// qFatal ends the whole process, so a built-in or literal text that fails to read stops every
// test, not just the current one.
ScenarioSettings settingsOf(const QString& text)
{
    ScenarioSettings settings;
    QString error;
    if (!ScenarioSettings::parse(text, &settings, &error))
        qFatal("%s", qPrintable(error));
    return settings;
}

// The limit stops a scenario that never returns an empty optional from looping for ever; in that
// case the list holds exactly limit events.
QList<ScenarioEvent> play(const ScenarioSettings& settings, std::uint32_t seed, int limit = 1'000'000)
{
    Scenario scenario(settings, seed);
    QList<ScenarioEvent> events;
    while (events.size() < limit) {
        const std::optional<ScenarioEvent> event = scenario.next();
        if (!event)
            break;
        events << *event;
    }
    return events;
}

// Two events give the same string only when time, kind, button, key and count all match, which is
// what sameSeedSameEvents relies on.
QString describe(const ScenarioEvent& e)
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(e.atMs)
        .arg(int(e.kind))
        .arg(e.button)
        .arg(e.key)
        .arg(e.count);
}

} // namespace

class TestScenario : public QObject
{
    Q_OBJECT

private slots:
    void textIsRead_data();
    void textIsRead();
    void sameSeedSameEvents();
    void everyCallIsAnsweredAndTheOutagesStayQuiet();
    void pressesFollowTheRate();
};

void TestScenario::textIsRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // empty: read

    // Every built-in text must read cleanly, and each one gets a row named after it.
    for (const QString& name : ScenarioSettings::builtInNames())
        QTest::newRow(qPrintable(name)) << ScenarioSettings::builtInText(name) << QString();
    QTest::newRow("comments, blank lines, ranges and repeated buttons")
        << QStringLiteral("# mine\n\nbuttons 3 1-4  # four\nkeys 1\n") << QString();
    QTest::newRow("an unknown keyword names its line")
        << QStringLiteral("buttons 1\nkeys 1\nwobble 3\n")
        << QStringLiteral("line 3: unknown keyword \"wobble\"");
    // Key 10 is the one that Cancel events carry further down, so it may not be listed as a call
    // key.
    QTest::newRow("the cancel key is no call")
        << QStringLiteral("buttons 1\nkeys 1 10\n") << QStringLiteral("line 2: keys: \"10\"");
    QTest::newRow("a button beyond 65535")
        << QStringLiteral("buttons 1-65536\nkeys 1\n") << QStringLiteral("line 1: buttons: \"1-65536\"");
    QTest::newRow("a range backwards")
        << QStringLiteral("buttons 9-2\nkeys 1\n") << QStringLiteral("line 1: buttons: \"9-2\"");
    QTest::newRow("the fewer presses first")
        << QStringLiteral("buttons 1\nkeys 1\nrate 9 3\n") << QStringLiteral("line 3: rate");
    QTest::newRow("a rate that is no number")
        << QStringLiteral("buttons 1\nkeys 1\nrate many 3\n") << QStringLiteral("line 3: rate");
    QTest::newRow("the shorter answer first")
        << QStringLiteral("buttons 1\nkeys 1\nanswer 30 20\n") << QStringLiteral("line 3: answer");
    QTest::newRow("a percentage over 100")
        << QStringLiteral("buttons 1\nkeys 1\nrepeat 101\n") << QStringLiteral("line 3: repeat");
    // An outage of 6 in a period of 10 is refused, while "unplug 60 6" is accepted in the busy
    // test below.
    QTest::newRow("a drop-out before the last one was found again")
        << QStringLiteral("buttons 1\nkeys 1\nunplug 10 6\n") << QStringLiteral("line 3: unplug");
    QTest::newRow("no buttons") << QStringLiteral("keys 1\n") << QStringLiteral("no buttons");
    QTest::newRow("no keys") << QStringLiteral("buttons 1\n") << QStringLiteral("no keys");
}

void TestScenario::textIsRead()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    ScenarioSettings settings;
    QString why;
    const bool read = ScenarioSettings::parse(text, &settings, &why);
    // parse must succeed exactly when the row expects no error.
    QCOMPARE(read, error.isEmpty());
    if (read)
        QVERIFY(!settings.buttons.isEmpty() && !settings.keys.isEmpty());
    else
        QVERIFY2(why.startsWith(error), qPrintable(why));
    // Only the comments row checks the order of the buttons that were read.
    if (QByteArray(QTest::currentDataTag()).startsWith("comments"))
        QCOMPARE(settings.buttons, (QList<quint16>{3, 1, 2, 4}));
}

void TestScenario::sameSeedSameEvents()
{
    ScenarioSettings settings = settingsOf(ScenarioSettings::builtInText(QStringLiteral("faults")));
    // Ten minutes keeps play finite, and the size check stops three empty lists from comparing
    // equal.
    settings.durationSeconds = 600;
    QStringList first, again, other;
    for (const ScenarioEvent& e : play(settings, 7))
        first << describe(e);
    for (const ScenarioEvent& e : play(settings, 7))
        again << describe(e);
    for (const ScenarioEvent& e : play(settings, 8))
        other << describe(e);
    QVERIFY(first.size() > 50);
    QCOMPARE(again, first);
    // A different seed must change at least one event.
    QVERIFY(other != first);
}

void TestScenario::everyCallIsAnsweredAndTheOutagesStayQuiet()
{
    // Busy and troubled: few buttons, many second presses, drop-outs.
    ScenarioSettings settings =
        settingsOf(QStringLiteral("buttons 1-6\nkeys 0 3 11\nstart 2\nrate 20 40\nanswer 5 50\n"
                                  "linger 20 100 200\nrepeat 40\nnoise 10\nstray 10\nunplug 60 6\n"
                                  "duration 900\n"));
    const QList<ScenarioEvent> events = play(settings, 3);
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().kind, Kind::Done);

    // The start of 2 s plus a duration of 900 s gives 902000 ms; every press must fall in [2000,
    // 902000).
    const qint64 end = (2 + 900) * 1000;
    std::map<quint16, int> open;
    std::set<Kind> kinds;
    qint64 previous = 0;
    int presses = 0;
    int repeated = 0;
    for (const ScenarioEvent& e : events) {
        // Event times never go backwards.
        QVERIFY2(e.atMs >= previous, qPrintable(describe(e)));
        previous = e.atMs;
        kinds.insert(e.kind);
        if (e.kind == Kind::Unplug) {
            // With "unplug 60 6", drop-outs begin on whole minutes and count carries the 6 s
            // outage as 6000 ms.
            QCOMPARE(e.atMs % 60000, 0);
            QCOMPARE(e.count, 6000);
            continue;
        }
        if (e.kind == Kind::Done)
            continue;
        // Nothing goes out while the receiver is away, nor until the
        // program has had time to find it again.
        const qint64 into = e.atMs % 60000;
        // The first minute is exempt. In later minutes nothing may come before the outage plus
        // ResumeSeconds; for example, an event at 61000 ms is only 1000 ms into its minute and
        // fails.
        QVERIFY2(e.atMs < 60000 || into >= (6 + Scenario::ResumeSeconds) * 1000, qPrintable(describe(e)));
        if (e.kind == Kind::Press) {
            QVERIFY2(e.atMs >= 2000 && e.atMs < end, qPrintable(describe(e)));
            QVERIFY(e.key != 10);
            ++presses;
            // open counts the unanswered presses per button; a press while one is still open
            // counts as repeated.
            if (open[e.button]++ > 0)
                ++repeated;
        } else if (e.kind == Kind::Cancel) {
            QCOMPARE(e.key, std::uint8_t(10));
            QVERIFY2(open[e.button] > 0, qPrintable(describe(e))); // a cancel always answers a call
            // Cancels may come after the end, up to one more minute plus an outage and a resume,
            // so that late calls still get answered.
            QVERIFY(e.atMs <= end + 60000 + (6 + Scenario::ResumeSeconds) * 1000);
            // One cancel clears every pending press on that button.
            open[e.button] = 0;
        }
    }
    for (const auto& [button, calls] : open)
        QVERIFY2(calls == 0,
                 qPrintable(QStringLiteral("button %1 left with %2 calls").arg(button).arg(calls)));
    // "repeat 40" must give some repeated presses but not make every press a repeat.
    QVERIFY(repeated > 0 && repeated < presses);
    // Set equality also rules out any kind that was not configured.
    QCOMPARE(kinds,
             (std::set<Kind>{Kind::Press, Kind::Cancel, Kind::Noise, Kind::Stray, Kind::Unplug, Kind::Done}));
}

void TestScenario::pressesFollowTheRate()
{
    // rush: 19 to 21 presses a second; an hour without an end.
    const ScenarioSettings settings = settingsOf(ScenarioSettings::builtInText(QStringLiteral("rush")));
    // rush never ends, so next is read directly instead of through play.
    Scenario scenario(settings, 1);
    int presses = 0;
    for (;;) {
        const std::optional<ScenarioEvent> e = scenario.next();
        QVERIFY(e);
        // Stops at the first event at or after 3605000 ms, an hour plus five seconds.
        if (e->atMs >= 3'605'000)
            break;
        presses += e->kind == Kind::Press;
    }
    // That is between 68400 and 75600 presses, which is 19 to 21 a second over 3600 s.
    QVERIFY2(presses > 19 * 3600 && presses < 21 * 3600, qPrintable(QString::number(presses)));
}

QTEST_GUILESS_MAIN(TestScenario)
#include "tst_scenario.moc"
