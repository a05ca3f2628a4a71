#include "DeviceLink.h"

#include "DebugOutput.h"
#include "InstallSettings.h"
#include "Protocol.h"

#include <QFileInfo>

#include <cstring>

namespace {

constexpr int kRetryMs = 2000;
constexpr int kDownTickMs = 1000;
// A tick overdue by this much goes out between the calls of a burst.
constexpr int kBurstTickMs = 900;

// `format` with its first %d replaced by the port number and %% by %.
QString withPort(const QString& format, int port)
{
    QString out;
    bool placed = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (next == QLatin1Char('d') && !placed) {
                out += QString::number(port);
                placed = true;
                ++i;
                continue;
            }
        }
        out += format.at(i);
    }
    return out;
}

} // namespace

DeviceLink::DeviceLink(const InstallSettings& settings, const QString& codePage, const Clock& clock,
                       QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(clock),
      m_comm(std::make_unique<CCommunication>(
          this, [this](const CCommunication::Event& event) { dispatch(event); }, codePage, clock))
{
    m_comm->setLinkLostHandler([this] { deviceLost(); });
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &DeviceLink::retry);
    m_downTick.setInterval(kDownTickMs);
    connect(&m_downTick, &QTimer::timeout, this, &DeviceLink::tick);
    m_sinceTick.start();
    updateTicking();
}

DeviceLink::~DeviceLink()
{
    m_comm.reset(); // stops the threads while this object can still take events
}

bool DeviceLink::open(int comPort)
{
    m_retry.stop();
    if (m_comm->IsOpen())
        m_comm->CloseAll();
    m_comPort = comPort;
    m_devicePath = m_settings.serialDevicePath(comPort);
    m_openError = 0;
    if (m_devicePath.isEmpty()) {
        debugLine(QStringLiteral("COM%1 is mapped to no device").arg(comPort));
    } else if (const int error = m_comm->OpenPort(m_devicePath); error != 0) {
        m_openError = error;
        debugLine(QStringLiteral("%1: %2").arg(m_devicePath, error == ENOTTY
                                                                 ? QStringLiteral("not a serial device")
                                                                 : QString::fromLocal8Bit(strerror(error))));
        m_retry.start();
    }
    updateTicking();
    emit statusChanged();
    return isWorking();
}

bool DeviceLink::changeComPort(int comPort)
{
    return open(comPort); // which closes the port that is open first
}

void DeviceLink::close()
{
    m_retry.stop();
    m_comm->CloseAll();
    updateTicking();
    emit statusChanged();
}

// The reader has lost the device and said so in one debug line.
void DeviceLink::deviceLost()
{
    if (!m_comm->IsOpen() || !m_comm->linkLost())
        return;
    // No descriptor may stay on the vanished device: while one does, the
    // kernel gives the adapter plugged in again another ttyUSB number.
    m_comm->CloseAll();
    m_retry.start();
    updateTicking();
    emit statusChanged();
}

// One try to open the port again. Opening the configured path resolves a
// symbolic link afresh. A failed try leaves no line.
void DeviceLink::retry()
{
    if (const int error = m_comm->OpenPort(m_devicePath); error != 0) {
        // Still down, perhaps for another reason now (a permission given,
        // and another program holds the port meanwhile).
        if (error != m_openError) {
            m_openError = error;
            emit statusChanged();
        }
        return;
    }
    m_openError = 0;
    m_retry.stop();
    const QString target = QFileInfo(m_devicePath).canonicalFilePath();
    debugLine(target.isEmpty() || target == m_devicePath
                  ? QStringLiteral("COM%1: %2 is back").arg(m_comPort).arg(m_devicePath)
                  : QStringLiteral("COM%1: %2 is back (%3)").arg(m_comPort).arg(m_devicePath, target));
    updateTicking();
    emit statusChanged();
}

// The parser thread ticks while the port is open; without it the link ticks
// itself, so that open calls keep escalating.
void DeviceLink::updateTicking()
{
    if (m_comm->IsOpen())
        m_downTick.stop();
    else if (!m_downTick.isActive())
        m_downTick.start();
}

bool DeviceLink::isWorking() const
{
    return m_comm->IsOpen() && !m_comm->linkLost();
}

QString DeviceLink::statusText() const
{
    if (isWorking())
        return QStringLiteral("COM%1 9600bps,8,1").arg(m_comPort);
    return withPort(m_failureFormat, m_comPort);
}

void DeviceLink::setFailureFormat(const QString& format)
{
    m_failureFormat = format;
    emit statusChanged();
}

bool DeviceLink::sendFrame(const QByteArray& frame)
{
    return m_comm->SendFrame(frame) == frame.size();
}

void DeviceLink::dispatch(const CCommunication::Event& event)
{
    switch (event.code) {
    case Protocol::Tick:
        m_sinceTick.start();
        emit tick();
        return;
    case Protocol::CallEventCode:
        // The calls of a burst wait in this thread's queue ahead of the
        // parser's next tick; escalation must not wait for the burst.
        if (m_sinceTick.isValid() && m_sinceTick.elapsed() >= kBurstTickMs) {
            m_sinceTick.start();
            emit tick();
        }
        if (event.call)
            emit callEvent(*event.call);
        return;
    case Protocol::LedMessageReply:
    case Protocol::ServiceKeyReply:
    case Protocol::RegistrationReply:
    case Protocol::MemorySizeReplyCode:
    case Protocol::MemoryReadData:
    case Protocol::MemoryWriteReply:
        emit reply(event.code, event.value, event.data ? *event.data : QByteArray());
        return;
    default:
        return;
    }
}
