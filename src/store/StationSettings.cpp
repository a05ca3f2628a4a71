/*
 * Ties the station fields of COMMON_CONFIG to the keys of an INI-style [Station] section. Each
 * Field pairs a key with a parser that checks the text and a writer that formats the value.
 * overlay lays parsed values over a config. save formats every field and has saveSection rewrite
 * that section line by line, keeping other sections, comments and keys it does not know. shared
 * and differ compare two configs on these station fields alone.
 */
#include "StationSettings.h"

#include "InstallSettings.h"

#include <QFile>
#include <QSaveFile>

#include <functional>

namespace {

// Audio file texts are cut to one character fewer than PathCapacity.
constexpr int PathLength = COMMON_CONFIG::PathCapacity - 1;

// One station field: its key in [Station], how it is read from the text
// (false for a value that cannot stand) and written.
struct Field
{
    const char* key;
    std::function<bool(COMMON_CONFIG&, const QString&)> read;
    std::function<QString(const COMMON_CONFIG&)> write;
};

// A whole number lo..hi into the field.
template <typename T> auto number(T COMMON_CONFIG::*field, int lo, int hi)
{
    return [field, lo, hi](COMMON_CONFIG& config, const QString& text) {
        bool ok = false;
        // The text is trimmed first, so " 3 " is accepted; empty text or "3x" fails toInt and the
        // parser returns false.
        const int value = text.trimmed().toInt(&ok);
        // Both ends are allowed: DeviceAddress "31" is taken, while "32" or "0" is refused and the
        // config keeps its value.
        if (!ok || value < lo || value > hi)
            return false;
        config.*field = static_cast<T>(value);
        return true;
    };
}

template <typename T> auto numberText(T COMMON_CONFIG::*field)
{
    return [field](const COMMON_CONFIG& config) { return QString::number(config.*field); };
}

auto stageMode(WARNING_STAGE COMMON_CONFIG::*stage)
{
    return [stage](COMMON_CONFIG& config, const QString& text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        // A mode past the known ones is kept as the page keeps it.
        if (!ok || value < 0 || value > 255)
            return false;
        (config.*stage).AudioMode = static_cast<quint8>(value);
        return true;
    };
}

const std::vector<Field>& fields()
{
    // Built once, on the first call; this order is also the order in which save writes the keys.
    static const std::vector<Field> all = {
        {"ComPort", number(&COMMON_CONFIG::ComPort, 0, 255), numberText(&COMMON_CONFIG::ComPort)},
        {"DeviceAddress", number(&COMMON_CONFIG::DeviceAddress, 1, 31),
         numberText(&COMMON_CONFIG::DeviceAddress)},
        {"AutoRun", number(&COMMON_CONFIG::AutoRun, 0, 1), numberText(&COMMON_CONFIG::AutoRun)},
        {"AlwaysOnTop", number(&COMMON_CONFIG::AlwaysOnTop, 0, 1), numberText(&COMMON_CONFIG::AlwaysOnTop)},
        {"TrayIcon", number(&COMMON_CONFIG::TrayIcon, 0, 1), numberText(&COMMON_CONFIG::TrayIcon)},
        {"Warning1AudioMode", stageMode(&COMMON_CONFIG::Warning1),
         [](const COMMON_CONFIG& c) { return QString::number(c.Warning1.AudioMode); }},
        {"Warning1AudioFile",
         [](COMMON_CONFIG& c, const QString& text) {
             // A path that is too long is cut, never refused, so this field always takes its text.
             c.Warning1.AudioFile = text.left(PathLength);
             return true;
         },
         [](const COMMON_CONFIG& c) { return c.Warning1.AudioFile; }},
        {"Warning2AudioMode", stageMode(&COMMON_CONFIG::Warning2),
         [](const COMMON_CONFIG& c) { return QString::number(c.Warning2.AudioMode); }},
        {"Warning2AudioFile",
         [](COMMON_CONFIG& c, const QString& text) {
             c.Warning2.AudioFile = text.left(PathLength);
             return true;
         },
         [](const COMMON_CONFIG& c) { return c.Warning2.AudioFile; }},
    };
    return all;
}

// A value as the settings reader takes it back: quoted when a ";" or blanks
// at its ends would change it.
QString quoted(const QString& value)
{
    // For example, " a;b" becomes "\" a;b\"", and a value that starts with a quote is wrapped so
    // its own quote survives.
    if (value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char('"')) || value != value.trimmed())
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

// The lower-case key of a setting line; empty for any other line.
QString keyOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    // Lines starting with ';' or '#' are comments and never count as settings.
    if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return {};
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    // equals > 0 leaves out a line like "=x" that has an empty key; keys are lowercased, so key
    // matching ignores case.
    return equals > 0 ? trimmed.left(equals).trimmed().toLower() : QString();
}

bool isSection(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

} // namespace

namespace StationSettings {

void overlay(COMMON_CONFIG& config, const InstallSettings& settings)
{
    for (const Field& field : fields()) {
        const QString key = QString::fromLatin1(field.key).toLower();
        // The lookup uses the lowercased key, the same form that save inserts into
        // settings.station.
        const auto found = settings.station.constFind(key);
        if (found == settings.station.cend())
            continue;
        // The value is parsed into a copy and taken only when it is accepted, so a refused value
        // never changes config.
        COMMON_CONFIG read = config;
        if (field.read(read, *found))
            config = read;
    }
}

COMMON_CONFIG shared(const COMMON_CONFIG& next, const COMMON_CONFIG& stored)
{
    // The result keeps everything from next except the station fields, which are taken from
    // stored.
    COMMON_CONFIG result = next;
    result.ComPort = stored.ComPort;
    result.DeviceAddress = stored.DeviceAddress;
    result.AutoRun = stored.AutoRun;
    result.AlwaysOnTop = stored.AlwaysOnTop;
    result.TrayIcon = stored.TrayIcon;
    for (auto stage : {&COMMON_CONFIG::Warning1, &COMMON_CONFIG::Warning2}) {
        (result.*stage).AudioMode = (stored.*stage).AudioMode;
        (result.*stage).AudioFile = (stored.*stage).AudioFile;
    }
    return result;
}

bool differ(const COMMON_CONFIG& a, const COMMON_CONFIG& b)
{
    // True when a and b differ in any station field; every other field is ignored.
    return shared(a, b) != a;
}

bool saveSection(const QString& path, const QString& section,
                 const QList<std::pair<QString, QString>>& values, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    QStringList lines;
    {
        QFile file(path);
        // When the file is missing, it starts with no lines, and the commit below creates it.
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return fail(file.errorString());
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            // Drops the empty element that follows the final newline, so each save does not add
            // one more blank line.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        }
    }

    // The section: its heading and the line after its last one.
    qsizetype heading = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isSection(lines.at(i)) &&
            lines.at(i).trimmed().mid(1).chopped(1).trimmed().compare(section, Qt::CaseInsensitive) == 0) {
            heading = i;
            break;
        }
    }
    if (heading < 0) {
        // When the section is missing, its heading goes at the end of the file, and the new keys
        // follow it.
        lines.append(QStringLiteral("[%1]").arg(section));
        heading = lines.size() - 1;
    }
    qsizetype end = heading + 1;
    // end stops at the next section heading or at the end of the file.
    while (end < lines.size() && !isSection(lines.at(end)))
        ++end;
    // New keys go after the section's last setting, before blank lines and
    // comments that lead into the next section.
    qsizetype insertAt = end;
    // Walks back over blank and comment lines, so that these stay in front of the next heading.
    while (insertAt > heading + 1 && keyOf(lines.at(insertAt - 1)).isEmpty())
        --insertAt;

    for (const auto& [key, value] : values) {
        const QString line = QStringLiteral("%1=%2").arg(key, quoted(value));
        bool replaced = false;
        for (qsizetype i = heading + 1; i < end; ++i) {
            // Only the first matching line of the section is replaced; later duplicates of the key
            // stay as they are.
            if (keyOf(lines.at(i)) == key.toLower()) {
                lines[i] = line;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            lines.insert(insertAt, line);
            ++insertAt;
            // end grows with each insert, so a key that comes again later in values replaces the
            // line just added.
            ++end;
        }
    }

    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Only the owner may read or write the new file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool save(const COMMON_CONFIG& config, InstallSettings& settings, QString* error)
{
    QList<std::pair<QString, QString>> values;
    // Kept aside on a copy, so settings.station changes only after the file has been written.
    QHash<QString, QString> written = settings.station;
    for (const Field& field : fields()) {
        const QString key = QString::fromLatin1(field.key);
        const QString value = field.write(config);
        values.append({key, value});
        written.insert(key.toLower(), value);
    }
    if (!saveSection(settings.path, QStringLiteral("Station"), values, error))
        return false;
    settings.station = written;
    return true;
}

} // namespace StationSettings
