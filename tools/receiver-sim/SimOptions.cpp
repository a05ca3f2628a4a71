/*
 * Turns the simulator's command-line arguments into a SimOptions value. parseOptions declares
 * every option on a QCommandLineParser, settles help, version and stray arguments first, then
 * copies the flags and strings, range-checks each numeric option through numberOption and
 * parseNumber, and finally checks combinations: --device with --link, scenario-only options
 * without --scenario, and the --time format. The caller's SimOptions is written only as the last
 * step, after every check has passed; on Help or Error only `text` is set.
 */
#include "SimOptions.h"

#include "BuildInfo.h"
#include "Scenario.h"

#include <QCommandLineParser>

// Decimal, or hexadecimal after a "0x" or "0X" prefix; for example "0x1F" gives 31 and "40" gives
// 40. A number outside [min, max], a bare "0x" or anything unparsable returns false and leaves
// *value untouched, which lets callers preset a default before calling.
bool parseNumber(const QString& text, qint64 min, qint64 max, qint64* value)
{
    bool ok = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const qint64 number = hex ? text.mid(2).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
    if (!ok || number < min || number > max || (hex && text.size() == 2))
        return false;
    *value = number;
    return true;
}

namespace {

// An absent option is not an error: it returns true with *value unchanged, so the preset default
// stands. A bad value fills `error`, e.g. "--baud takes a whole number from 50 to 4000000, not
// \"fast\"".
bool numberOption(const QCommandLineParser& parser, const QString& name, qint64 min, qint64 max,
                  qint64* value, QString* error)
{
    if (!parser.isSet(name))
        return true;
    const QString text = parser.value(name);
    if (parseNumber(text, min, max, value))
        return true;
    *error = QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                 .arg(name)
                 .arg(min)
                 .arg(max)
                 .arg(text);
    return false;
}

} // namespace

OptionsResult parseOptions(const QStringList& arguments, SimOptions* options, QString* text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the call-button receiver on a serial line: answers the PC's commands and sends the\n"
        "button presses read from standard input (press, cancel, garbage, raw, short, medium,\n"
        "sleep, quit). It keeps the key texts, banner messages and clock it is sent (state prints\n"
        "them) and a memory (poke, peek, save), and its faults can be switched while it runs\n"
        "(silent, delay, bad-checksum, garble, drop-every, drop)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and end."));
    parser.addOption(version);
    parser.addOptions({
        {QStringLiteral("device"), QStringLiteral("Use this serial device instead of a new pseudo-terminal."),
         QStringLiteral("path")},
        {QStringLiteral("device-address"),
         QStringLiteral("Device address in the frames the receiver starts (default 1)."),
         QStringLiteral("n")},
        {QStringLiteral("memory-size"), QStringLiteral("Size of the memory image in bytes (default 65536)."),
         QStringLiteral("n")},
        {QStringLiteral("memory-file"),
         QStringLiteral("Load the memory image from a file (raw or exported)."), QStringLiteral("file")},
        {QStringLiteral("time"), QStringLiteral("Time of day in call frames instead of the clock."),
         QStringLiteral("hh:mm:ss")},
        {QStringLiteral("codepage"), QStringLiteral("Code page of texts on the line (default CP1252)."),
         QStringLiteral("name")},
        {QStringLiteral("baud"),
         QStringLiteral("Take as long as a serial line of this speed (8N1) to receive and to send each\n"
                        "byte (default: no pacing)."),
         QStringLiteral("n")},
        {QStringLiteral("exit-on-eof"), QStringLiteral("End when standard input ends.")},
        {QStringLiteral("silent"), QStringLiteral("Never reply to a command.")},
        {QStringLiteral("delay"), QStringLiteral("Send each reply this many milliseconds late."),
         QStringLiteral("ms")},
        {QStringLiteral("press-delay"),
         QStringLiteral("Answer a button registration this many milliseconds late, as a person walking\n"
                        "to the button and pressing it would."),
         QStringLiteral("ms")},
        {QStringLiteral("bad-checksum"), QStringLiteral("Send replies with a wrong checksum.")},
        {QStringLiteral("drop-every"), QStringLiteral("Leave every n-th command unanswered."),
         QStringLiteral("n")},
        {QStringLiteral("scenario"),
         QStringLiteral("Play a scenario: evening, rush, faults, or a scenario file."),
         QStringLiteral("name")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the scenario's events (default 1)."),
         QStringLiteral("n")},
        {QStringLiteral("duration"),
         QStringLiteral("Seconds of pressing, in place of the scenario's own (0: until ended)."),
         QStringLiteral("s")},
        {QStringLiteral("buttons"),
         QStringLiteral("The buttons the scenario presses, in place of its own: addresses and ranges\n"
                        "separated by commas (1-8,12)."),
         QStringLiteral("list")},
        {QStringLiteral("scenario-log"), QStringLiteral("Write every event of the scenario to this file."),
         QStringLiteral("file")},
        {QStringLiteral("link"),
         QStringLiteral("Keep a symbolic link at this path pointing at the line (needed for a\n"
                        "scenario whose receiver drops out)."),
         QStringLiteral("path")},
    });
    // QCommandLineParser treats the first list entry as the program name, so a fixed one is
    // prepended because `arguments` comes without it; that name also appears in the usage line of
    // helpText.
    if (!parser.parse(QStringList{QStringLiteral("varnick-receiver-sim")} + arguments)) {
        *text = parser.errorText();
        return OptionsResult::Error;
    }
    // Help and version are checked before positional arguments, so "--help extra" still prints the
    // help. Version returns Help as well, since both only print `text` and end.
    if (parser.isSet(help)) {
        *text = parser.helpText();
        return OptionsResult::Help;
    }
    if (parser.isSet(version)) {
        *text = QStringLiteral(VARNICK_VERSION_LINE("varnick-receiver-sim"));
        return OptionsResult::Help;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *text = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return OptionsResult::Error;
    }

    SimOptions o;
    o.device = parser.value(QStringLiteral("device"));
    o.memoryFile = parser.value(QStringLiteral("memory-file"));
    o.silent = parser.isSet(QStringLiteral("silent"));
    o.badChecksum = parser.isSet(QStringLiteral("bad-checksum"));
    o.exitOnEof = parser.isSet(QStringLiteral("exit-on-eof"));
    if (parser.isSet(QStringLiteral("codepage")))
        o.codePage = parser.value(QStringLiteral("codepage"));

    // The locals are qint64 because parseNumber writes qint64. size and duration start at -1 to
    // mean "not given", because 0 is a valid value for both; the others start from the SimOptions
    // default or 0.
    qint64 address = o.deviceAddress;
    qint64 size = -1;
    qint64 delay = 0;
    qint64 pressDelay = 0;
    qint64 dropEvery = 0;
    qint64 baud = 0;
    qint64 seed = o.seed;
    qint64 duration = -1;
    // The chain stops at the first bad option, so `text` holds only that option's message, and the
    // order of the checks decides which one is reported when several are wrong.
    if (!numberOption(parser, QStringLiteral("seed"), 0, 0xFFFFFFFF, &seed, text) ||
        !numberOption(parser, QStringLiteral("duration"), 0, 30 * 86400, &duration, text) ||
        !numberOption(parser, QStringLiteral("baud"), 50, 4000000, &baud, text) ||
        !numberOption(parser, QStringLiteral("device-address"), 0, 255, &address, text) ||
        !numberOption(parser, QStringLiteral("memory-size"), 0, SimOptions::MaxMemorySize, &size, text) ||
        !numberOption(parser, QStringLiteral("delay"), 0, 3600000, &delay, text) ||
        !numberOption(parser, QStringLiteral("press-delay"), 0, 3600000, &pressDelay, text) ||
        !numberOption(parser, QStringLiteral("drop-every"), 1, 1000000, &dropEvery, text))
        return OptionsResult::Error;
    // The casts cannot lose bits because of the ranges checked above: address at most 255 fits
    // quint8, seed at most 0xFFFFFFFF fits quint32, and delays and baud fit int.
    o.deviceAddress = static_cast<quint8>(address);
    if (size >= 0)
        o.memorySize = size;
    o.delayMs = static_cast<int>(delay);
    o.pressDelayMs = static_cast<int>(pressDelay);
    o.dropEvery = static_cast<int>(dropEvery);
    o.baud = static_cast<int>(baud);
    o.seed = static_cast<quint32>(seed);
    // --duration 0 is stored, meaning "until ended", and stays distinct from an unset duration,
    // which keeps the scenario's own.
    if (duration >= 0)
        o.durationSeconds = static_cast<int>(duration);
    o.scenario = parser.value(QStringLiteral("scenario"));
    o.scenarioLog = parser.value(QStringLiteral("scenario-log"));
    o.link = parser.value(QStringLiteral("link"));
    // --link names a link to the pseudo-terminal, so it is refused together with a real device.
    if (!o.device.isEmpty() && !o.link.isEmpty()) {
        *text = QStringLiteral("--link names the pseudo-terminal; a serial device has its own name");
        return OptionsResult::Error;
    }
    // Empty pieces are skipped, so "1-8,,12" reads the same as "1-8,12"; the parser's reason is
    // prefixed with the option name.
    if (parser.isSet(QStringLiteral("buttons"))) {
        QString why;
        if (!ScenarioSettings::parseButtons(
                parser.value(QStringLiteral("buttons")).split(QLatin1Char(','), Qt::SkipEmptyParts),
                &o.buttons, &why)) {
            *text = QStringLiteral("--buttons ") + why;
            return OptionsResult::Error;
        }
    }
    // The optional durationSeconds converts to true whenever it holds a value, so an explicit
    // --duration 0 also counts as a scenario-only option here.
    if (o.scenario.isEmpty() && (parser.isSet(QStringLiteral("seed")) || o.durationSeconds ||
                                 !o.scenarioLog.isEmpty() || !o.buttons.isEmpty())) {
        *text = QStringLiteral("--seed, --duration, --buttons and --scenario-log go with --scenario");
        return OptionsResult::Error;
    }

    // QTime::fromString returns an invalid time for out-of-range fields such as "25:00:00", which
    // is refused.
    if (parser.isSet(QStringLiteral("time"))) {
        const QString value = parser.value(QStringLiteral("time"));
        const QTime time = QTime::fromString(value, QStringLiteral("HH:mm:ss"));
        if (!time.isValid()) {
            *text = QStringLiteral("--time takes HH:MM:SS, not \"%1\"").arg(value);
            return OptionsResult::Error;
        }
        o.fixedTime = time;
    }
    *options = o;
    return OptionsResult::Run;
}
