#pragma once

#include <QString>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <termios.h>

// A serial port on POSIX termios: exclusive open, raw line settings, a wait
// for received bytes that another thread can interrupt, reads that either
// take what has arrived or gather bytes until a gap on the line, and writes
// that put each frame on the line whole.
// Every operation returns 0 or an errno value and keeps it as the last error.
class CSerial
{
public:
    // Errors for the cases the port itself decides.
    static constexpr int ErrAlreadyOpen = EALREADY;
    static constexpr int ErrTimeout = ETIMEDOUT;
    static constexpr int ErrClosed = EBADF;
    static constexpr int ErrInvalidMode = EINVAL;

    // Event bits.
    static constexpr std::uint32_t EvRxChar = 0x0001;
    static constexpr std::uint32_t EvBreak = 0x0040;
    static constexpr std::uint32_t EvErr = 0x0080;

    enum Parity
    {
        NoParity,
        OddParity,
        EvenParity
    };
    enum StopBits
    {
        OneStopBit,
        TwoStopBits
    };
    static constexpr int Unlimited = -1;

    CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;
    virtual ~CSerial();

    // Opens `device` exclusively; ENOTTY for anything but a terminal device
    // (a regular file, /dev/null). The queue sizes are kept for information:
    // the driver's queues cannot be sized here.
    virtual int Open(const QString& device, int inQueue = 0, int outQueue = 0, bool overlapped = true);
    virtual int Close();
    virtual int Setup(int baud = 9600, int dataBits = 8, Parity parity = NoParity,
                      StopBits stopBits = OneStopBit);
    virtual int SetMask(std::uint32_t mask);
    // Waits for an event of the mask; an interrupt() ends the wait with 0
    // and no event bits. A device that went away gives EIO.
    virtual int WaitEvent(int timeoutMs = Unlimited);
    // 0 none, 1 hardware (RTS/CTS), 2 software (XON/XOFF).
    virtual int SetupHandshaking(int mode);
    // 0: a read gathers bytes until a 30 ms gap between them; 1: a read
    // returns as soon as it has taken what has arrived (with a time-out of
    // 0 it never waits, and an empty driver gives ErrTimeout).
    virtual int SetupReadTimeouts(int mode);
    virtual int Write(const void* data, std::size_t size, std::size_t* written, int timeoutMs = Unlimited);
    virtual int Read(void* buffer, std::size_t size, std::size_t* read, int timeoutMs = Unlimited);

    std::uint32_t GetEventType();
    // The driver's error counters that changed since the last call, as bits
    // (1 overrun, 2 parity, 4 framing, 8 break); 0 on a closed port.
    std::uint32_t GetError();
    // Bytes the driver holds that nobody has read yet; 0 when closed.
    std::size_t InputWaiting() const;
    int Purge();
    int Break();

    int lastError() const { return m_lastError; }
    bool isOpen() const { return m_fd >= 0; }
    QString device() const { return m_device; }

    // Ends a WaitEvent() or Read() in progress in another thread, and the
    // next one that starts before clearInterrupt().
    void interrupt();
    void clearInterrupt();

    // Whether a port can be had: 0 present and free, 5 present but held by
    // another program or not permitted, -1 absent. *why tells which.
    static int probe(const QString& device, QString* why = nullptr);

protected:
    int setError(int error, const char* trace = nullptr);

private:
    int waitReadable(int timeoutMs, bool* interrupted);

    int m_fd = -1;
    int m_wakeFd = -1;
    std::atomic<int> m_lastError{0};
    std::uint32_t m_received = 0;
    std::uint32_t m_mask = 0;
    int m_readMode = 0;
    int m_inQueue = 0;
    int m_outQueue = 0;
    QString m_device;
    std::mutex m_writeMutex;
    struct Counters
    {
        int overrun = 0;
        int parity = 0;
        int frame = 0;
        int brk = 0;
    } m_counters;
    bool m_savedValid = false;
    termios m_saved{}; // line state to restore at close
};
