/*
 * Builds the serial port list for the information page, plus the warning and note texts that go
 * with a port. present() tries COM1 to COM63 through the device path the installation maps each
 * to. It skips ports that are not there and marks ports this user cannot open now. Where the
 * system port list knows the device as a USB adapter, present() adds its maker, product and serial
 * number.
 */
#include "PortList.h"

#include "InstallSettings.h"
#include "LanguageManager.h"
#include "Serial.h"
#include "TextFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QList<PortList::Port> PortList::present(const InstallSettings& settings)
{
    const QList<QSerialPortInfo> known = QSerialPortInfo::availablePorts();
    QList<Port> ports;
    for (int n = 1; n <= 63; ++n) {
        const QString device = settings.serialDevicePath(n);
        // A negative result means the device is absent, and the port is left out of the list.
        const int found = CSerial::probe(device);
        if (found < 0)
            continue;
        Port port;
        port.number = n;
        port.text = QStringLiteral("COM%1  %2").arg(n).arg(device);
        // There but not to be had: not this user's to open, or held by
        // another program (a lock of its own or a lock file).
        if (found != 0 || PortAccess::lockHolder(device) != 0) {
            const QByteArray path = QFile::encodeName(device);
            // Using the effective IDs, this tells the two cases apart: a device the user may read
            // and write counts as busy, and any other counts as not permitted.
            const bool mayOpen = ::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) == 0;
            port.access = PortAccess::explain(mayOpen ? EBUSY : EACCES, device);
        }
        const QString target = QFileInfo(device).canonicalFilePath();
        // A port matches either by path or by the file its path resolves to, so a link such as a
        // by-id name still finds the device.
        for (const QSerialPortInfo& info : known) {
            if (info.systemLocation() != device &&
                QFileInfo(info.systemLocation()).canonicalFilePath() != target)
                continue;
            // Only the first matching port is used; one without a vendor ID adds no details.
            if (!info.hasVendorIdentifier())
                break;
            QStringList parts;
            for (const QString& part : {info.manufacturer(), info.description(), info.serialNumber()}) {
                if (!part.isEmpty())
                    parts.append(part);
            }
            if (!parts.isEmpty())
                port.text += QStringLiteral("  (%1)").arg(parts.join(QLatin1Char(' ')));
            break;
        }
        if (const QString note = noteText(port.access); !note.isEmpty())
            port.text += QStringLiteral("  - ") + note;
        ports.append(port);
    }
    return ports;
}

QString PortList::warningText(const PortAccess& access, int comPort)
{
    switch (access.kind) {
    case PortAccess::Kind::NotPermitted:
        // Without a group, the text names only the device and the user. With a group, user and
        // group are each passed twice in the order the text uses them.
        if (access.group.isEmpty())
            return formatText(uiString(1402), {access.device, access.user});
        return formatText(uiString(1401),
                          {access.device, access.user, access.group, access.user, access.group});
    case PortAccess::Kind::Busy:
        return formatText(uiString(1403), {access.device});
    default:
        // Any other kind, None included, gives the text for the port number.
        return formatText(uiString(124), {comPort});
    }
}

QString PortList::noteText(const PortAccess& access)
{
    switch (access.kind) {
    case PortAccess::Kind::NotPermitted:
        // A note on a port this user may not open names the group when there is one.
        return access.group.isEmpty() ? uiString(1406) : formatText(uiString(1404), {access.group});
    case PortAccess::Kind::Busy:
        return uiString(1405);
    default:
        return QString();
    }
}

int PortList::indexOf(const QList<Port>& ports, int number)
{
    // The numbers are compared exactly, so a search for 1 never finds COM12.
    for (int i = 0; i < ports.size(); ++i) {
        if (ports[i].number == number)
            return i;
    }
    return -1;
}
