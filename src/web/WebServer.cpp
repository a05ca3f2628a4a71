/*
 * Serves the phone page over HTTP or HTTPS, and a WebSocket feed at /live. handleRequest passes
 * requests to route. route serves the login page's files and /login to anyone, and everything else
 * only with a valid session cookie; send writes every reply with fixed security headers. Each
 * accepted TCP connection is watched: too many bytes abort it, and the sweep timer aborts idle
 * connections that are not feeds and closes feeds whose sessions have ended. applySnapshot and
 * applyChange keep the floor, the open calls with their opening times, and the button stages. Each
 * client gets its own snapshot with fresh elapsed times, and every change is broadcast to greeted
 * clients.
 */
#include "WebServer.h"

#include "DbError.h"
#include "PasswordHash.h"
#include "UserStore.h"

#include <QBuffer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <functional>

#include <unistd.h>

namespace {

// The program's own resources and nothing else; no inline script or style,
// no frames, forms only to this server.
const QByteArray ContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Requested picture widths are rounded up to a multiple of this.
constexpr int PictureWidthStep = 64;
constexpr int LargestPictureWidth = 2560;
// When the cache holds this many pictures it is emptied completely before the next one is added.
constexpr int KeptPictures = 32;
// Upper bound on the sweep interval.
constexpr qint64 SweepMs = 1000;

// Plain TCP: a connection past the limit is closed at once; every other one
// is watched from its start.
class LimitedServer : public QTcpServer
{
public:
    LimitedServer(int limit, std::function<int()> open, std::function<void(QTcpSocket*)> watch,
                  QObject* parent)
        : QTcpServer(parent), m_limit(limit), m_open(std::move(open)), m_watch(std::move(watch))
    {
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        // m_open counts the watched connections. At the limit, the descriptor is closed before any
        // socket object exists, so nothing is read from it.
        if (m_open() >= m_limit) {
            ::close(static_cast<int>(handle));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // Watched before it is queued, so its bytes are counted from the first read.
        m_watch(socket);
        addPendingConnection(socket);
    }

private:
    int m_limit;
    std::function<int()> m_open;
    std::function<void(QTcpSocket*)> m_watch;
};

QByteArray json(const QJsonObject& object)
{
    // Compact output keeps feed messages and replies small.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray headerValue(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    // Header names compare case-insensitively; the first match wins, and no match gives an empty
    // value.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

WebServer::WebServer(Options options, QObject* parent)
    : QAbstractHttpServer(parent), m_options(std::move(options)),
      m_sessions(static_cast<qint64>(m_options.settings.idleMinutes) * 60000), m_pictures(m_options.layerDir)
{
    m_clock.start();
    // The texts are there before the first snapshot, so the login page can fill its marks at once.
    m_floor.insert(QStringLiteral("texts"), m_options.texts);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::acceptFeeds);
    // Half the idle limit plus one, at most a second: a 600 ms limit sweeps every 301 ms, and a
    // 10000 ms limit every 1000 ms. An idle connection is then cut within half a limit of its
    // deadline.
    m_sweep.setInterval(static_cast<int>(std::min(SweepMs, m_options.connectionIdleMs / 2 + 1)));
    connect(&m_sweep, &QTimer::timeout, this, &WebServer::sweep);
}

WebServer::~WebServer()
{
    // The sockets' signals are cut first, so clearing the list reaches no slot of this server.
    for (Client& client : m_clients)
        client.socket->disconnect(this);
    m_clients.clear();
}

bool WebServer::start(QString* error)
{
    const WebSettings& settings = m_options.settings;
    const QHostAddress address =
        settings.address.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(settings.address);
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (address.isNull())
        return fail(settings.address);
    QTcpServer* server = nullptr;
    if (settings.tls()) {
        QFile certificateFile(settings.certificate);
        QFile keyFile(settings.key);
        if (!certificateFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(settings.certificate, certificateFile.errorString()));
        if (!keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(settings.key, keyFile.errorString()));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
        const QByteArray keyData = keyFile.readAll();
        // The key is tried as RSA, then as EC.
        QSslKey key(keyData, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyData, QSsl::Ec, QSsl::Pem);
        // Both files are read before either is checked, so the certificate is reported before the
        // key.
        if (chain.isEmpty())
            return fail(settings.certificate);
        if (key.isNull())
            return fail(settings.key);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        auto* ssl = new QSslServer(this);
        ssl->setSslConfiguration(configuration);
        ssl->setHandshakeTimeout(static_cast<int>(ConnectionIdleMs));
        // TLS sockets are watched from the start of their handshake. ConnectionLimit is applied
        // only by the plain server below.
        connect(ssl, &QSslServer::startedEncryptionHandshake, this,
                [this](QSslSocket* socket) { watch(socket); });
        server = ssl;
    } else {
        server = new LimitedServer(
            ConnectionLimit, [this] { return static_cast<int>(m_connections.size()); },
            [this](QTcpSocket* socket) { watch(socket); }, this);
    }
    // On a failed listen the server is deleted, and its error text becomes the error.
    if (!server->listen(address, settings.port)) {
        const QString why = server->errorString();
        delete server;
        return fail(why);
    }
    // The port actually bound, which differs from the setting when the setting is 0.
    m_port = server->serverPort();
    // From here on QAbstractHttpServer reads this server's connections.
    bind(server);
    m_sweep.start();
    return true;
}

void WebServer::watch(QTcpSocket* socket)
{
    // Starts the idle clock and a byte count of zero.
    m_connections.insert(socket, Connection{nowMs(), 0});
    // Counted before the server reads the bytes.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const auto it = m_connections.find(socket);
        // Feeds are not byte-counted; after the upgrade their traffic is limited by message size
        // instead.
        if (it == m_connections.end() || it->feed)
            return;
        it->bytes += socket->bytesAvailable();
        // Cut once the server's own reader is done with these bytes.
        if (it->bytes > RequestLimit)
            QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
    });
    // The entry goes with the socket, which frees a place under the connection limit.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void WebServer::sweep()
{
    const qint64 now = nowMs();
    QList<QTcpSocket*> idle;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        // Feeds are never cut here. since is reset by each request, so a kept-alive connection is
        // idle from its last request.
        if (now - it->since > m_options.connectionIdleMs && !it->feed)
            idle.append(it.key());
    }
    // Gathered first, so that aborting cannot change m_connections while it is being walked.
    for (QTcpSocket* socket : idle)
        socket->abort();

    // expire gives the tokens of the sessions that ended.
    const QList<QByteArray> ended = m_sessions.expire(now);
    if (ended.isEmpty())
        return;
    // Collected first, because closing can lead to dropClient erasing from m_clients.
    std::vector<QWebSocket*> drop;
    for (const Client& client : m_clients) {
        if (ended.contains(client.token))
            drop.push_back(client.socket.get());
    }
    for (QWebSocket* socket : drop)
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
}

QString WebServer::text(const char* name) const
{
    // Empty when the texts hold no such name.
    return m_floor.value(QStringLiteral("texts")).toObject().value(QLatin1String(name)).toString();
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The feed's handshake: the web socket server answers it next, and the
    // feed may then be quiet for as long as the floor is.
    const bool feed = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    // Each request restarts the idle clock and the byte count, so RequestLimit counts the bytes
    // since the last request.
    if (const auto it = m_connections.find(socket); it != m_connections.end())
        *it = Connection{nowMs(), 0, feed};
    if (feed)
        return true;
    send(request, socket, route(request));
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Unmatched requests get the same security headers, through send.
    send(request, socket, Reply{404, "text/plain", "Not found\n", {}});
}

void WebServer::send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Security-Policy", ContentSecurityPolicy);
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("Cache-Control", "no-store");
    if (!reply.type.isEmpty())
        responder.writeHeader("Content-Type", reply.type);
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(name, value);
    // The length is always sent, so the connection can stay open for the next request.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

QByteArray WebServer::sessionToken(const QList<std::pair<QByteArray, QByteArray>>& headers) const
{
    // Looks through every Cookie header for the first "name=value" pair with this program's cookie
    // name: "a=1; name=abc" gives "abc".
    const QByteArray prefix = QByteArray(CookieName) + '=';
    for (const auto& [key, value] : headers) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray trimmed = part.trimmed();
            if (trimmed.startsWith(prefix))
                return trimmed.mid(prefix.size());
        }
    }
    return {};
}

QByteArray WebServer::cookie(const QByteArray& token, bool clear) const
{
    // With an empty token and Max-Age=0, the browser drops the cookie.
    QByteArray value = QByteArray(CookieName) + '=' + token + "; Path=/; HttpOnly; SameSite=Strict";
    // Secure is added only under TLS; otherwise the browser would not send the cookie back over
    // plain HTTP.
    if (m_options.settings.tls())
        value += "; Secure";
    if (clear)
        value += "; Max-Age=0";
    return value;
}

WebServer::Reply WebServer::page(const QString& resource, const QByteArray& type) const
{
    // Pages come only from the program's resources under :/web/.
    QFile file(QStringLiteral(":/web/") + resource);
    if (!file.open(QIODevice::ReadOnly))
        return Reply{404, "text/plain", "Not found\n", {}};
    QByteArray body = file.readAll();
    // Only HTML gets the texts filled in; values are HTML-escaped, and {{signIn}} becomes that
    // text.
    if (type.startsWith("text/html")) {
        // The page's texts in the operator's language: {{name}} marks them.
        const QJsonObject texts = m_floor.value(QStringLiteral("texts")).toObject();
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
            body.replace("{{" + it.key().toUtf8() + "}}", it.value().toString().toHtmlEscaped().toUtf8());
        }
    }
    return Reply{200, type, body, {}};
}

WebServer::Reply WebServer::route(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    const QHttpServerRequest::Method method = request.method();
    const bool get = method == QHttpServerRequest::Method::Get;
    const bool post = method == QHttpServerRequest::Method::Post;
    // Methods other than GET and POST are answered with 400.
    if (!get && !post)
        return Reply{400, "text/plain", "Bad request\n", {}};

    // What the login page needs.
    if (get && path == QLatin1String("/style.css"))
        return page(QStringLiteral("style.css"), "text/css; charset=utf-8");
    if (get && path == QLatin1String("/login.js"))
        return page(QStringLiteral("login.js"), "text/javascript; charset=utf-8");
    if (post && path == QLatin1String("/login"))
        return login(request);

    // The session is looked up once; every route below uses this result.
    const WebSessions::Session* session = m_sessions.find(sessionToken(request.headers()), nowMs());
    // Without a session the root path shows the login page instead of a 401.
    if (get && path == QLatin1String("/"))
        return session ? page(QStringLiteral("index.html"), "text/html; charset=utf-8")
                       : page(QStringLiteral("login.html"), "text/html; charset=utf-8");
    if (!session)
        return Reply{401, "text/plain", "Sign in first\n", {}};
    if (get && path == QLatin1String("/app.js"))
        return page(QStringLiteral("app.js"), "text/javascript; charset=utf-8");
    if (get && path == QLatin1String("/plan"))
        return plan(request);
    if (post && path == QLatin1String("/logout"))
        return logout(request);
    if (post && path == QLatin1String("/take"))
        return take(request, *session);
    return Reply{404, "text/plain", "Not found\n", {}};
}

WebServer::Reply WebServer::login(const QHttpServerRequest& request)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parsed);
    const QJsonObject form = document.object();
    if (parsed.error != QJsonParseError::NoError || !document.isObject() ||
        !form.value(QStringLiteral("user")).isString() || !form.value(QStringLiteral("password")).isString())
        return Reply{400, "text/plain", "Bad request\n", {}};
    const QString address = request.remoteAddress().toString();
    const qint64 now = nowMs();
    // The wait is rounded up to whole seconds for both the text and Retry-After: 1500 ms gives 2.
    if (const quint64 wait = m_sessions.loginWaitMs(address, now); wait > 0) {
        const QString why = text("wait").replace(QStringLiteral("%1"), QString::number((wait + 999) / 1000));
        return Reply{429,
                     "application/json",
                     json({{QStringLiteral("error"), why}}),
                     {{"Retry-After", QByteArray::number((wait + 999) / 1000)}}};
    }

    const QString name = form.value(QStringLiteral("user")).toString().trimmed();
    const QString password = form.value(QStringLiteral("password")).toString();
    std::optional<USER_ITEM> account;
    try {
        QString why;
        // The accounts database is opened read-only on the first login and kept; it is dropped
        // after a database error, so the next login opens it again.
        if (!m_accounts)
            m_accounts = Database::openReadOnly(m_options.accounts, &why);
        if (!m_accounts)
            return Reply{503, "application/json", json({{QStringLiteral("error"), why}}), {}};
        // User names compare case-insensitively, and the first match is taken.
        for (USER_ITEM& user : UserStore(*m_accounts).load()) {
            if (user.UName.compare(name, Qt::CaseInsensitive) == 0) {
                account = std::move(user);
                break;
            }
        }
    } catch (const DbError& e) {
        m_accounts.reset();
        return Reply{
            503, "application/json", json({{QStringLiteral("error"), QString::fromUtf8(e.what())}}), {}};
    }
    // An empty name, an unknown user and a wrong password all give the same reply, and each counts
    // as a failure for the address.
    if (name.isEmpty() || !account || !PasswordHash::check(account->UPass, password)) {
        m_sessions.loginFailed(address, nowMs());
        return Reply{401, "application/json", json({{QStringLiteral("error"), text("wrongLogin")}}), {}};
    }
    m_sessions.loginSucceeded(address);
    // The session carries the stored name and access type, not the name as typed.
    const QByteArray token = m_sessions.open(account->UName, account->Type, nowMs());
    return Reply{200,
                 "application/json",
                 json({{QStringLiteral("user"), account->UName}}),
                 {{"Set-Cookie", cookie(token, false)}}};
}

WebServer::Reply WebServer::logout(const QHttpServerRequest& request)
{
    const QByteArray token = sessionToken(request.headers());
    // The session ends, its open feeds are closed, and the reply clears the cookie.
    m_sessions.close(token);
    std::vector<QWebSocket*> drop;
    for (const Client& client : m_clients) {
        if (client.token == token)
            drop.push_back(client.socket.get());
    }
    for (QWebSocket* socket : drop)
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    return Reply{200, "application/json", "{}", {{"Set-Cookie", cookie(QByteArray(), true)}}};
}

WebServer::Reply WebServer::take(const QHttpServerRequest& request, const WebSessions::Session& session)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parsed);
    // An id that is missing or not a string reads as empty, which fails the number check and gives
    // 400.
    const QString id = document.object().value(QStringLiteral("id")).toString();
    bool ok = false;
    const quint64 callId = id.toULongLong(&ok);
    if (parsed.error != QJsonParseError::NoError || !document.isObject() || !ok)
        return Reply{400, "text/plain", "Bad request\n", {}};
    // Only Admin and Edit accounts may take calls, the same rule as canTake in the snapshot.
    if (session.access != USER_ITEM::Admin && session.access != USER_ITEM::Edit)
        return Reply{403, "text/plain", "Forbidden\n", {}};
    // Only calls that the server holds as open now.
    if (!m_calls.contains(id))
        return Reply{404, "text/plain", "No such call\n", {}};
    emit takeRequested(callId, session.user);
    // 202: the take is passed on to the board, which reports the result through the feed.
    return Reply{202, "application/json", "{}", {}};
}

WebServer::Reply WebServer::plan(const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    bool idOk = false;
    bool widthOk = false;
    const int id = query.queryItemValue(QStringLiteral("id")).toInt(&idOk);
    int width = query.queryItemValue(QStringLiteral("w")).toInt(&widthOk);
    // A width of zero or less is rejected.
    if (!idOk || !widthOk || width <= 0)
        return Reply{400, "text/plain", "Bad request\n", {}};
    QString file;
    // The file comes from the floor, never from the request; if ids repeat, the last plan with the
    // id wins.
    for (const QJsonValue plan : m_floor.value(QStringLiteral("plans")).toArray()) {
        if (plan.toObject().value(QStringLiteral("id")).toInt() == id)
            file = plan.toObject().value(QStringLiteral("file")).toString();
    }
    if (file.isEmpty())
        return Reply{404, "text/plain", "No such plan\n", {}};
    // Widths in steps, so that the phones of a floor share a few pictures.
    width = std::clamp((width + PictureWidthStep - 1) / PictureWidthStep * PictureWidthStep, PictureWidthStep,
                       LargestPictureWidth);
    // The file name is part of the key, so a plan that points to a new file gets a new picture.
    const QString key = QStringLiteral("%1:%2:%3").arg(id).arg(width).arg(file);
    auto kept = m_scaled.constFind(key);
    if (kept == m_scaled.cend()) {
        const QImage picture = m_pictures.picture(file);
        const QImage scaled =
            picture.width() > width ? picture.scaledToWidth(width, Qt::SmoothTransformation) : picture;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
        if (m_scaled.size() >= KeptPictures)
            m_scaled.clear();
        kept = m_scaled.insert(key, png);
    }
    return Reply{200, "image/png", *kept, {}};
}

void WebServer::applySnapshot(const QJsonObject& floor)
{
    m_floor = floor;
    // Calls and buttons are kept apart, so each client's snapshot can be rebuilt with fresh times.
    m_floor.remove(QStringLiteral("calls"));
    m_floor.remove(QStringLiteral("buttons"));
    // The plans with their pictures' sizes, where the page places the buttons.
    QJsonArray plans;
    for (const QJsonValue value : floor.value(QStringLiteral("plans")).toArray()) {
        QJsonObject plan = value.toObject();
        const QString file = plan.value(QStringLiteral("file")).toString();
        QSize size;
        if (PlanPictures::isPlainFileName(file))
            size = QImageReader(m_options.layerDir + QLatin1Char('/') + file).size();
        if (!size.isValid())
            size = QSize(PlanPictures::WhiteSize, PlanPictures::WhiteSize);
        plan.insert(QStringLiteral("width"), size.width());
        plan.insert(QStringLiteral("height"), size.height());
        plans.append(plan);
    }
    m_floor.insert(QStringLiteral("plans"), plans);
    // Cached pictures may belong to plans that changed, so all are dropped.
    m_scaled.clear();

    const qint64 now = nowMs();
    m_calls.clear();
    m_openedAt.clear();
    for (const QJsonValue value : floor.value(QStringLiteral("calls")).toArray()) {
        const QJsonObject call = value.toObject();
        const QString id = call.value(QStringLiteral("id")).toString();
        m_calls.insert(id, call);
        // The opening time is kept on this server's clock: elapsed 5000 at 100000 gives 95000, and
        // a client served at 103000 then sees 8000.
        m_openedAt.insert(id, now - call.value(QStringLiteral("elapsed")).toInteger());
    }
    m_buttons = floor.value(QStringLiteral("buttons")).toObject();
    for (Client& client : m_clients) {
        // Only greeted clients get the new snapshot; the others get theirs on their first message.
        if (!client.greeted)
            continue;
        if (const WebSessions::Session* session = m_sessions.find(client.token, nowMs(), false))
            sendTo(client, json(snapshotForClient(*session)));
    }
}

void WebServer::applyChange(const QJsonObject& change)
{
    const QString type = change.value(QStringLiteral("type")).toString();
    // Opening and changing both replace the stored call and its opening time.
    if (type == QLatin1String("open") || type == QLatin1String("change")) {
        const QJsonObject call = change.value(QStringLiteral("call")).toObject();
        const QString id = call.value(QStringLiteral("id")).toString();
        m_calls.insert(id, call);
        m_openedAt.insert(id, nowMs() - call.value(QStringLiteral("elapsed")).toInteger());
    } else if (type == QLatin1String("close")) {
        const QString id = change.value(QStringLiteral("id")).toString();
        m_calls.remove(id);
        m_openedAt.remove(id);
    } else if (type == QLatin1String("button")) {
        // Keyed by the address as decimal text, as in the snapshot's buttons.
        m_buttons.insert(QString::number(change.value(QStringLiteral("addr")).toInt()),
                         change.value(QStringLiteral("stage")));
    } else if (type == QLatin1String("tonight")) {
        QJsonObject tonight = change;
        // The message without its type becomes the floor's tonight line.
        tonight.remove(QStringLiteral("type"));
        m_floor.insert(QStringLiteral("tonight"), tonight);
    } else if (type == QLatin1String("order")) {
        m_floor.insert(QStringLiteral("newestFirst"), change.value(QStringLiteral("newestFirst")));
    }
    // Every change is forwarded as received, including types that changed nothing here.
    broadcast(change);
}

QJsonObject WebServer::snapshotForClient(const WebSessions::Session& session) const
{
    QJsonObject floor = m_floor;
    QJsonArray calls;
    const qint64 now = nowMs();
    for (auto it = m_calls.cbegin(); it != m_calls.cend(); ++it) {
        QJsonObject call = it.value();
        // elapsed is recomputed per client; a call with no opening time shows 0.
        call.insert(QStringLiteral("elapsed"), now - m_openedAt.value(it.key(), now));
        calls.append(call);
    }
    floor.insert(QStringLiteral("calls"), calls);
    floor.insert(QStringLiteral("buttons"), m_buttons);
    floor.insert(QStringLiteral("user"), session.user);
    floor.insert(QStringLiteral("canTake"),
                 session.access == USER_ITEM::Admin || session.access == USER_ITEM::Edit);
    return floor;
}

void WebServer::acceptFeeds()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        // A null entry is skipped.
        if (!socket)
            continue;
        const QNetworkRequest handshake = socket->request();
        QList<std::pair<QByteArray, QByteArray>> headers;
        for (const QByteArray& name : handshake.rawHeaderList())
            headers.append({name, handshake.rawHeader(name)});
        const QByteArray token = sessionToken(headers);
        const WebSessions::Session* session = m_sessions.find(token, nowMs(), false);
        // A page of another site may not open the feed with this one's cookie.
        const QByteArray origin = headerValue(headers, "origin");
        const QByteArray host = headerValue(headers, "host");
        const bool sameOrigin =
            origin.isEmpty() || QUrl(QString::fromUtf8(origin)).authority() == QString::fromUtf8(host);
        if (!session || !sameOrigin || socket->requestUrl().path() != QLatin1String("/live")) {
            // Refused sockets are closed, taken out of the unique_ptr and deleted later, so their
            // own signals can finish first.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket.release()->deleteLater();
            continue;
        }
        QWebSocket* raw = socket.get();
        connect(raw, &QWebSocket::disconnected, this, [this, raw] { dropClient(raw); });
        // The page says nothing on the feed but its pings; anything large is
        // no page of ours.
        raw->setMaxAllowedIncomingMessageSize(4096);
        raw->setMaxAllowedIncomingFrameSize(4096);
        // Not greeted yet: broadcasts skip the client until its first message.
        m_clients.push_back(Client{std::move(socket), token, false});
        // The snapshot answers the page's first message: sent with the
        // handshake's answer it could reach a client before it is ready.
        connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString&) {
            const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                         [raw](const Client& client) { return client.socket.get() == raw; });
            // Later messages, the page's pings, change nothing.
            if (it == m_clients.end() || it->greeted)
                return;
            it->greeted = true;
            if (const WebSessions::Session* seen = m_sessions.find(it->token, nowMs(), false))
                sendTo(*it, json(snapshotForClient(*seen)));
        });
    }
}

void WebServer::dropClient(QWebSocket* socket)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const Client& client) { return client.socket.get() == socket; });
    if (it == m_clients.end())
        return;
    // Signals are cut before the deferred delete, so the socket cannot reach this server again.
    it->socket->disconnect(this);
    it->socket.release()->deleteLater();
    m_clients.erase(it);
}

void WebServer::sendTo(Client& client, const QByteArray& message)
{
    // A phone that does not read is dropped before it costs the others.
    if (client.socket->bytesToWrite() > FeedBacklog) {
        client.socket->abort();
        return;
    }
    client.socket->sendTextMessage(QString::fromUtf8(message));
}

void WebServer::broadcast(const QJsonObject& message)
{
    // Serialised once and sent to every client.
    const QByteArray text = json(message);
    std::vector<QWebSocket*> sockets;
    for (const Client& client : m_clients) {
        if (client.greeted)
            sockets.push_back(client.socket.get());
    }
    // abort() may drop a client while the list is walked: by socket, again.
    for (QWebSocket* socket : sockets) {
        const auto it = std::find_if(m_clients.begin(), m_clients.end(), [socket](const Client& client) {
            return client.socket.get() == socket;
        });
        if (it != m_clients.end())
            sendTo(*it, text);
    }
}
