#include "PortAccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

PortAccess::Kind PortAccess::kindOf(int error)
{
    switch (error) {
    case 0:
        return Kind::None;
    case EACCES:
    case EPERM:
        return Kind::NotPermitted;
    case EBUSY:
        return Kind::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Kind::Missing;
    default:
        return Kind::Other;
    }
}

PortAccess PortAccess::explain(int error, const QString& device)
{
    PortAccess access;
    access.kind = kindOf(error);
    access.device = device;
    if (access.kind != Kind::NotPermitted)
        return access;
    if (const struct passwd* user = ::getpwuid(::geteuid()))
        access.user = QString::fromLocal8Bit(user->pw_name);
    else
        access.user = QString::number(::geteuid());
    struct stat info = {};
    const QByteArray path = QFile::encodeName(device);
    // A group grants the device only when its mode lets the group in.
    if (::stat(path.constData(), &info) == 0 && info.st_gid != 0 && (info.st_mode & S_IRGRP) &&
        (info.st_mode & S_IWGRP)) {
        if (const struct group* owner = ::getgrgid(info.st_gid))
            access.group = QString::fromLocal8Bit(owner->gr_name);
    }
    return access;
}

QStringList PortAccess::defaultLockDirs()
{
    return {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")};
}

qint64 PortAccess::lockHolder(const QString& device, const QStringList& lockDirs)
{
    // The lock names the device as opened (/dev/ttyUSB0 → LCK..ttyUSB0), and
    // also the device a link such as /dev/serial/by-id/... points at.
    QStringList names{QFileInfo(device).fileName()};
    const QString target = QFileInfo(device).canonicalFilePath();
    if (!target.isEmpty() && !names.contains(QFileInfo(target).fileName()))
        names.append(QFileInfo(target).fileName());
    for (const QString& dir : lockDirs) {
        for (const QString& name : names) {
            QFile lock(dir + QStringLiteral("/LCK..") + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            // The holder's process id as text (HDB UUCP locks); a binary one
            // from older programs is four bytes.
            const QByteArray content = lock.read(64);
            bool number = false;
            qint64 pid = content.trimmed().toLongLong(&number);
            if (!number && content.size() == 4) {
                qint32 binary = 0;
                std::memcpy(&binary, content.constData(), sizeof binary);
                pid = binary;
                number = true;
            }
            if (!number || pid <= 0 || pid == ::getpid())
                continue;
            // Running when signal 0 reaches it, or it belongs to another user.
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
                return pid;
        }
    }
    return 0;
}
