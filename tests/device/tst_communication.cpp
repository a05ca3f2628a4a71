#include "Communication.h"
#include "DebugOutput.h"
#include "Frame.h"
#include "TestClock.h"

#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace {

// A pseudo-terminal: the program opens the peer path as its serial port,
// the test plays the receiver on the master side.
struct Pty
{
    int master = -1;
    QString peer;

    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        peer = QString::fromLocal8Bit(::ptsname(master));
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
    }
    ~Pty() { closeMaster(); }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            QVERIFY(n > 0);
            done += n;
        }
    }
    // Everything the program wrote within `ms`.
    QByteArray receive(int ms, qsizetype atLeast = 1) const
    {
        QByteArray all;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && all.size() < atLeast) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0) {
                char buffer[512];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0)
                    all.append(buffer, n);
            }
        }
        return all;
    }
};

// A call frame as a receiver sends it: address 0x0102, key 11, 12:34:56.
QByteArray callFrame(const QByteArray& text = {})
{
    QByteArray data = QByteArray::fromHex("0102"
                                          "0b"
                                          "123456"
                                          "0000"
                                          "00"
                                          "00000000");
    data.append(text);
    return Frame::build(0xC1, 0x03, 0x01, 0x01, 0x81, data);
}

// The acknowledgement of callFrame(), written out by hand: type C1, header
// 01 01 03 (bytes 2 and 4 exchanged, low nibble of the type in byte 3),
// command A1, then the call frame's length and data, checksum, 55.
QByteArray expectedAck()
{
    QByteArray ack = QByteArray::fromHex("AAC1010103A1"
                                         "0D"
                                         "0102"
                                         "0b"
                                         "123456"
                                         "0000"
                                         "00"
                                         "00000000");
    ack.append(static_cast<char>(Frame::checksum(reinterpret_cast<const std::uint8_t*>(ack.constData()),
                                                 static_cast<std::size_t>(ack.size()))));
    ack.append('\x55');
    return ack;
}

struct Received
{
    QList<CALL_EVENT> calls;
    int ticks = 0;
    QList<int> codes;

    // A handler that writes down every event delivered to the window.
    CCommunication::Handler collector()
    {
        return [this](const CCommunication::Event& e) {
            codes << e.code;
            if (e.code == 1)
                ++ticks;
            if (e.code == 2)
                calls << *e.call;
        };
    }
};

} // namespace

class TestCommunication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setDebugSink([](const QString&) {});
    }
    void cleanupTestCase() { setDebugSink(nullptr); }
    void callIsDeliveredAndAcknowledged();
    void frameSplitAcrossReadsIsHandledOnce();
    void frameIsHandedOverWhileTheLineStaysBusy();
    void clockCommandCarriesTheLinksTime();
    void openingAnOpenPortFails();
    void probe_data();
    void probe();
    void ticksKeepComing();
    void stoppingAbandonsAPendingDelivery();
    void deviceThatDisappears();
    void lineNoiseIsSummedUp();
    void unreadBytesAreNoQuietLine();
};

void TestCommunication::callIsDeliveredAndAcknowledged()
{
    Pty pty;
    Received got;
    // Just before midnight: the call is dated by the link's clock.
    const TestClock clock(QDateTime(QDate(2019, 12, 31), QTime(23, 59, 59)));
    CCommunication comm(this, got.collector(), QStringLiteral("CP1252"), clock);
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    pty.send(QByteArray::fromHex("00ff13") + callFrame("abc"));
    QTRY_COMPARE(got.calls.size(), 1);
    const CALL_EVENT& call = got.calls.first();
    QCOMPARE(call.Addr, quint16(0x0102));
    QCOMPARE(call.KeyCode, quint8(11));
    QCOMPARE(call.Time, quint32(12 * 3600 + 34 * 60 + 56));
    QCOMPARE(call.Text, QStringLiteral("abc"));
    QCOMPARE(call.Date, 20191231);

    // The acknowledgement of a 25-byte frame has 25 bytes as well.
    const QByteArray ack = pty.receive(2000, 25);
    QCOMPARE(ack.size(), 25);
    QCOMPARE(ack.mid(1, 5), QByteArray::fromHex("C1010103A1"));
    pty.send(callFrame());
    QTRY_COMPARE(got.calls.size(), 2);
    QCOMPARE(pty.receive(2000, 22), expectedAck());
}

void TestCommunication::frameSplitAcrossReadsIsHandledOnce()
{
    Pty pty;
    Received got;
    CCommunication comm(this, got.collector());
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    const QByteArray frame = callFrame();
    pty.send(frame.left(9));
    // The first part has long been read into the ring, and the pause stays
    // below the 100 ms after which a quiet line gives a frame up.
    QTest::qWait(50);
    QVERIFY(got.calls.isEmpty());
    pty.send(frame.mid(9));
    QTRY_COMPARE(got.calls.size(), 1);
    QTest::qWait(100);
    QCOMPARE(got.calls.size(), 1);
    QCOMPARE(pty.receive(1000, 44).size(), 22); // one acknowledgement
}

void TestCommunication::frameIsHandedOverWhileTheLineStaysBusy()
{
    // A call frame followed, byte by byte, by the next one: the line never
    // falls quiet until the second frame is complete, yet the first call
    // reaches the window before that.
    Pty pty;
    int sentOfSecond = 0;
    QList<int> sentWhenHandled;
    CCommunication comm(this, [&](const CCommunication::Event& e) {
        if (e.code == 2)
            sentWhenHandled << sentOfSecond;
    });
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    const QByteArray second = callFrame("xyz");
    pty.send(callFrame());
    for (; sentOfSecond < second.size(); ++sentOfSecond) {
        QTest::qWait(20);
        pty.send(second.mid(sentOfSecond, 1));
    }
    QTRY_COMPARE(sentWhenHandled.size(), 2);
    QVERIFY2(sentWhenHandled[0] < second.size(), "the first call waited for the next frame");
    QCOMPARE(sentWhenHandled[1], second.size());
}

void TestCommunication::clockCommandCarriesTheLinksTime()
{
    Pty pty;
    const TestClock clock(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 7)));
    const auto ignore = [](const CCommunication::Event&) {};
    CCommunication comm(this, ignore, QStringLiteral("CP1252"), clock);
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    QCOMPARE(comm.SendClock(), 16);
    // Sunday 2025-03-09 14:05:07, to device 0.
    QCOMPARE(pty.receive(2000, 16), QByteArray::fromHex("aac10103005507250309001405071c55"));
}

void TestCommunication::openingAnOpenPortFails()
{
    Pty pty;
    Received got;
    CCommunication comm(this, got.collector());
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    QCOMPARE(comm.OpenPort(pty.peer), int(CSerial::ErrAlreadyOpen));
    QCOMPARE(comm.lastError(), int(CSerial::ErrAlreadyOpen));
    // The open port is untouched.
    pty.send(callFrame());
    QTRY_COMPARE(got.calls.size(), 1);

    comm.CloseAll();
    QVERIFY(!comm.IsOpen());
    QCOMPARE(comm.SendFrame(callFrame()), -1);
    comm.CloseAll(); // closing again only traces
    QCOMPARE(comm.OpenPort(QStringLiteral("/dev/does-not-exist")), ENOENT);
    QVERIFY(!comm.IsOpen());
}

void TestCommunication::probe_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("answer");
    QTest::newRow("a free port") << "free" << 0;
    QTest::newRow("a port another program holds") << "held" << 5;
    QTest::newRow("a port that does not exist") << "missing" << -1;
}

void TestCommunication::probe()
{
    QFETCH(QString, which);
    QFETCH(int, answer);
    Pty pty;
    CCommunication holder(this, [](const CCommunication::Event&) {});
    if (which == QLatin1String("held"))
        QCOMPARE(holder.OpenPort(pty.peer), 0);
    const QString device = which == QLatin1String("missing") ? QStringLiteral("/dev/ttyUSB-none") : pty.peer;
    QString why;
    QCOMPARE(CSerial::probe(device, &why), answer);
    if (answer == 5)
        QVERIFY(why.contains(QLatin1String("held by another program")));
}

void TestCommunication::ticksKeepComing()
{
    Pty pty;
    Received got;
    CCommunication comm(this, got.collector());
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    QTest::qWait(2700);
    QVERIFY2(got.ticks >= 2 && got.ticks <= 3, qPrintable(QString::number(got.ticks)));
}

void TestCommunication::stoppingAbandonsAPendingDelivery()
{
    Pty pty;
    Received got;
    CCommunication comm(this, got.collector());
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    pty.send(callFrame());
    // The window's thread is busy: the parser hands the call over and waits.
    QVERIFY(pty.receive(2000, 22).size() == 22);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    QElapsedTimer timer;
    timer.start();
    comm.CloseAll(); // must not wait for the window
    QVERIFY(timer.elapsed() < 2000);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QVERIFY2(got.calls.isEmpty(), "an abandoned delivery was handled later");
}

void TestCommunication::deviceThatDisappears()
{
    auto pty = std::make_unique<Pty>();
    Received got;
    bool lost = false;
    CCommunication comm(this, got.collector());
    comm.setLinkLostHandler([&lost] { lost = true; });
    QCOMPARE(comm.OpenPort(pty->peer), 0);
    pty->closeMaster(); // the adapter is pulled out
    QTRY_VERIFY(lost);
    QVERIFY(comm.linkLost());
    // The tick that drives escalation goes on without the device.
    const int before = got.ticks;
    QTest::qWait(1100);
    QVERIFY(got.ticks > before);
    QCOMPARE(comm.SendFrame(callFrame()), -1);
}

void TestCommunication::lineNoiseIsSummedUp()
{
    // 300 kB of noise without a frame head, then a call: the bytes skipped
    // while hunting come summed up, about one line a second, and the sums
    // account for every byte.
    std::mutex mutex;
    QStringList lines;
    setDebugSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    });
    const auto silence = qScopeGuard([] { setDebugSink([](const QString&) {}); });
    const auto skippedSoFar = [&] {
        static const QRegularExpression summed(QStringLiteral("^Found not head\\.: (\\d+) bytes skipped$"));
        std::lock_guard lock(mutex);
        qint64 sum = 0;
        for (const QString& line : lines)
            sum += summed.match(line).captured(1).toLongLong();
        return sum;
    };

    Pty pty;
    Received got;
    CCommunication comm(this, got.collector());
    QCOMPARE(comm.OpenPort(pty.peer), 0);
    QByteArray noise(300'000, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i) {
        const int b = static_cast<int>(i % 255); // every byte but 0xAA
        noise[i] = static_cast<char>(b >= 0xAA ? b + 1 : b);
    }
    QElapsedTimer timer;
    timer.start();
    pty.send(noise + callFrame());
    QTRY_COMPARE(got.calls.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(skippedSoFar(), qint64(noise.size()), 3000);
    const qint64 seconds = timer.elapsed() / 1000;

    std::lock_guard lock(mutex);
    const QStringList summed = lines.filter(QStringLiteral("Found not head."));
    QVERIFY2(summed.size() <= seconds + 2, qPrintable(summed.join('\n')));
    QCOMPARE(lines.size(), summed.size()); // nothing else was reported
}

void TestCommunication::unreadBytesAreNoQuietLine()
{
    // The parser asks the driver before it gives an incomplete frame up: the
    // bytes a late reader has not taken yet count, read ones do not.
    Pty pty;
    CSerial serial;
    QCOMPARE(serial.InputWaiting(), std::size_t(0)); // closed
    QCOMPARE(serial.Open(pty.peer), 0);
    QCOMPARE(serial.Setup(), 0);
    pty.send(callFrame().left(9));
    QTRY_COMPARE(serial.InputWaiting(), std::size_t(9));
    char buffer[16];
    std::size_t read = 0;
    QCOMPARE(serial.Read(buffer, sizeof buffer, &read, 100), 0);
    QCOMPARE(read, std::size_t(9));
    QCOMPARE(serial.InputWaiting(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestCommunication)
#include "tst_communication.moc"
