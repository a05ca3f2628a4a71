#include "DeviceLink.h"

#include "DebugOutput.h"
#include "InstallSettings.h"
#include "Protocol.h"

#include <cstring>

namespace {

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
    : QObject(parent), m_settings(settings),
      m_comm(std::make_unique<CCommunication>(
          this, [this](const CCommunication::Event& event) { dispatch(event); }, codePage, clock))
{
    m_comm->setLinkLostHandler([this] { emit statusChanged(); });
}

DeviceLink::~DeviceLink()
{
    m_comm.reset(); // stops the threads while this object can still take events
}

bool DeviceLink::open(int comPort)
{
    if (m_comm->IsOpen())
        m_comm->CloseAll();
    m_comPort = comPort;
    const QString device = m_settings.serialDevicePath(comPort);
    if (device.isEmpty())
        debugLine(QStringLiteral("COM%1 is mapped to no device").arg(comPort));
    else if (const int error = m_comm->OpenPort(device); error != 0)
        debugLine(QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(strerror(error))));
    emit statusChanged();
    return isWorking();
}

bool DeviceLink::changeComPort(int comPort)
{
    return open(comPort); // which closes the port that is open first
}

void DeviceLink::close()
{
    m_comm->CloseAll();
    emit statusChanged();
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
        emit tick();
        return;
    case Protocol::CallEventCode:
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
