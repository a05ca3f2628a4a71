/*
 * Starts the phone web service on a free local port over a temporary database with two callers and
 * three accounts, and drives it as phones would. Phone wraps a QNetworkAccessManager for HTTP,
 * which keeps cookies between requests, and a QWebSocket for the live feed, whose JSON messages
 * collect in arrival order. For each test, init builds the board and then the web service on top
 * of it, and cleanup tears them down in reverse. Tests press buttons through the board and check
 * what reaches each phone, what the server refuses and with which status, and that broken or idle
 * raw connections are cut while it keeps serving. Sessions and saved settings are also tested on
 * their own.
 */
#include "CallBoard.h"
#include "CallPress.h"
#include "CommonConfig.h"
#include "DutyTimetable.h"
#include "InstallSettings.h"
#include "PasswordHash.h"
#include "ReferenceLists.h"
#include "Statement.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "WebService.h"
#include "WebSessions.h"
#include "WebSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// A reply as read after it finished; status stays 0 when no HTTP answer came, as with plain HTTP
// sent to a TLS port.
struct Answer
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Header names are compared without regard to case, as HTTP requires. A missing header gives
    // an empty array, so contains() checks fail on it and isEmpty() checks pass.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // A body that is not a JSON object gives an empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One phone: its cookies, its requests and its live feed.
class Phone
{
public:
    // With `tls`, over https, taking the test's own certificate.
    explicit Phone(quint16 port, bool tls = false)
        : m_base(QStringLiteral("%1://127.0.0.1:%2")
                     .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                     .arg(port))
    {
    }

    // Each request blocks in finish() until done. Cookies from earlier answers go out with later
    // requests, because m_net keeps its cookie jar for the phone's lifetime.
    Answer get(const QString& path) { return finish(m_net.get(request(path))); }
    Answer post(const QString& path, const QByteArray& body)
    {
        return finish(m_net.post(request(path), body));
    }
    Answer custom(const QByteArray& verb, const QString& path)
    {
        return finish(m_net.sendCustomRequest(request(path), verb));
    }
    // /login takes a JSON body with user and password.
    Answer login(const QString& user, const QString& password)
    {
        return post(
            QStringLiteral("/login"),
            QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}})
                .toJson());
    }
    Answer take(const QString& id)
    {
        return post(QStringLiteral("/take"), QJsonDocument(QJsonObject{{QStringLiteral("id"), id}}).toJson());
    }

    // Opens the feed with the phone's cookies; the messages it got so far.
    void openFeed()
    {
        // QString::replace changes m_base itself, so the handshake URL gets ws:, and the next line
        // turns m_base back to http: for the cookie lookup and later requests.
        QNetworkRequest handshake(
            QUrl(m_base.replace(QStringLiteral("http:"), QStringLiteral("ws:")) + QStringLiteral("/live")));
        m_base.replace(QStringLiteral("ws:"), QStringLiteral("http:"));
        // The socket does not share m_net's cookie jar, so the session cookie is copied by hand
        // into the handshake's Cookie header.
        const QList<QNetworkCookie> cookies = m_net.cookieJar()->cookiesForUrl(QUrl(m_base));
        QByteArray header;
        for (const QNetworkCookie& cookie : cookies)
            header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly) + "; ";
        // With no cookies no header is sent; feedRefusedWithoutASession relies on this to open a
        // feed without a session.
        if (!header.isEmpty())
            handshake.setRawHeader("Cookie", header);
        QObject::connect(&m_feed, &QWebSocket::textMessageReceived, &m_feed, [this](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&m_feed, &QWebSocket::disconnected, &m_feed, [this] { closed = true; });
        // The phone sends hello once connected; the tests then wait for a "snapshot".
        QObject::connect(&m_feed, &QWebSocket::connected, &m_feed,
                         [this] { m_feed.sendTextMessage(QStringLiteral(R"({"type":"hello"})")); });
        m_feed.open(handshake);
    }
    // Waits for a message of the type; the latest one that came.
    QJsonObject waitFor(const QString& type, int from = 0)
    {
        const auto found = [&]() -> const QJsonObject* {
            // Walks back from the newest message to index `from`, so a caller can pass the message
            // count taken before an event and skip older messages of the same type.
            for (qsizetype i = messages.size() - 1; i >= from; --i) {
                if (messages.at(i).value(QStringLiteral("type")).toString() == type)
                    return &messages.at(i);
            }
            return nullptr;
        };
        // Stops early if the feed closes. On a timeout, or a close without a match, the result is
        // an empty object, whose values read as 0 or empty in the checks.
        if (!QTest::qWaitFor([&] { return found() || closed; }, 5000))
            return {};
        return found() ? *found() : QJsonObject();
    }

    // Public so tests can count them and read them directly.
    QList<QJsonObject> messages;
    bool closed = false;

private:
    QNetworkRequest request(const QString& path) const
    {
        QNetworkRequest r(QUrl(m_base + path));
        // Every request, GET included, is marked as JSON.
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return r;
    }
    static Answer finish(QNetworkReply* reply)
    {
        // Lets the https phone accept the test's own certificate.
        reply->ignoreSslErrors();
        QSignalSpy done(reply, &QNetworkReply::finished);
        // The reply may already be done; otherwise this waits up to 10 seconds. With no HTTP
        // status, toInt() gives 0.
        if (!reply->isFinished())
            done.wait(10000);
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                      reply->error(), reply->rawHeaderPairs()};
        reply->deleteLater();
        return answer;
    }

    QString m_base;
    QNetworkAccessManager m_net;
    QWebSocket m_feed;
};

} // namespace

class TestWebServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingButTheLoginPageWithoutASession_data();
    void nothingButTheLoginPageWithoutASession();
    void feedRefusedWithoutASession();
    void signedInPhoneFollowsTheBoardAndTakesACall();
    void viewAccountCannotTake();
    void wrongPasswordSlowsTheNextLogin();
    void badRequestsGet400AndTheServerGoesOn_data();
    void badRequestsGet400AndTheServerGoesOn();
    void brokenAndOversizedRequestsAreCutAndTheServerGoesOn_data();
    void brokenAndOversizedRequestsAreCutAndTheServerGoesOn();
    void quietFeedStaysWhileAQuietConnectionIsCut();
    void signOutEndsTheSession();
    void underTlsTheCookieIsSecure();
    void sessionsEndAfterTheIdleTime();
    void settingsAreWrittenIntoTheirSectionAndReadBack();

private:
    std::unique_ptr<TempDatabase> m_temp;
    COMMON_CONFIG m_config;
    ReferenceLists m_lists;
    DutyTimetable m_duty;
    TestClock m_clock;
    std::unique_ptr<CallBoard> m_board;
    std::unique_ptr<WebService> m_web;
};

// Builds everything afresh for each test, so no session, call or login delay carries over between
// tests.
void TestWebServer::init()
{
    m_temp = std::make_unique<TempDatabase>();
    Database& db = m_temp->db();
    // Callers Table 1 and Table 2 at addresses 1 and 2. Presses at those addresses show those
    // names.
    db.exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (1, 'Table 1', -1), "
                           "(2, 'Table 2', -1)"));
    Statement user = db.prepare(
        QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type, CancelAddr) VALUES (?1, ?2, ?3, 0)"));
    // Three accounts, all with the password "secret" stored as a hash, of types 1, 2 and 0. In the
    // tests, Ines may take calls and Vic may not.
    for (const auto& [name, type] : {std::pair{"Ines", 1}, std::pair{"Vic", 2}, std::pair{"Ada", 0}}) {
        // Resets the one prepared statement before each rebind, so it inserts one row per account.
        user.reset();
        user.bind(1, QString::fromLatin1(name))
            .bind(2, PasswordHash::hash(QStringLiteral("secret")))
            .bind(3, type);
        user.run();
    }
    m_lists.loadCallers(db);
    // reload reports success as an empty message.
    QCOMPARE(m_duty.reload(db), QString());
    SetCommonConfigDefaults(m_config);
    m_config.Warning1.Threshold = 3600;
    m_clock = TestClock();
    // Board and web service share m_clock, so time stays under the test's control.
    m_board = std::make_unique<CallBoard>(db, m_config, m_lists, m_duty, nullptr, m_clock);
    m_web = std::make_unique<WebService>(*m_board, m_config, m_lists, db, m_temp->folder(), m_clock);
    WebSettings settings;
    settings.enabled = true;
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = 0; // any free port
    QString error;
    // apply starts the listener; with port 0 the system picks a port, and port() reports the one
    // in use.
    QVERIFY2(m_web->apply(settings, &error), qPrintable(error));
    QVERIFY(m_web->port() != 0);
}

void TestWebServer::cleanup()
{
    // Reverse of construction: the web service was built on *m_board, the lists and the database,
    // so it goes first and the database last.
    m_web.reset();
    m_board.reset();
    m_lists.freeAll();
    m_temp.reset();
}

void TestWebServer::nothingButTheLoginPageWithoutASession_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // Only "/" and "/style.css" answer without a session. Everything else, even an unknown path,
    // gets 401 rather than 404, so nothing of the server's files shows before login.
    QTest::newRow("the page is the login page") << QByteArray("GET") << "/" << 200;
    QTest::newRow("the login page's style") << QByteArray("GET") << "/style.css" << 200;
    QTest::newRow("the floor's script is refused") << QByteArray("GET") << "/app.js" << 401;
    QTest::newRow("a plan picture is refused") << QByteArray("GET") << "/plan?id=0&w=400" << 401;
    QTest::newRow("taking a call is refused") << QByteArray("POST") << "/take" << 401;
    QTest::newRow("an unknown path is refused as well") << QByteArray("GET") << "/Varnick.db" << 401;
}

void TestWebServer::nothingButTheLoginPageWithoutASession()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(int, status);
    // An open call at Table 1 would put "Table 1" into any body that leaked the board; the last
    // check shows the refused /take named no one.
    m_board->handleCallEvent(press(1, 11, 36000));
    Phone phone(m_web->port());
    const Answer answer = verb == "GET" ? phone.get(path) : phone.post(path, R"({"id":"1"})");
    QCOMPARE(answer.status, status);
    // Even refused answers carry the restrictive Content-Security-Policy.
    QVERIFY(answer.header("Content-Security-Policy").contains("default-src 'none'"));
    QVERIFY(!answer.body.contains("Table 1"));
    if (path == QLatin1String("/"))
        QVERIFY(answer.body.contains("login-form"));
    QCOMPARE(m_board->calls().front().SERPersonnel, QString());
}

void TestWebServer::feedRefusedWithoutASession()
{
    m_board->handleCallEvent(press(1, 11, 36000));
    Phone phone(m_web->port());
    phone.openFeed();
    // Without a session cookie the server closes the feed before sending any message.
    QTRY_VERIFY(phone.closed);
    QVERIFY(phone.messages.isEmpty());
}

void TestWebServer::signedInPhoneFollowsTheBoardAndTakesACall()
{
    m_board->handleCallEvent(press(1, 11, 36000));
    Phone phone(m_web->port());
    Phone other(m_web->port());
    // Lower-case "ines" logs in, and the snapshot names "Ines": the login matches the name without
    // regard to case and reports the stored name.
    const Answer login = phone.login(QStringLiteral("ines"), QStringLiteral("secret"));
    QCOMPARE(login.status, 200);
    const QByteArray cookie = login.header("Set-Cookie");
    QVERIFY(cookie.contains("HttpOnly"));
    QVERIFY(cookie.contains("SameSite=Strict"));
    QVERIFY(!cookie.contains("Secure")); // no TLS here
    // A second session on a second phone, so broadcasts can be checked on a phone that did not
    // act.
    QCOMPARE(other.login(QStringLiteral("Ada"), QStringLiteral("secret")).status, 200);
    QCOMPARE(phone.get(QStringLiteral("/app.js")).status, 200);

    phone.openFeed();
    other.openFeed();
    const QJsonObject snapshot = phone.waitFor(QStringLiteral("snapshot"));
    QVERIFY(snapshot.value(QStringLiteral("canTake")).toBool());
    QCOMPARE(snapshot.value(QStringLiteral("user")).toString(), QStringLiteral("Ines"));
    const QJsonArray calls = snapshot.value(QStringLiteral("calls")).toArray();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).toObject().value(QStringLiteral("position")).toString(), QStringLiteral("Table 1"));
    other.waitFor(QStringLiteral("snapshot"));

    // A new press reaches the phones, and so does its button.
    const int before = static_cast<int>(phone.messages.size());
    // The message count taken just before makes waitFor skip the snapshot and anything earlier.
    m_board->handleCallEvent(press(2, 11, 36005));
    const QJsonObject opened =
        phone.waitFor(QStringLiteral("open"), before).value(QStringLiteral("call")).toObject();
    QCOMPARE(opened.value(QStringLiteral("addr")).toInt(), 2);
    QCOMPARE(opened.value(QStringLiteral("state")).toInt(), 1);
    QCOMPARE(phone.waitFor(QStringLiteral("button"), before).value(QStringLiteral("stage")).toInt(), 1);

    // Taking it names Ines on the board and on the other phone.
    const QString id = opened.value(QStringLiteral("id")).toString();
    // 202 means the take was accepted and is applied afterwards, so the board is polled with
    // QTRY_COMPARE rather than read at once.
    QCOMPARE(phone.take(id).status, 202);
    QTRY_COMPARE(m_board->calls().back().SERPersonnel, QStringLiteral("Ines"));
    const QJsonObject changed =
        other.waitFor(QStringLiteral("change")).value(QStringLiteral("call")).toObject();
    QCOMPARE(changed.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(changed.value(QStringLiteral("staff")).toString(), QStringLiteral("Ines"));

    // A call no longer open cannot be taken; the cancel closes it everywhere.
    m_board->handleCallEvent(press(2, 10, 36030));
    // The press with 10 for address 2 closes the taken call, and the close reaches the other phone
    // with the same id.
    QCOMPARE(other.waitFor(QStringLiteral("close")).value(QStringLiteral("id")).toString(), id);
    // Once closed, the call is unknown to /take and gets 404.
    QCOMPARE(phone.take(id).status, 404);
}

void TestWebServer::viewAccountCannotTake()
{
    m_board->handleCallEvent(press(1, 11, 36000));
    Phone phone(m_web->port());
    QCOMPARE(phone.login(QStringLiteral("Vic"), QStringLiteral("secret")).status, 200);
    phone.openFeed();
    const QJsonObject snapshot = phone.waitFor(QStringLiteral("snapshot"));
    QVERIFY(!snapshot.value(QStringLiteral("canTake")).toBool());
    const QString id = snapshot.value(QStringLiteral("calls"))
                           .toArray()
                           .at(0)
                           .toObject()
                           .value(QStringLiteral("id"))
                           .toString();
    QVERIFY(!id.isEmpty());
    // Vic's take is refused with 403. The short wait gives any late handling time to show before
    // the check that no staff was named.
    QCOMPARE(phone.take(id).status, 403);
    QTest::qWait(100);
    QCOMPARE(m_board->calls().front().SERPersonnel, QString());
}

void TestWebServer::wrongPasswordSlowsTheNextLogin()
{
    Phone phone(m_web->port());
    const Answer wrong = phone.login(QStringLiteral("Ines"), QStringLiteral("guess"));
    // A wrong password gives 401 and no session cookie.
    QCOMPARE(wrong.status, 401);
    QVERIFY(wrong.header("Set-Cookie").isEmpty());
    // Even the right password waits its turn, and is not checked meanwhile.
    const Answer soon = phone.login(QStringLiteral("Ines"), QStringLiteral("secret"));
    QCOMPARE(soon.status, 429);
    // For the next second every login of that name waits; after 1100 ms the right password
    // succeeds.
    QCOMPARE(soon.header("Retry-After"), QByteArray("1"));
    QVERIFY(soon.header("Set-Cookie").isEmpty());
    QTest::qWait(1100);
    QCOMPARE(phone.login(QStringLiteral("Ines"), QStringLiteral("secret")).status, 200);
}

void TestWebServer::badRequestsGet400AndTheServerGoesOn_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // Each case logs in first, so the 400 comes from the request itself and not from a missing
    // session.
    QTest::newRow("a login that is no JSON") << QByteArray("POST") << "/login" << QByteArray("user=Ines");
    QTest::newRow("a login without a password")
        << QByteArray("POST") << "/login" << QByteArray(R"({"user":"Ines"})");
    QTest::newRow("a take without a call") << QByteArray("POST") << "/take" << QByteArray("{}");
    QTest::newRow("a take of a call that is no number")
        << QByteArray("POST") << "/take" << QByteArray(R"({"id":"Table 1"})");
    QTest::newRow("a plan without a width") << QByteArray("GET") << "/plan?id=0" << QByteArray();
    QTest::newRow("a method the server has no use for") << QByteArray("DELETE") << "/" << QByteArray();
}

void TestWebServer::badRequestsGet400AndTheServerGoesOn()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    Phone phone(m_web->port());
    QCOMPARE(phone.login(QStringLiteral("Ada"), QStringLiteral("secret")).status, 200);
    // Verbs other than GET and POST go out as custom requests.
    const Answer answer = verb == "GET"    ? phone.get(path)
                          : verb == "POST" ? phone.post(path, body)
                                           : phone.custom(verb, path);
    QCOMPARE(answer.status, 400);
    QVERIFY(!answer.header("Content-Security-Policy").isEmpty());
    // The same phone still gets its script, so the bad request neither ended the session nor
    // stopped the server.
    QCOMPARE(phone.get(QStringLiteral("/app.js")).status, 200);
}

void TestWebServer::brokenAndOversizedRequestsAreCutAndTheServerGoesOn_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("no HTTP at all") << QByteArray("GARBAGE \x01\x02 NONSENSE\r\n\r\n");
    QTest::newRow("a header of a megabyte")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nX-Long: ") + QByteArray(1 << 20, 'a') + "\r\n\r\n";
    // The request announces 100,000,000 body bytes and sends 256 × 1024 = 262,144 of them.
    QTest::newRow("a body far past the limit")
        << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n") +
               QByteArray(256 * 1024, '{');
}

void TestWebServer::brokenAndOversizedRequestsAreCutAndTheServerGoesOn()
{
    QFETCH(QByteArray, sent);
    QTcpSocket raw;
    raw.connectToHost(QStringLiteral("127.0.0.1"), m_web->port());
    QVERIFY(raw.waitForConnected(5000));
    raw.write(sent);
    // Cut at once, or answered with an error and no more.
    QTRY_VERIFY_WITH_TIMEOUT(
        raw.state() == QAbstractSocket::UnconnectedState || raw.readAll().startsWith("HTTP/1.1 4"), 5000);
    // A fresh phone still gets the page and can log in, so the server kept serving.
    Phone phone(m_web->port());
    QCOMPARE(phone.get(QStringLiteral("/")).status, 200);
    QCOMPARE(phone.login(QStringLiteral("Ada"), QStringLiteral("secret")).status, 200);
}

void TestWebServer::quietFeedStaysWhileAQuietConnectionIsCut()
{
    WebSettings settings;
    settings.enabled = true;
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = 0;
    // The service is stopped, given a 300 ms connection idle limit and started again on a new free
    // port, which the phones below use.
    m_web->stop();
    m_web->setConnectionIdleMs(300);
    QVERIFY(m_web->apply(settings));
    Phone phone(m_web->port());
    QCOMPARE(phone.login(QStringLiteral("Ines"), QStringLiteral("secret")).status, 200);
    phone.openFeed();
    phone.waitFor(QStringLiteral("snapshot"));
    QTcpSocket quiet;
    quiet.connectToHost(QStringLiteral("127.0.0.1"), m_web->port());
    QVERIFY(quiet.waitForConnected(5000));
    quiet.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // and never the rest
    // The half-sent request is cut within 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(quiet.state(), QAbstractSocket::UnconnectedState, 5000);
    // 700 ms is more than twice the 300 ms limit; the feed must stay open through it and still
    // deliver the next open call.
    QTest::qWait(700);
    QVERIFY(!phone.closed);
    const int before = static_cast<int>(phone.messages.size());
    m_board->handleCallEvent(press(2, 11, 36005));
    QCOMPARE(phone.waitFor(QStringLiteral("open"), before)
                 .value(QStringLiteral("call"))
                 .toObject()
                 .value(QStringLiteral("addr")),
             QJsonValue(2));
}

void TestWebServer::signOutEndsTheSession()
{
    Phone phone(m_web->port());
    QCOMPARE(phone.login(QStringLiteral("Ada"), QStringLiteral("secret")).status, 200);
    phone.openFeed();
    phone.waitFor(QStringLiteral("snapshot"));
    const Answer out = phone.post(QStringLiteral("/logout"), {});
    QCOMPARE(out.status, 200);
    // Max-Age=0 makes the phone's jar drop the cookie. The feed closes, and the script is refused
    // again.
    QVERIFY(out.header("Set-Cookie").contains("Max-Age=0"));
    QTRY_VERIFY(phone.closed);
    QCOMPARE(phone.get(QStringLiteral("/app.js")).status, 401);
}

void TestWebServer::underTlsTheCookieIsSecure()
{
    WebSettings settings;
    settings.enabled = true;
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = 0;
    // QFINDTESTDATA locates the certificate and key among the test's fixtures.
    settings.certificate = QFINDTESTDATA("fixtures/floor.pem");
    settings.key = QFINDTESTDATA("fixtures/floor.key");
    QString error;
    QVERIFY2(m_web->apply(settings, &error), qPrintable(error));
    Phone phone(m_web->port(), true);
    const Answer login = phone.login(QStringLiteral("Ines"), QStringLiteral("secret"));
    QCOMPARE(login.status, 200);
    QVERIFY(login.header("Set-Cookie").contains("; Secure"));
    QCOMPARE(phone.get(QStringLiteral("/app.js")).status, 200);
    // Plain HTTP gets nothing from it.
    Phone plain(m_web->port());
    // Plain HTTP to the TLS port gets no HTTP answer at all, so the status stays 0.
    QCOMPARE(plain.get(QStringLiteral("/")).status, 0);
}

void TestWebServer::sessionsEndAfterTheIdleTime()
{
    // Idle limit 60000 ms; every call passes the current time in milliseconds.
    WebSessions sessions(60000);
    const QByteArray kept = sessions.open(QStringLiteral("Ines"), 1, 0);
    const QByteArray idle = sessions.open(QStringLiteral("Vic"), 2, 0);
    QCOMPARE(kept.size(), 43);
    QVERIFY(kept != idle);
    QVERIFY(sessions.find(kept, 50000)); // a request at 50 s starts its idle time again
    QVERIFY(!sessions.find(kept, 50000, false)->user.isEmpty());
    // At 60000 the session opened at 0 and never used has reached its limit and is returned; kept
    // was renewed at 50000.
    QCOMPARE(sessions.expire(60000), QList<QByteArray>{idle});
    QVERIFY(!sessions.find(idle, 60001));
    // kept lasts until 50000 + 60000 = 110000, so it is found at 109999. That lookup renews it
    // until 169999, so at 170000 it is gone.
    QVERIFY(sessions.find(kept, 109999));
    QVERIFY(!sessions.find(kept, 170000));
    // A token that was never issued is not found.
    QVERIFY(!sessions.find(QByteArray("made-up"), 0));
}

void TestWebServer::settingsAreWrittenIntoTheirSectionAndReadBack()
{
    InstallSettings settings;
    settings.path = m_temp->folder() + QStringLiteral("/Varnick.ini");
    {
        QFile file(settings.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A file with other sections, a comment inside [Web] and a port that is no number.
        file.write(
            "[Database]\nPassword=k\n[Web]\n; the floor on phones\nPort=abc\n[Device]\nCodepage=CP1252\n");
    }
    QCOMPARE(WebSettings::read(settings), WebSettings()); // off, and a port that cannot stand is 8080
    WebSettings web;
    web.enabled = true;
    web.address = QStringLiteral("192.168.1.10");
    web.port = 8443;
    web.certificate = QStringLiteral("/etc/varnick/floor.pem");
    web.key = QStringLiteral("/etc/varnick/floor.key");
    web.idleMinutes = 15;
    QString error;
    // save rewrites only [Web]: the comment line stays, Port is replaced where it stood, and the
    // other keys follow it up to IdleMinutes, before [Device]; the other sections stay byte for
    // byte.
    QVERIFY2(web.save(settings, &error), qPrintable(error));
    QFile file(settings.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Database]\nPassword=k\n[Web]\n; the floor on phones\nPort=8443\n"));
    QVERIFY(text.contains("Enabled=1\nAddress=192.168.1.10\n"));
    QVERIFY(text.endsWith("IdleMinutes=15\n[Device]\nCodepage=CP1252\n"));
    // Reading the saved text back gives the same settings, and tls() holds because a certificate
    // and key are set.
    const InstallSettings reread = InstallSettings::parse(text, settings.path);
    QCOMPARE(WebSettings::read(reread), web);
    QVERIFY(WebSettings::read(reread).tls());
}

QTEST_MAIN(TestWebServer)
#include "tst_webserver.moc"
