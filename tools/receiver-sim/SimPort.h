#pragma once

#include <QString>

#include <termios.h>

// The simulator's end of the serial line: the master side of a new
// pseudo-terminal, whose peer the program under test opens, or a real
// serial device. Raw 9600 8N1, non-blocking.
class SimPort
{
public:
    SimPort() = default;
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    // A new pseudo-terminal. The simulator keeps the peer end open as well,
    // so that the line survives the program under test closing and
    // reopening it.
    bool openPseudoTerminal(QString* error);
    // A serial device, opened exclusively; its settings are restored when
    // the port closes.
    bool openDevice(const QString& path, QString* error);

    // Closes the line (a pseudo-terminal disappears with it); it can be
    // opened again.
    void close();

    int fd() const { return m_fd; }
    // The path the other side opens: the pseudo-terminal's peer, or the device.
    QString peerPath() const { return m_peerPath; }

    // As read(2) and write(2), retried on EINTR; -1 with errno EAGAIN when
    // nothing can be moved now.
    long read(char* buffer, unsigned long size);
    long write(const char* bytes, unsigned long size);

private:
    int m_fd = -1;
    int m_peerFd = -1;
    QString m_peerPath;
    bool m_restore = false;
    termios m_saved{};
};
