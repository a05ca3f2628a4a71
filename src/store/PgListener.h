#pragma once

#include "Database.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QSocketNotifier;
class QTimer;
typedef struct pg_conn PGconn;

// Listens on channels of a site database with a connection of its own: the
// server's notifications arrive on the connection's socket, watched by the
// event loop (no polling, nothing waits). Connecting, and connecting again
// after the server went away, never blocks either. After every (re)connect
// connected() is emitted: whatever was sent meanwhile is lost, so those who
// listen read the state again then.
class PgListener : public QObject
{
    Q_OBJECT

public:
    PgListener(const DatabaseAddress& address, const QStringList& channels, QObject* parent = nullptr);
    ~PgListener() override;

    // Starts connecting; connected() follows once listening.
    void start();
    bool isListening() const { return m_listening; }
    // Why the last connection failed or ended; empty while listening.
    QString problem() const { return m_problem; }
    // How long to wait before connecting again (1 s unless set).
    void setRetryMs(int ms) { m_retryMs = ms; }

signals:
    // Listening (again): notifications sent before now may have been missed.
    void connected();
    // The connection was lost (or could not be made): problem() says why.
    void disconnected();
    void notified(const QString& channel, const QString& payload);

private:
    void connectStep();
    void readSocket();
    void lost(const QString& why);
    void watch(int fd, bool forWrite);
    void dropConnection();

    DatabaseAddress m_address;
    QStringList m_channels;
    PGconn* m_conn = nullptr;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer* m_retry = nullptr;
    int m_retryMs = 1000;
    bool m_listening = false;
    bool m_wasListening = false;
    QString m_problem;
};
