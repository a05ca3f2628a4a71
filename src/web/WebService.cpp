/*
 * Runs the web server on a thread of its own and wires it to the window thread's WebFeed. apply()
 * starts the thread and builds and starts the server there through m_anchor with a blocking call.
 * It then connects the feed's signals to the server and the server's take request back to the
 * feed; these are queued, since the two live on different threads. stop() deletes the server on
 * its own thread before ending the thread, and every restart goes through it.
 */
#include "WebService.h"

#include "Database.h"
#include "WebFeed.h"
#include "WebServer.h"

WebService::WebService(CallBoard& board, const COMMON_CONFIG& config, const ReferenceLists& lists,
                       Database& db, QString layerDir, const Clock& clock, QObject* parent)
    : QObject(parent), m_db(db), m_layerDir(std::move(layerDir)),
      m_feed(std::make_unique<WebFeed>(board, config, lists, db, clock)),
      m_connectionIdleMs(WebServer::ConnectionIdleMs)
{
    m_thread.setObjectName(QStringLiteral("web"));
    m_anchor.moveToThread(&m_thread);
    m_feed->start();
}

WebService::~WebService()
{
    stop();
}

bool WebService::apply(const WebSettings& settings, QString* error)
{
    // Unchanged settings on a running server return at once; any other case stops first, so a
    // restart always begins with a new server.
    if (running() && settings == m_settings)
        return true;
    stop();
    m_settings = settings;
    if (!settings.enabled)
        return true;

    m_thread.start();
    WebServer::Options options{settings, m_db.address(), m_layerDir, WebFeed::texts(), m_connectionIdleMs};
    QString why;
    bool started = false;
    // Made, started and ended on its own thread, where its sockets live.
    QMetaObject::invokeMethod(
        &m_anchor,
        [this, &options, &why, &started] {
            // The lambda may move from options and write why and started by reference because
            // BlockingQueuedConnection makes apply wait until it has run.
            auto server = std::make_unique<WebServer>(std::move(options));
            started = server->start(&why);
            if (started)
                m_server = server.release();
        },
        Qt::BlockingQueuedConnection);
    // On failure the unique_ptr has already destroyed the server on the web thread, so only the
    // thread is left to end.
    if (!started) {
        m_thread.quit();
        m_thread.wait();
        if (error)
            *error = why;
        return false;
    }
    m_port = m_server->port();
    connect(m_feed.get(), &WebFeed::snapshot, m_server, &WebServer::applySnapshot);
    connect(m_feed.get(), &WebFeed::changed, m_server, &WebServer::applyChange);
    connect(m_server, &WebServer::takeRequested, m_feed.get(), &WebFeed::take);
    // Called after the connects so whatever the feed emits next reaches the new server.
    m_feed->refresh();
    return true;
}

void WebService::stop()
{
    if (!m_server)
        return;
    // Cleared first, so running() is false and port() is 0 from here on.
    WebServer* server = m_server;
    m_server = nullptr;
    m_port = 0;
    // Deleted on its own thread, where its sockets and timers live, and before the thread is quit,
    // so the deletion still runs.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
