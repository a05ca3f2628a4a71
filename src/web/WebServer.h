#pragma once

#include "Database.h"
#include "PlanPictures.h"
#include "WebSessions.h"
#include "WebSettings.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QTimer>

#include <memory>
#include <vector>

class QWebSocket;

// The web view's server: the pages, the floor-plan pictures, the logins and
// the live feed to the phones. It lives on a thread of its own (WebService),
// away from the window and from the line, and works on its own copy of the
// floor that the window thread's WebFeed sends it: a snapshot, then changes.
// A page opens the feed at /live and says "hello"; the snapshot follows,
// then every change.
//
// Nothing is served without a session but the login page with its style and
// script. Every response carries a content security policy that admits the
// program's own resources alone. A connection that sends no whole request
// within ConnectionIdleMs, or more than RequestLimit bytes before one, is
// cut; a phone that does not read its feed is dropped once FeedBacklog
// bytes wait for it (it connects again and starts from a snapshot); no more
// than ConnectionLimit connections are open at once (plain TCP).
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr qint64 ConnectionIdleMs = 15000;
    static constexpr qint64 RequestLimit = 64 * 1024;
    static constexpr qint64 FeedBacklog = 4 * 1024 * 1024;
    static constexpr int ConnectionLimit = 2048;
    static constexpr const char* CookieName = "varnick_session";

    struct Options
    {
        WebSettings settings;
        DatabaseAddress accounts; // read on this server's thread, on a connection of its own
        QString layerDir;
        QJsonObject texts; // the login page's texts until the first snapshot
        qint64 connectionIdleMs = ConnectionIdleMs;
    };

    explicit WebServer(Options options, QObject* parent = nullptr);
    ~WebServer() override;

    // Listens as the settings say. False with *error when it cannot.
    bool start(QString* error);
    quint16 port() const { return m_port; }
    int clients() const { return static_cast<int>(m_clients.size()); }

public slots:
    void applySnapshot(const QJsonObject& floor);
    void applyChange(const QJsonObject& change);

signals:
    // A phone of someone who may took an open call.
    void takeRequested(quint64 callId, const QString& person);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Client
    {
        std::unique_ptr<QWebSocket> socket;
        QByteArray token;
        bool greeted = false; // the page said it is ready: the feed runs
    };
    struct Reply
    {
        int status = 200;
        QByteArray type;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    Reply route(const QHttpServerRequest& request);
    Reply login(const QHttpServerRequest& request);
    Reply logout(const QHttpServerRequest& request);
    Reply take(const QHttpServerRequest& request, const WebSessions::Session& session);
    Reply plan(const QHttpServerRequest& request);
    Reply page(const QString& resource, const QByteArray& type) const;
    void send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);

    QByteArray sessionToken(const QList<std::pair<QByteArray, QByteArray>>& headers) const;
    QByteArray cookie(const QByteArray& token, bool clear) const;
    void acceptFeeds();
    void sendTo(Client& client, const QByteArray& message);
    void broadcast(const QJsonObject& message);
    QJsonObject snapshotForClient(const WebSessions::Session& session) const;
    void dropClient(QWebSocket* socket);
    void sweep();
    qint64 nowMs() const { return m_clock.elapsed(); }
    QString text(const char* name) const;
    void watch(QTcpSocket* socket);

    Options m_options;
    quint16 m_port = 0;
    QElapsedTimer m_clock;
    WebSessions m_sessions;
    std::unique_ptr<Database> m_accounts;
    PlanPictures m_pictures;
    QHash<QString, QByteArray> m_scaled; // "id:width" -> PNG
    std::vector<Client> m_clients;

    // The floor as the feed told it.
    QJsonObject m_floor;                 // the snapshot's other parts
    QHash<QString, QJsonObject> m_calls; // by id
    QHash<QString, qint64> m_openedAt;   // by id: when on this server's clock
    QJsonObject m_buttons;               // addr -> stage

    struct Connection
    {
        qint64 since = 0;  // connected, or its latest whole request
        qint64 bytes = 0;  // read since then
        bool feed = false; // upgraded to the live feed: neither cut when quiet nor counted
    };
    QHash<QTcpSocket*, Connection> m_connections;
    QTimer m_sweep;
};
