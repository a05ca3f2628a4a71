#pragma once

// The receiver's end of a pseudo-terminal for the benchmarks, the call
// frames they send on it and a rush of them. Header-only.
#include "Frame.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Writes the whole frame on the master; false when it could not.
inline bool writeFrame(int master, const QByteArray& frame)
{
    return ::write(master, frame.constData(), static_cast<size_t>(frame.size())) == frame.size();
}

// A rush on the line, for a thread of its own: `presses` frames, one every
// `every`, on buttons 1 to 300 in turn, every fourth a cancel, until `stop`
// is set; what the program answers is read away. With `ackMs`, the time
// from each frame written to the first answer (waited for up to a second)
// is added there, in milliseconds.
inline void rush(int master, int presses, std::chrono::milliseconds every, const std::atomic<bool>& stop,
                 std::vector<double>* ackMs = nullptr)
{
    using Steady = std::chrono::steady_clock;
    char reply[512];
    for (int i = 0; i < presses && !stop; ++i) {
        const QByteArray frame = callFrame(i % 300 + 1, i % 4 == 3 ? 10 : 11);
        const Steady::time_point sent = Steady::now();
        if (!writeFrame(master, frame))
            break;
        pollfd p{master, POLLIN, 0};
        if (ackMs != nullptr && ::poll(&p, 1, 1000) > 0)
            ackMs->push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
        while (::read(master, reply, sizeof reply) > 0) {
        }
        std::this_thread::sleep_until(sent + every);
    }
}

} // namespace bench
