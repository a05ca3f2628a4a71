#pragma once

#include "WebServer.h"
#include "WebSettings.h"

#include <QObject>
#include <QThread>

#include <memory>

class CallBoard;
class Clock;
class Database;
class ReferenceLists;
class WebFeed;
class WebServer;
struct COMMON_CONFIG;

// The web view while the program runs: the server on a thread of its own,
// fed from the call board by a WebFeed on the window thread. Off until
// apply() gets settings that switch it on.
class WebService : public QObject
{
    Q_OBJECT

public:
    WebService(CallBoard& board, const COMMON_CONFIG& config, const ReferenceLists& lists, Database& db,
               QString layerDir, const Clock& clock, QObject* parent = nullptr);
    ~WebService() override;

    // Starts, restarts or stops the server as `settings` say. False with
    // *error when it should run and cannot (it is stopped then).
    bool apply(const WebSettings& settings, QString* error = nullptr);
    void stop();
    bool running() const { return m_server != nullptr; }
    // The port listened on; 0 while stopped.
    quint16 port() const { return m_port; }
    WebFeed& feed() { return *m_feed; }
    // How long a connection may take for a whole request (see WebServer);
    // from the next start on.
    void setConnectionIdleMs(qint64 ms) { m_connectionIdleMs = ms; }

private:
    Database& m_db;
    QString m_layerDir;
    std::unique_ptr<WebFeed> m_feed;
    WebSettings m_settings;
    QThread m_thread;
    QObject m_anchor;              // on m_thread: what runs there is handed to it
    WebServer* m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
    qint64 m_connectionIdleMs;
};
