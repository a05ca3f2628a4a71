#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running copy per installation folder: the first start holds a lock
// file in the folder and listens on a local socket; a second start finds the
// lock, asks the first copy to come to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString& installRoot, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only copy (it now holds the lock). False when
    // another copy runs: that copy has been asked to show itself.
    bool acquire();

    // The socket name of an installation folder.
    static QString serverName(const QString& installRoot);
    // Connections being served now (at most a few, each for at most a second).
    int clientCount() const;

signals:
    // A later start asked this copy to come to the front.
    void activationRequested();

private:
    // Serves one connection of a later start: only the user's own, only a
    // few at a time, each closed after its request or a second of silence.
    void serve(QLocalSocket* client);

    QString m_root;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    int m_clients = 0;
};
