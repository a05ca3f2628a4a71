/*
 * Opens and drives the simulator's end of the serial line with POSIX terminal calls.
 * openPseudoTerminal makes a master/peer pair and holds both ends, while openDevice opens a real
 * device exclusively and saves its settings first; both leave m_fd in raw 8N1 mode at 9600 and
 * non-blocking. close undoes whichever open was done, so another open can follow. read and write
 * are thin wrappers over m_fd that retry when a signal interrupts them.
 */
#include "SimPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
QString failure(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// cfmakeraw turns off echo and line editing; the flags then force 8 data bits, no parity, one stop
// bit and no hardware flow control, ignore modem lines (CLOCAL) and enable receiving. VMIN 1 with
// VTIME 0 makes a blocking read return as soon as one byte is there.
bool makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

SimPort::~SimPort()
{
    close();
}

void SimPort::close()
{
    if (m_fd >= 0) {
        // Only openDevice sets m_restore, so only a real device gets its saved settings back and
        // its exclusive mode released with TIOCNXCL.
        if (m_restore) {
            tcsetattr(m_fd, TCSANOW, &m_saved);
            ioctl(m_fd, TIOCNXCL);
        }
        ::close(m_fd);
    }
    if (m_peerFd >= 0)
        ::close(m_peerFd);
    m_fd = -1;
    m_peerFd = -1;
    m_restore = false;
    m_peerPath.clear();
}

bool SimPort::openPseudoTerminal(QString* error)
{
    // O_NOCTTY keeps the new terminal from becoming the simulator's controlling terminal.
    m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        *error = failure("cannot make a pseudo-terminal");
        return false;
    }
    char name[128];
    // grantpt and unlockpt must succeed before the peer can be opened; ptsname_r then gives the
    // peer's path.
    if (grantpt(m_fd) != 0 || unlockpt(m_fd) != 0 || ptsname_r(m_fd, name, sizeof name) != 0) {
        *error = failure("cannot unlock the pseudo-terminal");
        return false;
    }
    m_peerFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_peerFd < 0) {
        *error = failure("cannot open the pseudo-terminal's peer");
        return false;
    }
    // The peer must not echo: what the simulator writes would come back.
    if (!makeRaw(m_peerFd) || !makeRaw(m_fd) ||
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK) != 0) {
        *error = failure("cannot set up the pseudo-terminal");
        return false;
    }
    m_peerPath = QString::fromLocal8Bit(name);
    return true;
}

bool SimPort::openDevice(const QString& path, QString* error)
{
    const QByteArray name = path.toLocal8Bit();
    m_fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = failure(name.constData());
        return false;
    }
    // The settings are saved before makeRaw changes them. m_restore is set once exclusive mode is
    // held, so even a failing makeRaw is followed by restoring and releasing in close.
    if (tcgetattr(m_fd, &m_saved) != 0) {
        *error = failure(name.constData());
        return false;
    }
    if (ioctl(m_fd, TIOCEXCL) != 0) {
        *error = failure(name.constData());
        return false;
    }
    m_restore = true;
    if (!makeRaw(m_fd)) {
        *error = failure(name.constData());
        return false;
    }
    // Drops any bytes already queued in either direction, so stale input is never taken as a
    // command.
    tcflush(m_fd, TCIOFLUSH);
    m_peerPath = path;
    return true;
}

// A return of -1 with errno EAGAIN means nothing is waiting on the non-blocking descriptor; any
// other -1 is a real error.
long SimPort::read(char* buffer, unsigned long size)
{
    ssize_t n;
    do
        n = ::read(m_fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long SimPort::write(const char* bytes, unsigned long size)
{
    ssize_t n;
    do
        n = ::write(m_fd, bytes, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}
