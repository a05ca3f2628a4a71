#include "SingleInstance.h"

#include "DebugOutput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 1000;
const QByteArray kShowRequest = "show\n";
// A later start says what it wants at once: a connection that has said
// nothing within a second is closed, and no more than a few are served at a
// time, so nobody can make the program hold descriptors for them.
constexpr int kSilenceMs = 1000;
constexpr int kMaxClients = 4;
constexpr qint64 kMaxRequest = 64;

// Only a process of this user may ask anything; the socket file's mode
// already keeps others out, this also holds where it does not bind.
bool peerIsThisUser(const QLocalSocket* client)
{
    ucred peer = {};
    socklen_t size = sizeof(peer);
    return ::getsockopt(static_cast<int>(client->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::geteuid();
}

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
    // The socket file is the user's alone (mode 0700 whatever the umask).
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxClients);
    QLocalServer::removeServer(name); // a socket file left by a copy that died
    if (!m_server->listen(name)) {
        debugLine(QStringLiteral("%1: %2").arg(name, m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection())
            serve(client);
    });
    return true;
}

int SingleInstance::clientCount() const
{
    return m_clients;
}

void SingleInstance::serve(QLocalSocket* client)
{
    if (m_clients >= kMaxClients || !peerIsThisUser(client)) {
        client->abort();
        client->deleteLater();
        return;
    }
    ++m_clients;
    connect(client, &QObject::destroyed, this, [this] { --m_clients; });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    QTimer::singleShot(kSilenceMs, client, [client] {
        client->abort();
        client->deleteLater();
    });
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
        const QByteArray request = client->read(kMaxRequest);
        if (request.contains("show"))
            emit activationRequested();
        // One request a connection.
        client->abort();
        client->deleteLater();
    });
}
