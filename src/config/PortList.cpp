#include "PortList.h"

#include "InstallSettings.h"
#include "Serial.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QList<PortList::Port> PortList::present(const InstallSettings& settings)
{
    const QList<QSerialPortInfo> known = QSerialPortInfo::availablePorts();
    QList<Port> ports;
    for (int n = 1; n <= 63; ++n) {
        const QString device = settings.serialDevicePath(n);
        if (CSerial::probe(device) < 0)
            continue;
        Port port;
        port.number = n;
        port.text = QStringLiteral("COM%1  %2").arg(n).arg(device);
        const QString target = QFileInfo(device).canonicalFilePath();
        for (const QSerialPortInfo& info : known) {
            if (info.systemLocation() != device &&
                QFileInfo(info.systemLocation()).canonicalFilePath() != target)
                continue;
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
        ports.append(port);
    }
    return ports;
}

int PortList::indexOf(const QList<Port>& ports, int number)
{
    for (int i = 0; i < ports.size(); ++i) {
        if (ports[i].number == number)
            return i;
    }
    return -1;
}
