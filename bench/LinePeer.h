#pragma once

// The receiver's end of a pseudo-terminal for the benchmarks, and the call
// frames they send on it. Header-only.
#include "Frame.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

namespace bench {

// Opens a raw, non-blocking pseudo-terminal master; `peer` gets the path the
// program opens. -1 when none could be made.
inline int openLinePeer(QString* peer)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0)
        return -1;
    ::grantpt(master);
    ::unlockpt(master);
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    *peer = QString::fromLocal8Bit(::ptsname(master));
    return master;
}

// A call frame of button `addr` with key `key` (10 cancels).
inline QByteArray callFrame(int addr, int key = 0x0b)
{
    QByteArray data = QByteArray::fromHex("0000"
                                          "0b"
                                          "123456"
                                          "0000"
                                          "00"
                                          "00000000");
    data[0] = static_cast<char>(addr >> 8);
    data[1] = static_cast<char>(addr);
    data[2] = static_cast<char>(key);
    return Frame::build(0xC1, 0x03, 0x01, 0x01, 0x81, data);
}

} // namespace bench
