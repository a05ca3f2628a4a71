#pragma once

#include "CallEvent.h"
#include "Clock.h"
#include "CommandChannel.h"
#include "Communication.h"
#include "PortAccess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

struct InstallSettings;

// The serial link to the receiver, process-wide: it opens the port chosen by
// its COM number through the installation's [SerialPorts] mapping, tells
// whether the link works and turns what the receiver sends into signals on
// the thread of this object. Memory replies (7 and 8) are handed over
// synchronously: the parser waits until the emission has returned, unless
// the link stops first. Calls (code 2) are queued, each kept by the call
// keeper before it is acknowledged.
//
// A device that goes away (a USB adapter pulled out) is closed at once and
// its configured path is opened again every 2 seconds until it is back; a
// port that could not be opened is retried the same way. Each try resolves
// the path afresh, so a /dev/serial/by-id link that now points at another
// ttyUSB number is followed.
class DeviceLink : public QObject, public CommandChannel
{
    Q_OBJECT

public:
    // `settings` maps port numbers to devices and must outlive the link; it
    // is read at every open, so a mapping changed later counts from the next
    // open().
    DeviceLink(const InstallSettings& settings, const QString& codePage, const Clock& clock = Clock::system(),
               QObject* parent = nullptr);
    ~DeviceLink() override;

    // Opens COM<n> (closing a port that is open first); whether the link
    // works. An unmapped number or a port that cannot be opened leaves a
    // debug line and the failure text; a mapped port that cannot be opened
    // is retried until it opens.
    bool open(int comPort);
    // Closes the port and opens COM<n> instead, as after a settings change;
    // retrying, if any, moves to the new port.
    bool changeComPort(int comPort);
    // Closes the port and stops retrying.
    void close();

    // The port number last asked for, whether or not it opened.
    int comPort() const { return m_comPort; }
    // Open, and the device has not gone away.
    bool isWorking() const;
    // Down, and trying to open the port again every 2 seconds.
    bool isRetrying() const { return m_retry.isActive(); }
    // Why the port did not open at the last try (kind None while it is open
    // or when no device is mapped).
    PortAccess openProblem() const { return PortAccess::explain(m_openError, m_devicePath); }
    // "COM<n> 9600bps,8,1" while the link works, otherwise the failure text.
    QString statusText() const;
    // The failure text with one %d for the port number ("%%" is a percent
    // sign); "COM%d open failure" until set.
    void setFailureFormat(const QString& format);
    QString failureFormat() const { return m_failureFormat; }

    // The port and the command encoders (SendRegister, SendServiceKey, ...).
    CCommunication& communication() { return *m_comm; }
    const CCommunication& communication() const { return *m_comm; }

    // The clock the link was made with: what its exchanges time out by.
    const Clock& clock() const { return m_clock; }

    // Keeps every press and cancel before its acknowledgement leaves, on the
    // line's own thread; set before open().
    void setCallKeeper(std::function<void(CALL_EVENT&)> keeper) { m_comm->setCallKeeper(std::move(keeper)); }

    // CommandChannel: one whole frame on the line.
    bool sendFrame(const QByteArray& frame) override;

signals:
    // After open, close, a changed failure format, a device that went away
    // and one that came back: statusText() may read differently.
    void statusChanged();
    // A press of a call button; `event` is valid during the emission only.
    void callEvent(const CALL_EVENT& event);
    // The receiver's tick, about every 800 to 1000 ms, with or without a
    // device: the parser thread's while the port is open, otherwise the
    // link's own. A burst of calls that keeps this thread busy for longer
    // has a tick go out between its calls when one is due.
    void tick();
    // A reply of code 3 to 8: `value` is the memory size for 6; `data` the
    // reply's bytes for 7 and 8 (block address and block), empty otherwise,
    // valid during the emission only. A window that waits for replies
    // connects with itself as context; replies nobody takes are dropped.
    void reply(int code, quint32 value, const QByteArray& data);

private:
    void dispatch(const CCommunication::Event& event);
    void deviceLost();
    void retry();
    void updateTicking();

    const InstallSettings& m_settings;
    const Clock& m_clock;
    QString m_failureFormat = QStringLiteral("COM%d open failure");
    int m_comPort = 0;
    QString m_devicePath; // what COM<n> was mapped to at open()
    int m_openError = 0;  // errno of the last try to open it
    std::unique_ptr<CCommunication> m_comm;
    QTimer m_retry{this};
    QTimer m_downTick{this};
    QElapsedTimer m_sinceTick; // since the last tick went out
};
