/*
 * Parses one line of a simulator script into a ScriptCommand, giving an error text when the line
 * is not a command. Blank lines and lines whose first word starts with '#' return true with a
 * default command. The first word picks the verb. Most verbs use the rest split into words, while
 * press, raw, poke and save read the remainder in their own ways. Switchable and counted faults
 * share Kind::Fault and are told apart by the verb kept in `text`.
 */
#include "ScriptCommand.h"

#include "SimOptions.h"

#include <QRegularExpression>

namespace {

bool number(const QString& text, qint64 max, const char* what, qint64* value, QString* error)
{
    // Bounds are from 0 to `max` inclusive, and the message names what the number was for.
    if (parseNumber(text, 0, max, value))
        return true;
    *error = QStringLiteral("%1 must be a whole number from 0 to %2, not \"%3\"")
                 .arg(QString::fromLatin1(what))
                 .arg(max)
                 .arg(text);
    return false;
}

} // namespace

bool ScriptCommand::parse(const QString& line, ScriptCommand* command, QString* error)
{
    // Group 1 is the first word and group 2 the rest, with surrounding whitespace trimmed. An
    // empty or all-space line does not match.
    static const QRegularExpression words(QStringLiteral("^\\s*(\\S+)(?:\\s+(.*?))?\\s*$"));
    *command = {};
    const QRegularExpressionMatch m = words.match(line);
    // Only a first word starting with '#' makes a comment line, so a '#' later in a line is kept
    // as argument text.
    if (!m.hasMatch() || m.captured(1).startsWith(QLatin1Char('#')))
        return true;
    const QString verb = m.captured(1);
    const QString rest = m.captured(2);
    const QStringList args = rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);

    const auto arity = [&](qsizetype count) {
        if (args.size() == count)
            return true;
        *error = count == 0 ? QStringLiteral("%1 takes no arguments").arg(verb)
                            : QStringLiteral("%1 takes %2 argument(s)").arg(verb).arg(count);
        return false;
    };
    qint64 value = 0;

    if (verb == QLatin1String("press")) {
        // Matched against the raw remainder rather than `args`, so the optional text keeps its
        // inner spacing; it is empty when left out.
        static const QRegularExpression press(QStringLiteral("^(\\S+)\\s+(\\S+)(?:\\s+(.*))?$"));
        const QRegularExpressionMatch p = press.match(rest);
        if (!p.hasMatch()) {
            *error = QStringLiteral("press takes ADDR KEY [TEXT]");
            return false;
        }
        if (!number(p.captured(1), 0xFFFF, "the button address", &value, error))
            return false;
        command->button = static_cast<quint16>(value);
        if (!number(p.captured(2), 0xFF, "the key code", &value, error))
            return false;
        command->key = static_cast<std::uint8_t>(value);
        command->text = p.captured(3);
        command->kind = Kind::Press;
        return true;
    }
    if (verb == QLatin1String("cancel")) {
        if (!arity(1) || !number(args.at(0), 0xFFFF, "the button address", &value, error))
            return false;
        command->button = static_cast<quint16>(value);
        command->key = CancelKey;
        // A cancel is a press of the button with the cancel key, not a kind of its own.
        command->kind = Kind::Press;
        return true;
    }
    if (verb == QLatin1String("garbage") || verb == QLatin1String("sleep") ||
        verb == QLatin1String("unplug")) {
        const bool garbage = verb == QLatin1String("garbage");
        // A garbage count is capped at MaxGarbage; sleep and unplug times at 3600000 ms, one hour.
        if (!arity(1) || !number(args.at(0), garbage ? MaxGarbage : 3600000,
                                 garbage ? "the byte count" : "the time in milliseconds", &value, error))
            return false;
        command->count = static_cast<int>(value);
        command->kind = garbage ? Kind::Garbage : verb == QLatin1String("sleep") ? Kind::Sleep : Kind::Unplug;
        return true;
    }
    if (verb == QLatin1String("silent") || verb == QLatin1String("bad-checksum") ||
        verb == QLatin1String("garble")) {
        if (!arity(1))
            return false;
        if (args.at(0) != QLatin1String("on") && args.at(0) != QLatin1String("off")) {
            *error = QStringLiteral("%1 takes on or off, not \"%2\"").arg(verb, args.at(0));
            return false;
        }
        command->text = verb;
        // The fault's name stays in `text` and count is 1 for on and 0 for off.
        command->count = args.at(0) == QLatin1String("on") ? 1 : 0;
        command->kind = Kind::Fault;
        return true;
    }
    const struct
    {
        const char* verb;
        qint64 max;
        const char* what;
    } numbered[] = {{"delay", 3600000, "the time in milliseconds"},
                    {"drop-every", 1000000, "the command count"},
                    {"drop", 1000000, "the command count"}};
    for (const auto& n : numbered) {
        // Verbs are compared whole, so "drop" never matches "drop-every".
        if (verb == QLatin1String(n.verb)) {
            if (!arity(1) || !number(args.at(0), n.max, n.what, &value, error))
                return false;
            command->text = verb;
            command->count = static_cast<int>(value);
            command->kind = Kind::Fault;
            return true;
        }
    }
    static const QRegularExpression hexPairs(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
    if (verb == QLatin1String("raw")) {
        // Words are joined first, so "AA C1" and "AAC1" give the same bytes. An odd digit count or
        // no digits at all fails the pairs pattern.
        const QString digits = args.join(QString());
        if (!hexPairs.match(digits).hasMatch()) {
            *error = QStringLiteral("raw takes bytes in hexadecimal, two digits each (\"AA C1 ...\")");
            return false;
        }
        command->bytes = QByteArray::fromHex(digits.toLatin1());
        command->kind = Kind::Raw;
        return true;
    }
    if (verb == QLatin1String("poke")) {
        const QString digits = args.mid(1).join(QString());
        // A poke without bytes fails the pairs check on the empty join and gets the same message
        // as a bad byte.
        if (args.size() < 2 || !hexPairs.match(digits).hasMatch()) {
            *error = QStringLiteral(
                "poke takes ADDR and bytes in hexadecimal, two digits each (\"poke 0x0FEE 05 0A\")");
            return false;
        }
        if (!number(args.at(0), SimOptions::MaxMemorySize - 1, "the memory address", &value, error))
            return false;
        command->address = value;
        command->bytes = QByteArray::fromHex(digits.toLatin1());
        command->kind = Kind::Poke;
        return true;
    }
    if (verb == QLatin1String("peek")) {
        if (!arity(2) ||
            !number(args.at(0), SimOptions::MaxMemorySize - 1, "the memory address", &value, error))
            return false;
        command->address = value;
        // A count of 0 is accepted; the count may be up to the whole memory size.
        if (!number(args.at(1), SimOptions::MaxMemorySize, "the byte count", &value, error))
            return false;
        command->length = value;
        command->kind = Kind::Peek;
        return true;
    }
    if (verb == QLatin1String("save")) {
        if (rest.isEmpty()) {
            *error = QStringLiteral("save takes a file name");
            return false;
        }
        // The remainder is used whole, so a file name may contain spaces between words.
        command->text = rest;
        command->kind = Kind::Save;
        return true;
    }
    const struct
    {
        const char* verb;
        Kind kind;
    } plain[] = {
        {"short", Kind::Short}, {"medium", Kind::Medium}, {"quit", Kind::Quit}, {"state", Kind::State}};
    for (const auto& p : plain) {
        if (verb == QLatin1String(p.verb)) {
            if (!arity(0))
                return false;
            command->kind = p.kind;
            return true;
        }
    }
    *error = QStringLiteral("unknown command \"%1\"").arg(verb);
    return false;
}
