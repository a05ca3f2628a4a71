#include "InstallSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kDefaultIni[] = "[Database]\n"
                           "Password=80264708826\n"
                           "[Users]\n"
                           "DefaultPassword=870870\n"
                           "[Device]\n"
                           "Codepage=CP1252\n"
                           "[SerialPorts]\n"
                           "; COM<n>=<device path> pins a port number to a device, for example\n"
                           "; COM3=/dev/serial/by-id/usb-XYZ-if00-port0\n";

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
    const size_t size = sizeof(kDefaultIni) - 1;
    const bool written = ::write(fd, kDefaultIni, size) == static_cast<ssize_t>(size);
    const bool closed = ::close(fd) == 0;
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

    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("%1: could not be read").arg(iniPath);
        return false;
    }
    // Values left out of an edited file fall back to the defaults.
    out->databasePassword =
        ini.value(QStringLiteral("Database/Password"), QStringLiteral("80264708826")).toString();
    out->defaultUserPassword =
        ini.value(QStringLiteral("Users/DefaultPassword"), QStringLiteral("870870")).toString();
    out->deviceCodepage = ini.value(QStringLiteral("Device/Codepage"), QStringLiteral("CP1252")).toString();
    out->serialPortOverrides.clear();
    ini.beginGroup(QStringLiteral("SerialPorts"));
    for (const QString& key : ini.childKeys()) {
        if (!key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int number = key.mid(3).toInt(&ok);
        const QString device = ini.value(key).toString();
        if (ok && number > 0 && !device.isEmpty())
            out->serialPortOverrides.insert(number, device);
    }
    ini.endGroup();
    return true;
}

QString InstallSettings::serialDevicePath(int comPort) const
{
    const auto it = serialPortOverrides.constFind(comPort);
    return it != serialPortOverrides.cend() ? *it : defaultSerialDevicePath(comPort);
}

QString InstallSettings::defaultSerialDevicePath(int comPort)
{
    if (comPort >= 1 && comPort <= 16)
        return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
    if (comPort >= 17 && comPort <= 40)
        return QStringLiteral("/dev/ttyUSB%1").arg(comPort - 17);
    if (comPort >= 41 && comPort <= 63)
        return QStringLiteral("/dev/ttyACM%1").arg(comPort - 41);
    return {};
}
