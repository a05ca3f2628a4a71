/*
 * Drives a POSIX serial line through one file descriptor plus an eventfd. Open() checks lock
 * files, flock() and isatty() before it keeps the descriptor and the saved termios settings.
 * Setup() and SetupHandshaking() rewrite the termios flags. WaitEvent() and Read() both block in
 * poll() on the port and the eventfd, so interrupt() from another thread can end them. Write(),
 * Close() and Break() share one mutex. Every path ends in setError(), which stores the result as
 * the last error and traces only when it is given a message.
 */
#include "Serial.h"

#include "DebugOutput.h"
#include "PortAccess.h"
#include "Texts.h"

#include <QFile>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Once a mode 0 read has bytes, it waits at most this long for more before it returns them.
constexpr int kInterByteGapMs = 30;

// Maps a baud rate to its termios constant; any other rate gives 0, which Setup() rejects.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return 0;
    }
}

// poll() retried when a signal interrupts it, with the time left.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so each retry after EINTR waits only for the time left; a
    // negative timeout stays negative and poll() waits without limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int rc = ::poll(fds, count, wait);
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

} // namespace

CSerial::CSerial()
{
    // Non-blocking, so clearInterrupt() returns at once when nothing is pending; if eventfd()
    // fails, m_wakeFd stays negative and interrupt() does nothing.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CSerial::~CSerial()
{
    if (isOpen()) {
        debugLine(QStringLiteral("CSerial::~CSerial - Serial port not closed"));
        Close();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Returns its argument so callers can end with return setError(...); a trace is written only for a
// non-zero error that comes with a message.
int CSerial::setError(int error, const char* trace)
{
    m_lastError = error;
    if (error != 0 && trace)
        debugLine(QString::fromLatin1(trace));
    return error;
}

int CSerial::Open(const QString& device, int inQueue, int outQueue, bool)
{
    if (isOpen())
        return setError(ErrAlreadyOpen, "CSerial::Open - Port already opened");
    // A queue size of 0 means none was given; any other size below 16 is refused.
    if (inQueue != 0 && inQueue < 16)
        return setError(EINVAL, "CSerial::Open - Unable to setup the COM-port");
    if (outQueue != 0 && outQueue < 16)
        return setError(EINVAL, "CSerial::Open - Unable to setup the COM-port");

    // A device that is not there (yet) is no news to trace: the caller
    // reports the error with the device's name, and a link that retries an
    // unplugged adapter every few seconds must not leave a line each time.
    // Another program that keeps a lock file for the device (as modem and
    // terminal programs do) has it, whether or not it also locks the device.
    if (PortAccess::lockHolder(device) != 0)
        return setError(EBUSY);
    const QByteArray path = QFile::encodeName(device);
    // With O_NONBLOCK, later reads and writes return EAGAIN instead of blocking, so all waiting
    // goes through poll().
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return setError(errno);
    // Exclusive: other programs that honour either lock cannot open it too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock already held by another process is reported as EBUSY, the same as a lock file.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return setError(error);
    }
    // A regular file or /dev/null opens too, and then fails every read:
    // only a terminal device is a serial line.
    if (!::isatty(fd)) {
        ::close(fd);
        return setError(ENOTTY);
    }
    // TIOCEXCL makes further opens of this terminal fail while this descriptor holds it.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        ::close(fd);
        return setError(error);
    }
    m_fd = fd;
    m_device = device;
    m_inQueue = inQueue;
    m_outQueue = outQueue;
    // Close() restores the saved settings; if they could not be read, Close() leaves the line as
    // Setup() set it.
    m_savedValid = ::tcgetattr(fd, &m_saved) == 0;
    if (!m_savedValid)
        debugLine(QStringLiteral("DefaultConfig, error: %1").arg(errno));
    m_counters = {};
    // Reading the counters once sets the baseline, so the first GetError() after opening reports
    // only changes made since then.
    GetError();
    // Drops an interrupt() left over from before, which would otherwise end the first wait at
    // once.
    clearInterrupt();
    SetMask(EvBreak | EvErr | EvRxChar);
    SetupReadTimeouts(0);
    return setError(0);
}

int CSerial::Close()
{
    if (!isOpen()) {
        debugLine(QStringLiteral("CSerial::Close - Method called when device is not open"));
        return setError(0);
    }
    // Taken so that a Write() or Break() in another thread does not use the descriptor while it is
    // being closed.
    std::lock_guard lock(m_writeMutex);
    if (m_savedValid)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
    ::close(m_fd);
    m_fd = -1;
    return setError(0);
}

int CSerial::Setup(int baud, int dataBits, Parity parity, StopBits stopBits)
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::Setup - Device is not opened");
    const speed_t speed = speedOf(baud);
    if (speed == 0 || dataBits < 5 || dataBits > 8)
        return setError(EINVAL, "CSerial::Setup - Unable to set DCB information");
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return setError(errno, "CSerial::Setup - Unable to obtain DCB information");
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= dataBits == 5 ? CS5 : dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
    if (parity != NoParity) {
        t.c_cflag |= PARENB;
        if (parity == OddParity)
            t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    } else {
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    }
    if (stopBits == TwoStopBits)
        t.c_cflag |= CSTOPB;
    // VMIN and VTIME of 0 make read() return whatever is there without waiting, so all timing is
    // left to poll().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        return setError(errno, "CSerial::Setup - Unable to set DCB information");
    return setError(0);
}

int CSerial::SetMask(std::uint32_t mask)
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::SetMask - Device is not opened");
    m_mask = mask;
    return setError(0);
}

int CSerial::SetupHandshaking(int mode)
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::SetupHandshaking - Device is not opened");
    if (mode < 0 || mode > 2)
        return setError(ErrInvalidMode, "CSerial::SetupHandshaking - Unknown handshaking");
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return setError(errno, "CSerial::SetupHandshaking - Unable to obtain DCB information");
    // Both kinds of flow control are cleared first, so changing the mode never leaves the previous
    // one on.
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (mode == 1)
        t.c_cflag |= CRTSCTS;
    else if (mode == 2)
        t.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        return setError(errno, "CSerial::SetupHandshaking - Unable to set DCB information");
    return setError(0);
}

int CSerial::SetupReadTimeouts(int mode)
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::SetupReadTimeouts - Device is not opened");
    if (mode != 0 && mode != 1)
        return setError(ErrInvalidMode, "CSerial::SetupReadTimeouts - Unknown timeout");
    m_readMode = mode;
    return setError(0);
}

void CSerial::interrupt()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        // Adds to the eventfd counter; several interrupts before a clear still read back as one
        // pending wake.
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void CSerial::clearInterrupt()
{
    std::uint64_t value = 0;
    // One read resets the counter to zero; with nothing pending it fails with EAGAIN, which is
    // ignored.
    if (m_wakeFd >= 0) [[maybe_unused]]
        const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
}

int CSerial::waitReadable(int timeoutMs, bool* interrupted)
{
    *interrupted = false;
    // The eventfd is polled next to the port, so either data or an interrupt ends the wait.
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int rc = pollFor(fds, 2, timeoutMs);
    if (rc < 0)
        return errno;
    if (rc == 0)
        return ErrTimeout;
    // The interrupt is checked first and wins even when data has also arrived; the eventfd stays
    // readable until clearInterrupt(), so later waits end at once as well.
    if (fds[1].revents & POLLIN) {
        *interrupted = true;
        return 0;
    }
    if (fds[0].revents & POLLIN)
        return 0;
    // Hang-up or error without data: the device has gone.
    return EIO;
}

int CSerial::WaitEvent(int timeoutMs)
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::WaitEvent - Device is not opened");
    bool interrupted = false;
    const int error = waitReadable(timeoutMs, &interrupted);
    // A device that went away (EIO) is reported by the caller, once.
    if (error != 0)
        return setError(error, error == ErrTimeout || error == EIO
                                   ? nullptr
                                   : "CSerial::WaitEvent - Unable to wait for COM event");
    // An interrupted wait leaves no event bits, so the next GetEventType() returns 0.
    m_received = interrupted ? 0 : EvRxChar;
    return setError(0);
}

std::uint32_t CSerial::GetEventType()
{
    // Only bits that are in the mask are reported, and reading them clears them.
    const std::uint32_t events = m_received & m_mask;
    m_received = 0;
    return events;
}

int CSerial::Read(void* buffer, std::size_t size, std::size_t* read, int timeoutMs)
{
    *read = 0;
    if (!isOpen())
        return setError(ErrClosed, "CSerial::Read - Device is not opened");
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The first wait uses the caller's timeout; once bytes have arrived, each later wait uses the
    // inter-byte gap.
    int wait = timeoutMs;
    while (*read < size) {
        const ssize_t n = ::read(m_fd, out + *read, size - *read);
        if (n > 0) {
            *read += static_cast<std::size_t>(n);
            // Mode 1 returns with the first bytes it gets.
            if (m_readMode == 1)
                break;
            wait = kInterByteGapMs; // after the first bytes, a gap ends the read
            continue;
        }
        // A read of 0 bytes from a descriptor that is no longer a terminal is taken to mean the
        // device has gone.
        if (n == 0 && ::isatty(m_fd) == 0)
            return setError(EIO, "CSerial::Read - Unable to read the data");
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return setError(errno, "CSerial::Read - Unable to read the data");
        if (m_readMode == 1 && *read > 0)
            break;
        bool interrupted = false;
        const int error = waitReadable(wait, &interrupted);
        if (interrupted)
            break;
        // Example in mode 0: 10 bytes are read, then 30 ms pass without more, so the read returns
        // those 10 bytes with 0; with no bytes at all, it returns ErrTimeout.
        if (error == ErrTimeout) {
            if (*read > 0)
                break;
            return setError(ErrTimeout);
        }
        // Bytes already taken are returned with 0 rather than dropped along with the error.
        if (error != 0) {
            if (*read > 0)
                break;
            return setError(error, "CSerial::Read - Unable to read the data");
        }
    }
    return setError(0);
}

int CSerial::Write(const void* data, std::size_t size, std::size_t* written, int timeoutMs)
{
    *written = 0;
    // The lock keeps frames written from two threads from interleaving on the line.
    std::lock_guard lock(m_writeMutex);
    if (!isOpen())
        return setError(ErrClosed, "CSerial::Write - Device is not opened");
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (*written < size) {
        const ssize_t n = ::write(m_fd, in + *written, size - *written);
        if (n > 0) {
            *written += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN means the driver cannot take more yet; poll() then waits until it has room.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return setError(errno, "CSerial::Write - Unable to write the data");
        pollfd fd{m_fd, POLLOUT, 0};
        // The timeout applies to each wait for room, not to the write as a whole.
        const int rc = pollFor(&fd, 1, timeoutMs);
        if (rc == 0)
            return setError(ErrTimeout, "CSerial::Write - Unable to write the data");
        if (rc < 0 || (fd.revents & (POLLERR | POLLHUP)))
            return setError(rc < 0 ? errno : EIO, "CSerial::Write - Unable to write the data");
    }
    return setError(0);
}

std::uint32_t CSerial::GetError()
{
    if (!isOpen())
        return 0;
    serial_icounter_struct counts{};
    if (::ioctl(m_fd, TIOCGICOUNT, &counts) != 0)
        return 0; // not a real serial port (a pseudo-terminal, say)
    std::uint32_t flags = 0;
    // Each counter is compared with the value from the last call; buf_overrun is not stored, so
    // once it is non-zero, bit 1 is set on every call.
    if (counts.overrun != m_counters.overrun || counts.buf_overrun != 0)
        flags |= 1;
    if (counts.parity != m_counters.parity)
        flags |= 2;
    if (counts.frame != m_counters.frame)
        flags |= 4;
    if (counts.brk != m_counters.brk)
        flags |= 8;
    m_counters = {counts.overrun, counts.parity, counts.frame, counts.brk};
    return flags;
}

std::size_t CSerial::InputWaiting() const
{
    int waiting = 0;
    // A closed port, a failed ioctl or a negative count all give 0.
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<std::size_t>(waiting);
}

int CSerial::Purge()
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::Purge - Device is not opened");
    // Drops both the bytes received but not yet read and the bytes written but not yet sent.
    if (::tcflush(m_fd, TCIOFLUSH) != 0)
        return setError(errno, "CSerial::Purge - Overlapped completed without result");
    return setError(0);
}

int CSerial::Break()
{
    if (!isOpen())
        return setError(ErrClosed, "CSerial::Break - Device is not opened");
    std::lock_guard lock(m_writeMutex);
    // The line is held in break for 100 ms under the write lock, so no frame goes out during it.
    if (::ioctl(m_fd, TIOCSBRK) != 0)
        return setError(errno, "CSerial::Break - Unable to set break");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::ioctl(m_fd, TIOCCBRK);
    return setError(0);
}

int CSerial::probe(const QString& device, QString* why)
{
    const QByteArray path = QFile::encodeName(device);
    // Opens only to test whether open() and flock() succeed; the descriptor is closed before
    // returning.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Busy or not permitted both count as present but not usable (5); any other open error
        // means absent (-1).
        if (error == EBUSY || error == EACCES || error == EPERM) {
            const QString reason = uiString(error == EBUSY ? 1141 : 1142).arg(device);
            debugLine(reason);
            if (why)
                *why = reason;
            return 5;
        }
        if (why)
            *why = QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(strerror(error)));
        return -1;
    }
    // The lock taken here is released by close() right after; only whether it could be taken
    // matters.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (locked) {
        if (why)
            *why = QStringLiteral("%1: held by another program").arg(device);
        debugLine(QStringLiteral("%1: held by another program").arg(device));
        return 5;
    }
    return 0;
}
