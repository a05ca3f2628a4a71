#pragma once

#include "PortAccess.h"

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
        // Why this user cannot open it now (kind None when it can): a
        // port the user may not open, or one another program holds, is
        // listed all the same with a note after its text ("no access:
        // group dialout", "held by another program").
        PortAccess access;
    };

    static QList<Port> present(const InstallSettings& settings);
    // The row of the port with exactly this number (COM1 is not COM12);
    // -1 when the list has none.
    static int indexOf(const QList<Port>& ports, int number);

    // The warning band's sentence for COM<n> down: the group and the
    // command that let this user in, another program holding the port, or
    // that the receiver does not answer.
    static QString warningText(const PortAccess& access, int comPort);
    // The port list's note on a port this user cannot open; empty when it can.
    static QString noteText(const PortAccess& access);
};
