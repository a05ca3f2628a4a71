/*
 * Reads the installation's settings file into InstallSettings, creating it with built-in defaults
 * when it is absent. loadOrCreate() writes the defaults exclusively when needed, reads at most 1
 * MiB and hands the bytes to parse(). parse() decodes UTF-8, splits the text into lower-cased
 * sections and keys with readIni() and readValue(), then fills each field. A missing key keeps the
 * built-in value, and each missing key, bad line or unusable code page adds a message to problem.
 * The other methods turn the parsed fields into a database address and serial device paths.
 */
#include "InstallSettings.h"

#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QSysInfo>

#include <iconv.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The text of a new settings file. Its values match the constants below, which parse() keeps when
// a key is missing.
const char kDefaultIni[] = "[Database]\n"
                           "Password=80264708826\n"
                           "[Users]\n"
                           "DefaultPassword=870870\n"
                           "[Device]\n"
                           "Codepage=CP1252\n"
                           "[SerialPorts]\n"
                           "; COM<n>=<device path> pins a port number to a device, for example\n"
                           "; COM3=/dev/serial/by-id/usb-XYZ-if00-port0\n";

const char kDefaultPassword[] = "80264708826";
const char kDefaultUserPassword[] = "870870";
const char kDefaultCodepage[] = "CP1252";
constexpr qint64 kMaxIniSize = 1024 * 1024;

// The sections of a settings file by lower-case name, each with its values
// by lower-case key, and the number of the first line that is neither a
// section, a setting, a comment nor blank (0 when there is none).
struct IniText
{
    QHash<QString, QHash<QString, QString>> sections;
    // Lines are counted from 1, so 0 can stand for none.
    int firstBadLine = 0;
};

// A value as written: "…" takes what lies between the quotes, anything
// else ends at a ";" (a comment). Commas belong to the value either way.
bool readValue(QStringView raw, QString* value)
{
    raw = raw.trimmed();
    // Examples: "a;b" ; note gives a;b, and x, y ; note gives "x, y". "abc" tail fails, because
    // after a closing quote only a comment may follow.
    if (raw.startsWith(QLatin1Char('"'))) {
        // A missing closing quote makes the line bad. A quote inside a quoted value cannot be
        // written.
        const qsizetype close = raw.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return false;
        const QStringView rest = raw.mid(close + 1).trimmed();
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')))
            return false;
        *value = raw.mid(1, close - 1).toString();
        return true;
    }
    const qsizetype comment = raw.indexOf(QLatin1Char(';'));
    *value = (comment < 0 ? raw : raw.left(comment)).trimmed().toString();
    return true;
}

IniText readIni(const QString& text)
{
    IniText ini;
    QHash<QString, QString>* section = nullptr;
    // Splitting on '\n' alone leaves the '\r' of CRLF lines, and trimmed() then removes it.
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QStringView line = lines.at(index).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        bool good = false;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A repeated section name maps to the same hash, so its later keys add to or replace
            // the earlier ones.
            section = &ini.sections[line.mid(1, line.size() - 2).trimmed().toString().toLower()];
            good = true;
        } else if (const qsizetype equals = line.indexOf(QLatin1Char('=')); equals > 0 && section) {
            QString value;
            const QString key = line.left(equals).trimmed().toString().toLower();
            good = !key.isEmpty() && readValue(line.mid(equals + 1), &value);
            if (good)
                section->insert(key, value);
        }
        // Only the first bad line is kept; reading goes on past it.
        if (!good && ini.firstBadLine == 0)
            ini.firstBadLine = static_cast<int>(index) + 1;
    }
    return ini;
}

// Whether iconv converts to and from the code page.
bool codePageKnown(const QString& name)
{
    const QByteArray code = name.toLatin1();
    if (code.isEmpty())
        return false;
    bool known = true;
    // Both directions must open. iconv_open gives (iconv_t)-1 for an unknown pair, and each
    // descriptor that does open is closed at once.
    for (const auto& [to, from] :
         {std::pair(code.constData(), "UTF-8"), std::pair("UTF-8", code.constData())}) {
        const iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1))
            known = false;
        else
            iconv_close(cd);
    }
    return known;
}

} // namespace

bool InstallSettings::writeDefaults(const QString& iniPath, QString* error)
{
    const QByteArray path = QFile::encodeName(iniPath);
    // O_EXCL: never overwrite settings that appeared in the meantime.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(iniPath, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // sizeof counts the closing '\0', which is not written.
    const size_t size = sizeof(kDefaultIni) - 1;
    const bool written = ::write(fd, kDefaultIni, size) == static_cast<ssize_t>(size);
    const bool closed = ::close(fd) == 0;
    // A short write counts as a failure. close() has already released the descriptor, and the
    // partial file is unlinked so that a later run writes the defaults afresh.
    if (!written || !closed) {
        if (error)
            *error = QStringLiteral("%1: could not be written").arg(iniPath);
        ::unlink(path.constData());
        return false;
    }
    return true;
}

bool InstallSettings::loadOrCreate(const QString& folder, InstallSettings* out, QString* error)
{
    const QString iniPath = QDir(folder).filePath(QLatin1String(FileName));
    if (!QFileInfo::exists(iniPath) && !writeDefaults(iniPath, error))
        return false;

    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: could not be read (%2)").arg(iniPath, file.errorString());
        return false;
    }
    // Far larger than any settings file: what lies beyond is no setting.
    *out = parse(file.read(kMaxIniSize), iniPath);
    out->path = iniPath;
    return true;
}

InstallSettings InstallSettings::parse(const QByteArray& content, const QString& path)
{
    InstallSettings settings;
    // The defaults are set first, so every early return below still gives usable values.
    settings.databasePassword = QLatin1String(kDefaultPassword);
    settings.defaultUserPassword = QLatin1String(kDefaultUserPassword);
    settings.deviceCodepage = QLatin1String(kDefaultCodepage);
    settings.stationName = QSysInfo::machineHostName();

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(content);
    // Invalid UTF-8 or a NUL byte rejects the whole file; only the defaults and the problem text
    // come back.
    if (decoder.hasError() || content.contains('\0')) {
        settings.problem = uiString(1120).arg(path);
        return settings;
    }
    const IniText ini = readIni(text);
    // No sections and no bad lines means the file holds nothing but blanks and comments.
    if (ini.sections.isEmpty() && ini.firstBadLine == 0) {
        settings.problem = uiString(1121).arg(path);
        return settings;
    }

    QStringList missing;
    // take() looks keys up in lower case, so [DEVICE] CODEPAGE is found too. A missing section or
    // key leaves *value at its default and is recorded as "[Section] Key" for the message.
    const auto take = [&](const char* section, const char* key, QString* value) {
        const auto found = ini.sections.constFind(QString::fromLatin1(section).toLower());
        if (found == ini.sections.cend() || !found->contains(QString::fromLatin1(key).toLower()))
            missing.append(QStringLiteral("[%1] %2").arg(QLatin1String(section), QLatin1String(key)));
        else
            *value = found->value(QString::fromLatin1(key).toLower());
    };
    // Optional: an installation of one station names neither.
    if (const auto database = ini.sections.constFind(QStringLiteral("database"));
        database != ini.sections.cend()) {
        // Either key may be absent. value() then gives an empty string, and databaseAddress()
        // treats an empty engine as the encrypted file.
        settings.databaseEngine = database->value(QStringLiteral("engine"));
        settings.databaseConnection = database->value(QStringLiteral("connection"));
    }
    // The key of the database file; a station of a site database has none.
    if (settings.databaseEngine.trimmed().compare(QLatin1String("postgresql"), Qt::CaseInsensitive) != 0 ||
        ini.sections.value(QStringLiteral("database")).contains(QStringLiteral("password")))
        take("Database", "Password", &settings.databasePassword);
    // value() gives an empty hash for an absent section, so station and web end up empty rather
    // than failing.
    settings.station = ini.sections.value(QStringLiteral("station"));
    settings.web = ini.sections.value(QStringLiteral("web"));
    // A blank or absent name falls back to the host name once more.
    settings.stationName = settings.station.value(QStringLiteral("name")).trimmed();
    if (settings.stationName.isEmpty())
        settings.stationName = QSysInfo::machineHostName();
    take("Users", "DefaultPassword", &settings.defaultUserPassword);
    take("Device", "Codepage", &settings.deviceCodepage);
    const auto ports = ini.sections.constFind(QStringLiteral("serialports"));
    if (ports == ini.sections.cend()) {
        missing.append(QStringLiteral("[SerialPorts]"));
    } else {
        // Only keys of the form com<n> with n above 0 and a non-empty device count; any other key
        // is ignored without a message. For example, com3=/dev/x gives override 3, while com0 and
        // comx are skipped.
        for (auto it = ports->cbegin(); it != ports->cend(); ++it) {
            if (!it.key().startsWith(QLatin1String("com")))
                continue;
            bool ok = false;
            const int number = it.key().mid(3).toInt(&ok);
            if (ok && number > 0 && !it.value().isEmpty())
                settings.serialPortOverrides.insert(number, it.value());
        }
    }

    QStringList faults;
    if (ini.firstBadLine > 0)
        faults.append(uiString(1122).arg(ini.firstBadLine));
    if (!missing.isEmpty())
        faults.append(uiString(1123).arg(missing.join(QStringLiteral(", "))));
    // An unknown code page is named in problem and replaced by the default.
    if (!codePageKnown(settings.deviceCodepage)) {
        faults.append(uiString(1124).arg(settings.deviceCodepage, QLatin1String(kDefaultCodepage)));
        settings.deviceCodepage = QLatin1String(kDefaultCodepage);
    }
    // All faults are joined into one message, prefixed with the file's path.
    if (!faults.isEmpty())
        settings.problem = QStringLiteral("%1: %2").arg(path, faults.join(QStringLiteral("; ")));
    return settings;
}

DatabaseAddress InstallSettings::databaseAddress(const QString& file, const QString& folder,
                                                 QString* error) const
{
    // Engine names are compared after trimming and lower-casing. An empty engine means the
    // encrypted file.
    const QString engine = databaseEngine.trimmed().toLower();
    if (engine.isEmpty() || engine == QLatin1String("sqlcipher")) {
        DatabaseAddress address = DatabaseAddress::file(file, databasePassword);
        address.folder = folder;
        return address;
    }
    if (engine == QLatin1String("postgresql")) {
        // A blank connection string is reported in *error, but the server address is still
        // returned.
        if (databaseConnection.trimmed().isEmpty() && error)
            *error = uiString(1125).arg(QDir(folder).filePath(QLatin1String(FileName)));
        return DatabaseAddress::server(databaseConnection, folder);
    }
    if (error)
        *error = uiString(1126).arg(QDir(folder).filePath(QLatin1String(FileName)), databaseEngine);
    // An unknown engine gives a default address that carries only the folder.
    DatabaseAddress none;
    none.folder = folder;
    return none;
}

bool InstallSettings::sharedDatabase() const
{
    return databaseEngine.trimmed().compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0;
}

QString InstallSettings::serialDevicePath(int comPort) const
{
    const auto it = serialPortOverrides.constFind(comPort);
    return it != serialPortOverrides.cend() ? *it : defaultSerialDevicePath(comPort);
}

QString InstallSettings::defaultSerialDevicePath(int comPort)
{
    // COM1 maps to /dev/ttyS0, COM17 to /dev/ttyUSB0 and COM41 to /dev/ttyACM0. Zero, negative
    // numbers and 64 or above give an empty path.
    if (comPort >= 1 && comPort <= 16)
        return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
    if (comPort >= 17 && comPort <= 40)
        return QStringLiteral("/dev/ttyUSB%1").arg(comPort - 17);
    if (comPort >= 41 && comPort <= 63)
        return QStringLiteral("/dev/ttyACM%1").arg(comPort - 41);
    return {};
}
