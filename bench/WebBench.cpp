// The web view during a rush: the call board with its calls journal and the
// serial link on a pseudo-terminal, the web server on its own thread and 200
// phones (web sockets on a thread of their own, signed in, each following
// the live feed), while a peer sends a press or cancel every 10 ms for 8
// seconds on 300 buttons. Measured:
//   console_to_page_*   from the board taking a press to each phone having
//                       the new call (median, 95th percentile)
//   longest_stall_ms    a 1 ms timer on the board's (the window's) thread:
//                       the longest time it did not come back to its loop
//   ack_*_ms            from the peer writing a press to the acknowledgement
//                       coming back on the line
//   kb_per_client       the process's resident memory per phone connected
//                       (both ends of each connection live in this process:
//                       an upper bound of the server's share)
// With hostile clients (argument 1) the rush also has 50 phones that never
// read their feed and 8 connections sending megabyte headers over and over.
// Argument 2 runs the same rush with the web view off, for comparison.
// Goals: console to page median at most 150 ms, longest stall at most 20 ms,
// acknowledgement median as without hostile clients. Loopback only.
#include "BenchSupport.h"
#include "CallBoard.h"
#include "CallJournal.h"
#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "DutyTimetable.h"
#include "InstallSettings.h"
#include "LinePeer.h"
#include "PasswordHash.h"
#include "ReferenceLists.h"
#include "Schema.h"
#include "Statement.h"
#include "TableButtons.h"
#include "WebService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int Phones = 200;
constexpr int SlowReaders = 50;
constexpr int HeaderFloods = 8;
constexpr int RushMs = 8000;
constexpr int PressEveryMs = 10;

double ms(Steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The moments the board took each press, by the call's id.
struct Presses
{
    std::mutex mutex;
    std::map<quint64, Steady::time_point> at;
    std::vector<double> latencies; // console to page, ms
};

// The phones, on their own thread.
class Fleet : public QObject
{
public:
    Fleet(Presses& presses, QByteArray cookie, quint16 port)
        : m_presses(presses), m_cookie(cookie), m_port(port)
    {
    }

    void open(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            connect(socket, &QWebSocket::connected, socket,
                    [socket] { socket->sendTextMessage(QStringLiteral(R"({"type":"hello"})")); });
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [this](const QString& text) { receive(text); });
            QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(m_port)));
            request.setRawHeader("Cookie", m_cookie);
            socket->open(request);
        }
    }
    int snapshots() const { return m_snapshots; }

private:
    void receive(const QString& text)
    {
        const Steady::time_point now = Steady::now();
        // Cheap first look: only new calls are timed.
        if (text.startsWith(QLatin1String(R"({"buttons")"))) {
            ++m_snapshots;
            return;
        }
        if (!text.contains(QLatin1String(R"("type":"open")")))
            return;
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const quint64 id = message.value(QStringLiteral("call"))
                               .toObject()
                               .value(QStringLiteral("id"))
                               .toString()
                               .toULongLong();
        std::lock_guard lock(m_presses.mutex);
        const auto it = m_presses.at.find(id);
        if (it != m_presses.at.end())
            m_presses.latencies.push_back(ms(now - it->second));
    }

    Presses& m_presses;
    QByteArray m_cookie;
    quint16 m_port;
    std::atomic<int> m_snapshots{0};
};

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Phones that sign on to the feed and then never read a byte.
std::vector<int> slowReaders(quint16 port, const QByteArray& cookie, int count)
{
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(port);
        if (fd < 0)
            continue;
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const QByteArray handshake = "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                     "Sec-WebSocket-Version: 13\r\nCookie: " +
                                     cookie + "\r\n\r\n";
        // A masked text frame: {"type":"hello"}.
        const QByteArray hello = R"({"type":"hello"})";
        QByteArray frame;
        frame.append(char(0x81)).append(char(0x80 | hello.size())).append(4, '\0').append(hello);
        if (::write(fd, handshake.constData(), static_cast<size_t>(handshake.size())) < 0 ||
            ::write(fd, frame.constData(), static_cast<size_t>(frame.size())) < 0) {
            ::close(fd);
            continue;
        }
        fds.push_back(fd);
    }
    return fds;
}

// Connections that send megabyte headers over and over until `stop`.
void floodHeaders(quint16 port, const std::atomic<bool>& stop, std::atomic<int>& sent)
{
    const QByteArray start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Junk: ";
    const QByteArray junk(64 * 1024, 'a');
    while (!stop) {
        const int fd = connectTo(port);
        if (fd < 0)
            return;
        if (::write(fd, start.constData(), static_cast<size_t>(start.size())) > 0) {
            for (int i = 0; i < 16 && !stop; ++i) {
                if (::send(fd, junk.constData(), static_cast<size_t>(junk.size()), MSG_NOSIGNAL) <= 0)
                    break;
                ++sent;
            }
        }
        ::close(fd);
    }
}

QByteArray signIn(quint16 port)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/login").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = net.post(request, R"({"user":"Ines","password":"secret"})");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray cookie = reply->rawHeader("Set-Cookie");
    reply->deleteLater();
    return cookie.left(cookie.indexOf(';'));
}

void BM_WebDuringRush(benchmark::State& state)
{
    // 0 the phones, 1 with hostile clients too, 2 the board alone (web view off)
    const bool hostile = state.range(0) == 1;
    const bool phonesOn = state.range(0) != 2;
    setDebugSink([](const QString&) {});
    QTemporaryDir dir;
    auto db = Database::create(dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("bench-key"));
    Schema::create(*db);
    {
        Transaction t(*db);
        bench::addTableButtons(*db);
        db->prepare(QStringLiteral(
                        "INSERT INTO TB_Users (UName, UPass, Type, CancelAddr) VALUES ('Ines', ?1, 1, 0)"))
            .bind(1, PasswordHash::hash(QStringLiteral("secret")))
            .run();
        t.commit();
    }
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    config.Warning1.Threshold = 5;
    config.Warning2.Threshold = 10;
    config.FinalThreshold = 100000;
    ReferenceLists lists;
    lists.loadCallers(*db);
    DutyTimetable duty;
    duty.reload(*db);
    QString peer;
    const int master = bench::openLinePeer(&peer);
    InstallSettings settings;
    settings.serialPortOverrides[1] = peer;

    for (auto _ : state) {
        CallJournal journal(dir.path());
        CallBoard board(*db, config, lists, duty, &journal);
        board.replay(journal.open());
        DeviceLink link(settings, QStringLiteral("CP1252"));
        board.attach(link);
        WebService web(board, config, lists, *db, dir.path(), Clock::system());
        WebSettings on;
        on.enabled = true;
        on.address = QStringLiteral("127.0.0.1");
        on.port = 0;
        on.enabled = phonesOn;
        if (!web.apply(on)) {
            state.SkipWithError("the web view did not start");
            return;
        }
        link.open(1);
        const QByteArray cookie = phonesOn ? signIn(web.port()) : QByteArray();

        Presses presses;
        QObject::connect(&board, &CallBoard::callEvent, &board, [&presses](const CALL_EVENT& event) {
            std::lock_guard lock(presses.mutex);
            presses.at[event.Id] = Steady::now();
        });

        const long before = residentKb();
        QThread phones;
        phones.start();
        Fleet fleet(presses, cookie, web.port());
        fleet.moveToThread(&phones);
        if (phonesOn)
            QMetaObject::invokeMethod(&fleet, [&fleet] { fleet.open(Phones); });
        QElapsedTimer waited;
        waited.start();
        while (phonesOn && fleet.snapshots() < Phones && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const long after = residentKb();
        state.counters["phones_with_snapshot"] = fleet.snapshots();
        if (phonesOn)
            state.counters["kb_per_client"] = static_cast<double>(after - before) / Phones;

        std::atomic<bool> stop{false};
        std::atomic<int> floods{0};
        std::vector<int> slow;
        std::vector<std::thread> flooders;
        if (hostile) {
            slow = slowReaders(web.port(), cookie, SlowReaders);
            for (int i = 0; i < HeaderFloods; ++i)
                flooders.emplace_back(floodHeaders, web.port(), std::cref(stop), std::ref(floods));
        }

        std::vector<double> acks;
        std::thread sender(bench::rush, master, RushMs / PressEveryMs,
                           std::chrono::milliseconds(PressEveryMs), std::cref(stop), &acks);

        bench::StallWatch stalls;
        QEventLoop rush;
        QTimer::singleShot(RushMs + 500, &rush, &QEventLoop::quit);
        rush.exec();
        stalls.stop();
        stop = true;
        sender.join();
        for (std::thread& flooder : flooders)
            flooder.join();
        for (int fd : slow)
            ::close(fd);
        // The phones' sockets end on their own thread.
        QMetaObject::invokeMethod(
            &fleet, [&fleet] { qDeleteAll(fleet.findChildren<QWebSocket*>()); },
            Qt::BlockingQueuedConnection);
        phones.quit();
        phones.wait();
        link.close();

        std::lock_guard lock(presses.mutex);
        state.counters["console_to_page_median_ms"] = percentile(presses.latencies, 0.5);
        state.counters["console_to_page_p95_ms"] = percentile(presses.latencies, 0.95);
        state.counters["pages_told"] = static_cast<double>(presses.latencies.size());
        state.counters["longest_stall_ms"] = static_cast<double>(stalls.longestNs()) / 1e6;
        state.counters["ack_median_ms"] = percentile(acks, 0.5);
        state.counters["ack_max_ms"] = percentile(acks, 1.0);
        state.counters["header_floods_64k"] = floods.load();
    }
    ::close(master);
    setDebugSink(nullptr);
}
BENCHMARK(BM_WebDuringRush)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
