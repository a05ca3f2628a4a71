#pragma once

#include <QString>
#include <QStringList>

// Why a serial device could not be opened, in the terms the operator mends
// it by: a device the user may not open names the group that may (the
// device's own group, dialout on Debian) and the user to add to it; a device
// another program holds is busy, not missing.
struct PortAccess
{
    enum class Kind
    {
        None,         // opened
        NotPermitted, // EACCES, EPERM
        Busy,         // EBUSY: TIOCEXCL, flock or a lock file of another program
        Missing,      // ENOENT, ENODEV, ENXIO
        Other
    };
    Kind kind = Kind::None;
    QString device;
    QString group; // the device's group; empty when only its owner may open it
    QString user;  // the user the program runs as

    static Kind kindOf(int error);
    // The facts for an error of opening `device`: its group and this user
    // when it was not permitted.
    static PortAccess explain(int error, const QString& device);

    // A UUCP lock file (LCK..<name of the device>) in one of `lockDirs`
    // naming a running process other than this one: its process id, else 0
    // (no file, an unreadable one, or its process is gone).
    static qint64 lockHolder(const QString& device, const QStringList& lockDirs = defaultLockDirs());
    static QStringList defaultLockDirs();
};
