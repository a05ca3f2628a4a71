#include "SingleInstance.h"

#include "DebugOutput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int kWaitMs = 1000;
const QByteArray kShowRequest = "show\n";

} // namespace

SingleInstance::SingleInstance(const QString& installRoot, QObject* parent)
    : QObject(parent), m_root(installRoot), m_lock(QDir(installRoot).filePath(QStringLiteral("Varnick.lock")))
{
    // A lock left by a copy that died is taken over (its process is gone).
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& installRoot)
{
    const QByteArray folder = QDir(installRoot).absolutePath().toUtf8();
    return QStringLiteral("varnick-%1")
        .arg(
            QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16)));
}

bool SingleInstance::acquire()
{
    const QString name = serverName(m_root);
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError) {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (socket.waitForConnected(kWaitMs)) {
                socket.write(kShowRequest);
                socket.waitForBytesWritten(kWaitMs);
                socket.disconnectFromServer();
            }
            return false;
        }
        // The folder cannot hold a lock file (read-only): run without the
        // guard rather than not at all.
        debugLine(QStringLiteral("%1: no lock file (%2); a second copy would not be noticed")
                      .arg(m_lock.fileName())
                      .arg(int(m_lock.error())));
    }
    m_server = new QLocalServer(this);
    QLocalServer::removeServer(name); // a socket file left by a copy that died
    if (!m_server->listen(name)) {
        debugLine(QStringLiteral("%1: %2").arg(name, m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().contains("show"))
                    emit activationRequested();
            });
        }
    });
    return true;
}
