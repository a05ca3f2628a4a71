#pragma once

#include <QList>
#include <QString>

class InstallSettings;

// The serial ports the information page offers: COM1 to COM63 that exist on
// this machine, each named with the device the installation maps it to and,
// for a USB adapter, its maker, product and serial number.
class PortList
{
public:
    struct Port
    {
        int number = 0; // n of COMn
        QString text;   // "COM3  /dev/ttyUSB0  (Maker Product 1234)"
    };

    static QList<Port> present(const InstallSettings& settings);
    // The row of the port with exactly this number (COM1 is not COM12);
    // -1 when the list has none.
    static int indexOf(const QList<Port>& ports, int number);
};
