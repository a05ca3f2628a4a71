/*
 * Tests a receiver simulator that runs as its own process by talking to it over its
 * pseudo-terminal, as the PC program would. Most tests start it through ReceiverSim with the
 * START_SIM macro and open the peer side with PeerLine. They then write request frames built by
 * Protocol or Frame, read the replies cut by ReceiveRing, and check both the bytes and the
 * simulator's trace lines (RX, TX, DROP, FAULTS and so on) through waitForLine. Start-up failures
 * and shutdown are driven through QProcess so that exit codes and standard error can be checked.
 * Each data-driven test gets its rows from the matching _data slot.
 */
#include "CodePage.h"
#include "Frame.h"
#include "Protocol.h"
#include "ReceiveRing.h"
#include "ReceiverSim.h"
#include "ReferenceItems.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The simulator executable's path comes from a build-time macro, so every test starts the one that
// was just built.
const QString kSim = QStringLiteral(VARNICK_RECEIVER_SIM_PATH);
// Device address used in every request; replies are checked to carry it back in header byte 4, and
// traces show it as device=7.
constexpr std::uint8_t kDevice = 7;

QByteArray hex(const char* text)
{
    // The blanks are stripped before decoding, so table rows can be written as readable spaced hex
    // such as "AA C1 01".
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// `count` bytes counting up from `first`, as the memory blocks hold them.
QByteArray countingUp(int first, int count)
{
    QByteArray bytes;
    // Each value is cut to a byte by the cast, so countingUp(0xE4, 28) ends exactly at 0xFF. The
    // expected blocks in the tests assume that each 32-byte block starts with its own address in
    // four big-endian bytes, followed by bytes that hold the low byte of their own address.
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(first + i));
    return bytes;
}

QByteArray dataOf(const QByteArray& frame)
{
    // Drops the 7 header bytes and the trailing checksum and end byte. For example, a 22-byte call
    // frame whose length byte is 0x0D yields its 13 data bytes, and a 13-byte memory size reply
    // yields 4.
    return frame.mid(7, frame.size() - 9);
}

Frame::Check checkOf(const QByteArray& frame)
{
    // Hands the raw bytes to Frame::check; tests compare the result with Ok or with BadChecksum
    // when a fault spoils the replies.
    return Frame::check(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                        static_cast<std::size_t>(frame.size()));
}

QByteArray ackOf(const QByteArray& frame)
{
    // Builds the acknowledgement the PC would send for the given frame; its trace shows up as "AA
    // C1 01 01 01 A1 ...".
    return Frame::acknowledgement(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                  static_cast<std::size_t>(frame.size()));
}

QString spaced(const QByteArray& bytes)
{
    // Upper-case hex with single blanks, the same form the simulator prints after RX and TX. This
    // lets the result be spliced into trace regexes, and it makes failed comparisons show readable
    // bytes.
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The PC's end of the line: the simulator's pseudo-terminal peer, opened
// and set up as the program opens its serial port.
class PeerLine
{
public:
    // Opens the path without making it the controlling terminal and without blocking, since
    // receive waits with poll before each read. Raw mode keeps binary frames from being echoed or
    // translated.
    explicit PeerLine(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        // On an open failure m_fd stays negative and isOpen reports it; START_SIM and the link
        // test check isOpen before using the line.
        if (m_fd < 0 || tcgetattr(m_fd, &t) != 0)
            return;
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    // Adopts an open descriptor.
    explicit PeerLine(int fd) : m_fd(fd) {}
    // The descriptor is owned by this object and closed once here, which is why copying is deleted
    // below.
    ~PeerLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PeerLine(const PeerLine&) = delete;
    PeerLine& operator=(const PeerLine&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    void write(const QByteArray& bytes)
    {
        // A short write counts as a failure, because a frame split by a partial write would not
        // reach the simulator whole.
        QVERIFY(::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size());
    }

    // The next frame, cut as the PC cuts it (bytes before it are dropped);
    // empty when none is whole within timeoutMs.
    QByteArray readFrame(int timeoutMs = 3000)
    {
        // One deadline covers all the waits, so several partial arrivals cannot stretch the call
        // beyond timeoutMs.
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // A fresh ring is filled from every buffered byte on each pass, so cutting always
            // starts at the first byte not yet handed out; m_bytes stays the only store between
            // calls.
            ReceiveRing ring;
            ring.write(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()),
                       static_cast<std::size_t>(m_bytes.size()));
            std::array<std::uint8_t, Frame::MaxLength> frame{};
            std::size_t length = 0;
            ReceiveRing::Cut cut;
            // Skipped results mean the ring dropped bytes that start no frame; cutting continues
            // until a frame comes out or some other result ends the loop.
            while ((cut = ring.cut(frame.data(), &length)) == ReceiveRing::Cut::Skipped) {
            }
            if (cut == ReceiveRing::Cut::Frame) {
                // readIndex counts every byte the ring consumed, skipped ones included. Removing
                // that many drops the junk and the frame together and keeps any bytes after the
                // frame for the next call.
                m_bytes.remove(0, static_cast<qsizetype>(ring.readIndex()));
                return QByteArray(reinterpret_cast<const char*>(frame.data()),
                                  static_cast<qsizetype>(length));
            }
            // No whole frame yet: wait for more bytes and cut again from the start, or give up
            // with an empty result once the deadline has passed or the line ends.
            if (!receive(deadline))
                return {};
        }
    }

    // The next `count` bytes as they came; fewer when the time runs out.
    QByteArray readBytes(qsizetype count, int timeoutMs = 3000)
    {
        // Gathers until count bytes are buffered or receive fails. Any surplus stays in m_bytes,
        // so a later readFrame or readBytes sees it in order.
        QDeadlineTimer deadline(timeoutMs);
        while (m_bytes.size() < count && receive(deadline)) {
        }
        // left returns fewer than count bytes when the time ran out; callers test for exact sizes
        // or for emptiness.
        const QByteArray bytes = m_bytes.left(count);
        m_bytes.remove(0, bytes.size());
        return bytes;
    }

private:
    // Waits at most the deadline's remaining time for input, then takes up to 512 bytes. It
    // returns false on a timeout, a poll error, end of file or a read error, and each of these
    // ends the caller's loop.
    bool receive(const QDeadlineTimer& deadline)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            m_bytes.append(buffer, n);
        return n > 0;
    }

    // Negative when no descriptor is open.
    int m_fd = -1;
    // Bytes received but not yet returned, shared by readFrame and readBytes so that mixing the
    // two keeps the byte order.
    QByteArray m_bytes;
};

} // namespace

// One private slot per test; each slot ending in _data supplies the rows of the slot with the same
// name.
class TestReceiverSim : public QObject
{
    Q_OBJECT

private slots:
    void pressSendsACallFrame_data();
    void pressSendsACallFrame();
    void commandIsAnswered_data();
    void commandIsAnswered();
    void memoryWriteIsReadBack();
    void frameGetsNoReply_data();
    void frameGetsNoReply();
    void acknowledgementIsMatchedToItsFrame();
    void scriptSendsBytes_data();
    void scriptSendsBytes();
    void garbageHoldsNoFrameStart();
    void faultOption_data();
    void faultOption();
    void stateKeepsWhatTheDevicesHold_data();
    void stateKeepsWhatTheDevicesHold();
    void memoryOption_data();
    void memoryOption();
    void pokePeekAndSave();
    void startIsRefused_data();
    void startIsRefused();
    void endsCleanly_data();
    void endsCleanly();
    void deviceOptionServesThatLine();
    void linkFollowsTheLineThroughAnUnplug();
    void scenarioIsPlayedAndLogged();
};

// Starts the simulator with the given arguments, fails with its error text if it does not start,
// and opens the peer line it reports. The macro declares two locals under the caller's names and
// returns on failure, so it belongs in a void test function, with the same names reused only after
// an enclosing block ends.
#define START_SIM(sim, line, args)                                                                           \
    ReceiverSim sim(kSim);                                                                                   \
    QVERIFY2(sim.start(args), qPrintable(sim.error()));                                                      \
    PeerLine line(sim.peerPath());                                                                           \
    QVERIFY(line.isOpen())

void TestReceiverSim::pressSendsACallFrame_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("frame");

    // A fixed time of day makes the BCD time bytes 23 59 59 in the expected frames predictable.
    const QStringList lastSecond{QStringLiteral("--time"), QStringLiteral("23:59:59")};
    // Data bytes: button 12 as 00 0C, key 03, the time 23 59 59, then seven zero bytes, which
    // gives a length byte of 0x0D and 22 bytes with header, checksum and end.
    QTest::newRow("a press without text is a 22-byte call frame with BCD time")
        << lastSecond << "press 12 3"
        << hex("AA C1 01 03 01 81 0D 00 0C 03 23 59 59 00 00 00 00 00 00 00 E2 55");
    // Button 300 is 0x012C; the three text bytes raise the length byte from 0x0D to 0x10.
    QTest::newRow("a press with text adds its bytes after the fixed part")
        << lastSecond << "press 300 5 abc"
        << hex("AA C1 01 03 01 81 10 01 2C 05 23 59 59 00 00 00 00 00 00 00 61 62 63 2E 55");
    // 4660 is 0x1234, and key 10 appears as 0A.
    QTest::newRow("a cancel is a press of key 10")
        << lastSecond << "cancel 4660"
        << hex("AA C1 01 03 01 81 0D 12 34 0A 23 59 59 00 00 00 00 00 00 00 23 55");
    // In CP437 the UTF-8 é becomes the single byte 82, so the length byte is 0x0E.
    QTest::newRow("the text goes out in the chosen code page")
        << QStringList{QStringLiteral("--time"), QStringLiteral("08:05:09"), QStringLiteral("--codepage"),
                       QStringLiteral("CP437")}
        << QString::fromUtf8("press 1 2 \xC3\xA9")
        << hex("AA C1 01 03 01 81 0E 00 01 02 08 05 09 00 00 00 00 00 00 00 82 9A 55");
    // The argument "0xFF" is accepted as hex and appears as button 00 FF, while header byte 4
    // carries the chosen address 09 where the other rows carry 01.
    QTest::newRow("the device address option goes into header byte 4")
        << QStringList{QStringLiteral("--time"), QStringLiteral("00:00:00"),
                       QStringLiteral("--device-address"), QStringLiteral("9")}
        << "press 0xFF 1" << hex("AA C1 01 03 09 81 0D 00 FF 01 00 00 00 00 00 00 00 00 00 00 06 55");
}

void TestReceiverSim::pressSendsACallFrame()
{
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    QFETCH(QByteArray, frame);

    START_SIM(sim, line, args);
    sim.command(command);
    // The frame on the line is compared first; then the trace must show a TX line with exactly
    // those bytes, labelled call or cancel.
    QCOMPARE(spaced(line.readFrame()), spaced(frame));
    QVERIFY(
        !sim.waitForLine(QRegularExpression(QStringLiteral("^TX ") + spaced(frame) + " \\| (call|cancel) "))
             .isEmpty());
}

void TestReceiverSim::commandIsAnswered_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<int>("replyCommand");
    QTest::addColumn<QByteArray>("replyData");

    // Texts in the request frames are encoded in CP1252 on the PC side.
    const CodePage cp(QStringLiteral("CP1252"));
    CALLER_ITEM button;
    button.Addr = 0x1234;
    button.SName = QStringLiteral("Table 5");
    button.WarningTone = 3;
    button.Colour = 2;
    button.AlarmOut = 1;
    SERVICE_TYPE_ITEM water;
    water.KeyCode = 3;
    water.Type = QStringLiteral("Water");
    LED_MESSAGE_ITEM hello;
    hello.DisplayMode = 1;
    hello.IntervalTime = 3;
    hello.RetentionTime = 4;
    hello.Color = 2;
    hello.Content = QStringLiteral("Hello");

    // 00 01 00 00 is 65536 in big-endian order.
    QTest::newRow("a memory size request is answered with the size, big-endian")
        << Protocol::memorySize(kDevice) << "memory size request device=7" << 0x69 << hex("00 01 00 00");
    // The reply data is the requested address followed by the 32-byte block. That block starts
    // with its own address again, followed by 0xE4 through 0xFF.
    QTest::newRow("a memory read is answered with the block address and the block")
        << Protocol::memoryRead(kDevice, 0x1FE0) << "memory read device=7 address=0x00001fe0" << 0x6A
        << hex("00 00 1F E0 00 00 1F E0") + countingUp(0xE4, 28);
    // The button address 0x1234 shows as 4660 in the trace and comes back as 12 34.
    QTest::newRow("a registration is answered with the button address")
        << Protocol::registerButton(kDevice, &button, cp)
        << R"(register device=7 button=4660 tone=3 colour=2 alarm=1 name="Table 5")" << 0x22 << hex("12 34");
    // A null button builds the end-of-registration frame, which is answered with 00 00.
    QTest::newRow("the end of registration is answered")
        << Protocol::registerButton(kDevice, nullptr, cp) << "register device=7 end" << 0x22 << hex("00 00");
    QTest::newRow("a service key is answered with its key code")
        << Protocol::serviceKey(kDevice, water, cp) << R"(service key device=7 key=3 text="Water")" << 0x85
        << hex("03");
    QTest::newRow("an LED message is answered with its number")
        << Protocol::ledMessage(kDevice, 2, &hello, cp)
        << R"(LED message device=7 number=2 mode=1 interval=3 retention=4 type=0 colour=2 text="Hello")"
        << 0x53 << hex("02");
    // A null message with number 3 is the end frame, and its reply echoes the count 3.
    QTest::newRow("the end of an LED upload is answered with the message count")
        << Protocol::ledMessage(kDevice, 3, nullptr, cp) << "LED message device=7 end count=3" << 0x53
        << hex("03");
}

void TestReceiverSim::commandIsAnswered()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, trace);
    QFETCH(int, replyCommand);
    QFETCH(QByteArray, replyData);

    START_SIM(sim, line, {});
    line.write(command);
    const QByteArray reply = line.readFrame();
    QVERIFY(!reply.isEmpty());
    // Beyond the data, each reply must have a good checksum, class byte C1, the request's device
    // address and the expected command byte.
    QCOMPARE(checkOf(reply), Frame::Check::Ok);
    QCOMPARE(static_cast<quint8>(reply.at(1)), quint8(0xC1));
    QCOMPARE(static_cast<quint8>(reply.at(4)), kDevice);
    QCOMPARE(static_cast<quint8>(reply.at(5)), static_cast<quint8>(replyCommand));
    QCOMPARE(spaced(dataOf(reply)), spaced(replyData));
    const QString rx = QStringLiteral("RX ") + spaced(command) + QStringLiteral(" | ") + trace;
    // waitForLine returns the matched line, so the first RX line must equal the full expected
    // text, with the request's bytes and the decoded trace.
    QCOMPARE(sim.waitForLine(QRegularExpression(QStringLiteral("^RX "))), rx);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^TX ") + spaced(reply) + " \\| ")).isEmpty());
}

void TestReceiverSim::memoryWriteIsReadBack()
{
    START_SIM(sim, line, {});
    // A 32-byte block A0 through BF, unlike the built-in pattern, so a read-back proves that the
    // write landed.
    const QByteArray block = countingUp(0xA0, 32);
    line.write(
        Protocol::memoryWrite(kDevice, 0x40, reinterpret_cast<const std::uint8_t*>(block.constData())));
    const QByteArray written = line.readFrame();
    // A write is answered with command 0x66 and the written block's address.
    QCOMPARE(static_cast<quint8>(written.at(5)), quint8(0x66));
    QCOMPARE(spaced(dataOf(written)), spaced(hex("00 00 00 40")));

    line.write(Protocol::memoryRead(kDevice, 0x40));
    QCOMPARE(spaced(dataOf(line.readFrame())), spaced(hex("00 00 00 40") + block));
    // The next block keeps its pattern.
    line.write(Protocol::memoryRead(kDevice, 0x60));
    // The block at 0x60 was never written, so it still holds its built-in pattern: the address
    // header, then 0x64 through 0x7F.
    QCOMPARE(spaced(dataOf(line.readFrame())), spaced(hex("00 00 00 60 00 00 00 60") + countingUp(0x64, 28)));
}

void TestReceiverSim::frameGetsNoReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("trace");

    // The clock frame is addressed to device 0, as its trace below shows.
    const QByteArray clock = Protocol::clock(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 7)));
    QByteArray badSum = Protocol::memorySize(kDevice);
    // Adds one to the checksum byte, which sits just before the end byte.
    badSum[badSum.size() - 2] = static_cast<char>(badSum.at(badSum.size() - 2) + 1);
    QByteArray badEnd = Protocol::memorySize(kDevice);
    // Replaces the end byte 0x55 with 0x54.
    badEnd[badEnd.size() - 1] = 0x54;
    // The same bytes as the first call frame in pressSendsACallFrame, but this simulator never
    // sent them, so an acknowledgement of them matches nothing.
    const QByteArray neverSent = hex("AA C1 01 03 01 81 0D 00 0C 03 23 59 59 00 00 00 00 00 00 00 E2 55");

    QTest::newRow("the clock is taken silently and shown decoded")
        << clock
        << "^RX AA C1 01 03 00 55 07 25 03 09 00 14 05 07 [0-9A-F]{2} 55 \\| clock device=0 "
           "date=2025-03-09 time=14:05:07 weekday=Sunday$";
    QTest::newRow("an acknowledgement of a frame never sent is shown as such")
        << ackOf(neverSent) << "^RX AA C1 01 01 01 A1 .* \\| acknowledgement that matches no frame sent$";
    QTest::newRow("a frame with a bad checksum is dropped") << badSum << "^RX-BAD .* \\| bad checksum 0x";
    QTest::newRow("a frame with a bad end byte is dropped") << badEnd << "^RX-BAD .* \\| bad end byte$";
    QTest::newRow("an unknown command is shown and not answered")
        << Frame::command(kDevice, 0x30, {}) << "^RX .* \\| unknown command 0x30 device=7$";
    // The four leading bytes must be reported as skipped before the clock frame behind them is
    // found.
    QTest::newRow("bytes that start no frame are skipped")
        << hex("12 AA 8F 34") + clock << "^RX-SKIP 12 AA 8F 34 \\| ";
}

void TestReceiverSim::frameGetsNoReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, trace);

    START_SIM(sim, line, {});
    line.write(bytes);
    // The next frame on the line answers the request that follows.
    line.write(Protocol::memorySize(kDevice));
    const QByteArray reply = line.readFrame();
    // 7 header bytes, 4 data bytes, checksum and end byte.
    QCOMPARE(reply.size(), 13);
    QCOMPARE(static_cast<quint8>(reply.at(5)), quint8(0x69));
    // On failure the whole trace is printed to show what the simulator logged instead.
    QVERIFY2(!sim.waitForLine(QRegularExpression(trace)).isEmpty(), qPrintable(sim.lines().join('\n')));
}

void TestReceiverSim::acknowledgementIsMatchedToItsFrame()
{
    START_SIM(sim, line, {});
    sim.command(QStringLiteral("press 12 3"));
    const QByteArray call = line.readFrame();
    QVERIFY(!call.isEmpty());
    // Acknowledging the exact bytes received lets the simulator match the acknowledgement to the
    // call it sent and decode that call in the trace.
    line.write(ackOf(call));
    const QRegularExpression matched(
        QStringLiteral("^RX .* \\| acknowledgement of call device=1 button=12 key=3 "));
    QVERIFY2(!sim.waitForLine(matched).isEmpty(), qPrintable(sim.lines().join('\n')));
    // A second acknowledgement of the same call matches nothing.
    line.write(ackOf(call));
    QVERIFY(
        !sim.waitForLine(QRegularExpression(QStringLiteral("acknowledgement that matches no frame sent$")))
             .isEmpty());
}

void TestReceiverSim::scriptSendsBytes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("bytes");

    // Length byte 00, so the frame is 7 header bytes plus checksum and end.
    QTest::newRow("short sends a 9-byte frame of the short class")
        << "short" << hex("AA 01 01 03 01 01 00 B1 55");
    // Length byte 08 with data 01 to 08, giving 17 bytes.
    QTest::newRow("medium sends a 17-byte frame of the medium class")
        << "medium" << hex("AA 41 01 03 01 02 08 01 02 03 04 05 06 07 08 1E 55");
    QTest::newRow("raw sends the bytes as given") << "raw AA 01 02" << hex("AA 01 02");
    QTest::newRow("raw takes the bytes without blanks too") << "raw aa0102ff" << hex("AA 01 02 FF");
    // The newline makes this two input lines: the first is rejected and the second still runs.
    QTest::newRow("an unknown command is reported and the next one runs")
        << "frobnicate\nshort" << hex("AA 01 01 03 01 01 00 B1 55");
}

void TestReceiverSim::scriptSendsBytes()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, bytes);

    START_SIM(sim, line, {});
    sim.command(command);
    // Exactly the expected bytes must arrive, and nothing more may follow within 200 ms.
    QCOMPARE(spaced(line.readBytes(bytes.size())), spaced(bytes));
    QVERIFY(line.readBytes(1, 200).isEmpty());
    if (command.startsWith(QLatin1String("frobnicate"))) {
        sim.stop();
        QVERIFY2(sim.errorOutput().contains(QLatin1String("input line 1: unknown command \"frobnicate\"")),
                 qPrintable(sim.errorOutput()));
    }
}

void TestReceiverSim::garbageHoldsNoFrameStart()
{
    START_SIM(sim, line, {});
    sim.command(QStringLiteral("garbage 2000"));
    const QByteArray garbage = line.readBytes(2000);
    QCOMPARE(garbage.size(), 2000);
    // No byte of the garbage may be 0xAA, the byte every frame in these tests starts with.
    QVERIFY(!garbage.contains('\xAA'));
    QVERIFY(line.readBytes(1, 200).isEmpty());
}

void TestReceiverSim::faultOption_data()
{
    QTest::addColumn<QStringList>("args");
    // Every command must be confirmed by a FAULTS line before the reads, so it is in effect for
    // them.
    QTest::addColumn<QStringList>("commands"); // switched while it runs, before the reads
    QTest::addColumn<QList<int>>("reads");     // block addresses requested, in order
    QTest::addColumn<QList<int>>("replies");   // block addresses answered, in order
    QTest::addColumn<bool>("badChecksum");
    QTest::addColumn<int>("minDelayMs");
    QTest::addColumn<QString>("trace"); // a line the trace must show, when given

    const QStringList none;
    QTest::newRow("--silent leaves every command unanswered")
        << QStringList{QStringLiteral("--silent")} << none << QList<int>{0x00, 0x20} << QList<int>{} << false
        << 0 << "^DROP .*\\(silent\\)$";
    // Of the reads 0x00, 0x20 and 0x40, the second goes unanswered.
    QTest::newRow("--drop-every 2 leaves every second command unanswered")
        << QStringList{QStringLiteral("--drop-every"), QStringLiteral("2")} << none
        << QList<int>{0x00, 0x20, 0x40} << QList<int>{0x00, 0x40} << false << 0 << "";
    QTest::newRow("--bad-checksum spoils every reply")
        << QStringList{QStringLiteral("--bad-checksum")} << none << QList<int>{0x20, 0x40}
        << QList<int>{0x20, 0x40} << true << 0 << "";
    // The check allows 20 ms less than the 400 ms delay.
    QTest::newRow("--delay holds every reply back")
        << QStringList{QStringLiteral("--delay"), QStringLiteral("400")} << none << QList<int>{0x20, 0x40}
        << QList<int>{0x20, 0x40} << false << 400 << "";
    QTest::newRow("silent on silences a running receiver")
        << QStringList() << QStringList{"silent on"} << QList<int>{0x00, 0x20} << QList<int>{} << false << 0
        << "";
    QTest::newRow("silent off lets a silent receiver answer again")
        << QStringList{QStringLiteral("--silent")} << QStringList{"silent off"} << QList<int>{0x00}
        << QList<int>{0x00} << false << 0 << "";
    QTest::newRow("delay sets the delay of a running receiver")
        << QStringList() << QStringList{"delay 400"} << QList<int>{0x20} << QList<int>{0x20} << false << 400
        << "";
    // The drop counts from the command onward, so only the second read (0x20) is lost and 0x40 and
    // 0x60 are answered, unlike --drop-every, which repeats.
    QTest::newRow("drop 2 leaves only the second command from now unanswered")
        << QStringList() << QStringList{"drop 2"} << QList<int>{0x00, 0x20, 0x40, 0x60}
        << QList<int>{0x00, 0x40, 0x60} << false << 0 << "^DROP .*\\(drop\\)$";
    // --drop-every 1 would drop every reply; switching it off at run time lets both reads be
    // answered.
    QTest::newRow("drop-every 0 switches --drop-every off")
        << QStringList{QStringLiteral("--drop-every"), QStringLiteral("1")} << QStringList{"drop-every 0"}
        << QList<int>{0x00, 0x20} << QList<int>{0x00, 0x20} << false << 0 << "";
    QTest::newRow("bad-checksum on spoils the replies of a running receiver")
        << QStringList() << QStringList{"bad-checksum on"} << QList<int>{0x20} << QList<int>{0x20} << true
        << 0 << "";
    // 45 bytes is the length of a memory read reply: 7 header bytes, a 4-byte address, the 32-byte
    // block, checksum and end.
    QTest::newRow("garble on sends garbage of a reply's length in its place")
        << QStringList() << QStringList{"garble on"} << QList<int>{0x20} << QList<int>{} << false << 0
        << "^TX [0-9A-F ]+ \\| 45 byte\\(s\\) of garbage in place of memory read reply ";
    // The reply is held back by the delay and garbled when it finally goes out, because garble is
    // on by then.
    QTest::newRow("a delayed reply sent while garble is on goes out as garbage")
        << QStringList{QStringLiteral("--delay"), QStringLiteral("300")} << QStringList{"garble on"}
        << QList<int>{0x20} << QList<int>{} << false << 0 << "^TX .* of garbage in place of ";
}

void TestReceiverSim::faultOption()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, commands);
    QFETCH(QList<int>, reads);
    QFETCH(QList<int>, replies);
    QFETCH(bool, badChecksum);
    QFETCH(int, minDelayMs);
    QFETCH(QString, trace);

    START_SIM(sim, line, args);
    for (const QString& command : commands) {
        sim.command(command);
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^FAULTS "))).isEmpty());
    }
    QElapsedTimer sent;
    // The timer starts before the requests are written, so elapsed time at each reply covers the
    // whole delay.
    sent.start();
    for (const int address : reads)
        line.write(Protocol::memoryRead(kDevice, static_cast<std::uint32_t>(address)));
    for (const int address : replies) {
        const QByteArray reply = line.readFrame();
        QVERIFY2(!reply.isEmpty(), qPrintable(QStringLiteral("no reply for block %1").arg(address)));
        QVERIFY(sent.elapsed() >= minDelayMs - 20);
        QCOMPARE(checkOf(reply), badChecksum ? Frame::Check::BadChecksum : Frame::Check::Ok);
        // The first four data bytes must be the block's address; for example 0x40 gives the hex
        // text "00000040".
        QCOMPARE(dataOf(reply).left(4).toHex(), QByteArray::number(address, 16).rightJustified(8, '0'));
    }
    // Nothing more may arrive within 500 ms, which shows that dropped or garbled replies never
    // turn up as frames later.
    QVERIFY(line.readFrame(500).isEmpty());
    if (!trace.isEmpty())
        QVERIFY2(!sim.waitForLine(QRegularExpression(trace)).isEmpty(), qPrintable(sim.lines().join('\n')));
}

void TestReceiverSim::stateKeepsWhatTheDevicesHold_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    // Each entry like "KEY 3 #1" is expanded in the test to the head followed by the spaced bytes
    // of frame 1; entries without # are compared as they stand.
    QTest::addColumn<QStringList>("state"); // "KEY 3 #1": the line of frame 1 under that head

    const CodePage cp(QStringLiteral("CP1252"));
    // Wraps a service key frame for a given code and text.
    const auto key = [&cp](int code, const char* text) {
        SERVICE_TYPE_ITEM type;
        type.KeyCode = static_cast<quint8>(code);
        type.Type = QString::fromLatin1(text);
        return Protocol::serviceKey(kDevice, type, cp);
    };
    // Wraps an LED message frame for a given number and text.
    const auto led = [&cp](int number, const char* text) {
        LED_MESSAGE_ITEM message;
        message.Content = QString::fromLatin1(text);
        return Protocol::ledMessage(kDevice, static_cast<std::uint8_t>(number), &message, cp);
    };
    // A null message gives the end frame carrying the count of the set.
    const auto end = [&cp](int count) {
        return Protocol::ledMessage(kDevice, static_cast<std::uint8_t>(count), nullptr, cp);
    };
    const QByteArray clock = Protocol::clock(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 7)));

    QTest::newRow("nothing sent: no keys, no messages, the clock never set")
        << QList<QByteArray>{} << QStringList{"CLOCK never set"};
    // Code 11 was sent first but is listed after 3, and code 3 keeps its latest frame (#2,
    // "Water").
    QTest::newRow("key texts by key code, the latest text of a code kept")
        << QList<QByteArray>{key(11, "Pay"), key(3, "Tea"), key(3, "Water")}
        << QStringList{"KEY 3 #2", "KEY 11 #0", "CLOCK never set"};
    QTest::newRow("a message set takes effect at its end frame")
        << QList<QByteArray>{led(0, "A"), led(1, "B"), end(2)}
        << QStringList{"LED 0 #0", "LED 1 #1", "CLOCK never set"};
    // Messages 0 and 1 after the end frame have no end of their own, so the earlier one-message
    // set with "A" is what is shown.
    QTest::newRow("without an end frame the set before stays")
        << QList<QByteArray>{led(0, "A"), end(1), led(0, "X"), led(1, "Y")}
        << QStringList{"LED 0 #0", "CLOCK never set"};
    // Message 2 was received, but the end count of 2 keeps only numbers 0 and 1.
    QTest::newRow("the end frame keeps the messages below its count")
        << QList<QByteArray>{led(0, "A"), led(1, "B"), led(2, "C"), end(2)}
        << QStringList{"LED 0 #0", "LED 1 #1", "CLOCK never set"};
    QTest::newRow("an end frame with count 0 clears the banner")
        << QList<QByteArray>{led(0, "A"), end(1), end(0)} << QStringList{"CLOCK never set"};
    QTest::newRow("the clock as last set") << QList<QByteArray>{clock} << QStringList{"CLOCK #0"};
}

void TestReceiverSim::stateKeepsWhatTheDevicesHold()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QStringList, state);

    START_SIM(sim, line, {});
    for (const QByteArray& frame : frames) {
        line.write(frame);
        // One frame at a time, as the PC sends them.
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^RX "))).isEmpty());
    }
    QStringList expected;
    // Splits an entry such as "LED 1 #1" into its head and the index of the frame whose bytes it
    // stands for.
    static const QRegularExpression reference(QStringLiteral("^(.*) #(\\d+)$"));
    for (const QString& entry : state) {
        const QRegularExpressionMatch m = reference.match(entry);
        expected.append(m.hasMatch()
                            ? m.captured(1) + QLatin1Char(' ') + spaced(frames.at(m.captured(2).toInt()))
                            : entry);
    }
    QStringList shown = sim.state();
    for (QString& l : shown)
        l = l.section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(shown, expected);
}

void TestReceiverSim::memoryOption_data()
{
    QTest::addColumn<QStringList>("args"); // "FILE" stands for the memory file
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("firstBlock");

    // An exported image is the tag QRZTDMEM, a little-endian length (28 00 00 00 = 40), the data,
    // and one checksum byte.
    QByteArray exported("QRZTDMEM");
    exported += hex("28 00 00 00") + countingUp(0x10, 40);
    int sum = 0;
    // The checksum is the low byte of the data's sum: 0x10 through 0x37 add up to 1420, and 1420 &
    // 0xFF is 0x8C.
    for (int i = 0x10; i < 0x10 + 40; ++i)
        sum += i;
    exported.append(static_cast<char>(sum & 0xFF));

    // Block 0 is its address 00 00 00 00 followed by 0x04 through 0x1F.
    QTest::newRow("--memory-size sets the size and the image holds the pattern")
        << QStringList{QStringLiteral("--memory-size"), QStringLiteral("4096")} << QByteArray() << 4096
        << hex("00 00 00 00") + countingUp(0x04, 28);
    // Without the tag the file is taken as raw memory, so its own bytes form block 0 and the size
    // is the file's 64 bytes.
    QTest::newRow("a raw memory file is served as it is")
        << QStringList{QStringLiteral("--memory-file"), QStringLiteral("FILE")} << countingUp(0x80, 64) << 64
        << countingUp(0x80, 32);
    QTest::newRow("an exported memory file is served without its frame")
        << QStringList{QStringLiteral("--memory-file"), QStringLiteral("FILE")} << exported << 40
        << countingUp(0x10, 32);
    // The missing bytes take the pattern at their own addresses, so the data continues with 0x10
    // through 0x1F after the sixteen EE bytes.
    QTest::newRow("a memory file shorter than --memory-size is filled up with the pattern")
        << QStringList{QStringLiteral("--memory-file"), QStringLiteral("FILE"),
                       QStringLiteral("--memory-size"), QStringLiteral("64")}
        << QByteArray(16, '\xEE') << 64 << QByteArray(16, '\xEE') + countingUp(0x10, 16);
}

void TestReceiverSim::memoryOption()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, size);
    QFETCH(QByteArray, firstBlock);

    QTemporaryDir dir;
    // The file is written even when the row's content is empty; only rows whose arguments contain
    // FILE point the simulator at it.
    const QString path = dir.filePath(QStringLiteral("memory.bin"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    args.replaceInStrings(QStringLiteral("FILE"), path);

    START_SIM(sim, line, args);
    line.write(Protocol::memorySize(kDevice));
    const QByteArray sizeReply = dataOf(line.readFrame());
    // The 4 data bytes are a big-endian size, read here through their hex text.
    QCOMPARE(sizeReply.toHex().toUInt(nullptr, 16), static_cast<uint>(size));
    line.write(Protocol::memoryRead(kDevice, 0));
    QCOMPARE(spaced(dataOf(line.readFrame())), spaced(hex("00 00 00 00") + firstBlock));
}

void TestReceiverSim::pokePeekAndSave()
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.vnk"));
    {
        // A 64-byte image makes the end of memory easy to reach.
        START_SIM(sim, line, (QStringList{QStringLiteral("--memory-size"), QStringLiteral("64")}));
        // The last byte fits, the one after it is lost.
        sim.command(QStringLiteral("poke 0x3E AA BB CC"));
        QCOMPARE(sim.waitForLine(QRegularExpression(QStringLiteral("^POKE "))),
                 QStringLiteral("POKE 62 2 byte(s) set"));
        sim.command(QStringLiteral("peek 60 4"));
        QCOMPARE(sim.waitForLine(QRegularExpression(QStringLiteral("^PEEK "))),
                 QStringLiteral("PEEK 60 3C 3D AA BB"));
        // The PC reads what was poked.
        line.write(Protocol::memoryRead(kDevice, 0x20));
        QCOMPARE(spaced(dataOf(line.readFrame())),
                 spaced(hex("00 00 00 20 00 00 00 20") + countingUp(0x24, 26) + hex("AA BB")));
        sim.command(QStringLiteral("save ") + saved);
        // The SAVED line is awaited inside the block so the file is complete before the simulator
        // is stopped and the file is read.
        QCOMPARE(sim.waitForLine(QRegularExpression(QStringLiteral("^SAVED "))),
                 QStringLiteral("SAVED %1 64 byte(s)").arg(saved));
    }
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Saved in the exported form: 8 tag bytes, 4 length bytes, 64 data bytes and one checksum
    // byte.
    QCOMPARE(bytes.size(), 64 + 13);
    QCOMPARE(bytes.left(12), QByteArray("QRZTDMEM") + hex("40 00 00 00"));

    // A second run loads it.
    START_SIM(again, line, (QStringList{QStringLiteral("--memory-file"), saved}));
    again.command(QStringLiteral("peek 62 2"));
    QCOMPARE(again.waitForLine(QRegularExpression(QStringLiteral("^PEEK "))),
             QStringLiteral("PEEK 62 AA BB"));
}

void TestReceiverSim::startIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // The FILE written by the test has length 2 and data 01 02, whose sum 3 differs from its
    // checksum byte 04.
    QTest::newRow("an exported memory file with a bad checksum")
        << QStringList{QStringLiteral("--memory-file"), QStringLiteral("FILE")} << 1 << "bad checksum";
    QTest::newRow("a code page iconv does not know")
        << QStringList{QStringLiteral("--codepage"), QStringLiteral("NO-SUCH-CODEPAGE")} << 1
        << "unknown code page";
    QTest::newRow("a device that does not exist")
        << QStringList{QStringLiteral("--device"), QStringLiteral("/nonexistent/tty")} << 1
        << "/nonexistent/tty";
    QTest::newRow("a time that is no time of day")
        << QStringList{QStringLiteral("--time"), QStringLiteral("24:00:00")} << 2 << "--time";
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--loud")} << 2 << "loud";
    QTest::newRow("a scenario that is neither built in nor a file")
        << QStringList{QStringLiteral("--scenario"), QStringLiteral("DIR/none")} << 1
        << "not a scenario that comes with the simulator";
    QTest::newRow("a scenario file with a fault")
        << QStringList{QStringLiteral("--scenario"), QStringLiteral("DIR/bad.scenario")} << 1
        << "bad.scenario: line 2: keys";
    // In these rows, option errors exit with 2 and failures on files, devices or code pages exit
    // with 1.
    QTest::newRow("a scenario that unplugs the receiver, without a link")
        << QStringList{QStringLiteral("--scenario"), QStringLiteral("faults")} << 2 << "--link";
    QTest::newRow("a seed without a scenario")
        << QStringList{QStringLiteral("--seed"), QStringLiteral("3")} << 2 << "--scenario";
    QTest::newRow("buttons without a scenario")
        << QStringList{QStringLiteral("--buttons"), QStringLiteral("1-4")} << 2 << "--scenario";
    QTest::newRow("a button range backwards")
        << QStringList{QStringLiteral("--scenario"), QStringLiteral("rush"), QStringLiteral("--buttons"),
                       QStringLiteral("1,9-2")}
        << 2 << "--buttons \"9-2\"";
    // DIR/plain is an ordinary file the test writes, not a symbolic link.
    QTest::newRow("a link over a file that is no link")
        << QStringList{QStringLiteral("--link"), QStringLiteral("DIR/plain")} << 1
        << "is not a symbolic link";
}

void TestReceiverSim::startIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memory.vnk"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // Tag, length 2, data 01 02, and the checksum byte 04 that the bad checksum row relies on.
    out.write(QByteArray("QRZTDMEM") + hex("02 00 00 00 01 02 04"));
    out.close();
    args.replaceInStrings(QStringLiteral("FILE"), path);
    args.replaceInStrings(QStringLiteral("DIR"), dir.path());
    // Writes the two files that the DIR rows name.
    for (const auto& [name, text] :
         {std::pair{"bad.scenario", "buttons 1\nkeys 3 10\n"}, std::pair{"plain", "x"}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // QProcess is used directly because ReceiverSim::start would fail here, and the exit code and
    // error text must be checked.
    QProcess sim;
    sim.start(kSim, args);
    // Closing input makes sure that a simulator that did start does not wait on it.
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), exitCode);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    // A refused start must not print the PORT line that a running simulator prints first.
    QVERIFY(!sim.readAllStandardOutput().contains("PORT"));
}

void TestReceiverSim::endsCleanly_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("how"); // quit, eof, SIGTERM or SIGINT
    QTest::addColumn<bool>("ends");

    QTest::newRow("quit ends it") << QStringList() << "quit" << true;
    QTest::newRow("the end of input ends it with --exit-on-eof")
        << QStringList{QStringLiteral("--exit-on-eof")} << "eof" << true;
    QTest::newRow("the end of input alone keeps it running") << QStringList() << "eof" << false;
    QTest::newRow("SIGTERM ends it") << QStringList() << "SIGTERM" << true;
    QTest::newRow("SIGINT ends it") << QStringList() << "SIGINT" << true;
}

void TestReceiverSim::endsCleanly()
{
    QFETCH(QStringList, args);
    QFETCH(QString, how);
    QFETCH(bool, ends);

    QProcess sim;
    sim.start(kSim, args);
    // The first output line announces the pseudo-terminal, which shows the simulator is up before
    // it is told to end.
    QVERIFY(sim.waitForReadyRead(5000));
    QVERIFY(sim.readLine().startsWith("PORT /dev/"));
    if (how == QLatin1String("quit"))
        sim.write("sleep 50\nquit\n");
    else if (how == QLatin1String("eof"))
        sim.closeWriteChannel();
    else
        ::kill(static_cast<pid_t>(sim.processId()), how == QLatin1String("SIGTERM") ? SIGTERM : SIGINT);

    // Rows that should end get 3 s; a row that should keep running gets 500 ms to show that it did
    // not end.
    const bool ended = sim.waitForFinished(ends ? 3000 : 500);
    if (!ended) {
        // A simulator still running is ended with SIGTERM, and the checks below still expect a
        // normal exit with code 0.
        sim.terminate();
        sim.waitForFinished(3000);
    }
    QCOMPARE(ended, ends);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

void TestReceiverSim::deviceOptionServesThatLine()
{
    // A pseudo-terminal made by the test stands for a serial device; the
    // test talks on its master side.
    PeerLine master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // PeerLine adopts the master descriptor, so it is closed when the test ends.
    QVERIFY(master.isOpen());
    char name[128];
    // grantpt and unlockpt make the slave side usable, and ptsname_r gives the path handed to
    // --device.
    QVERIFY(grantpt(master.fd()) == 0 && unlockpt(master.fd()) == 0 &&
            ptsname_r(master.fd(), name, sizeof name) == 0);

    ReceiverSim sim(kSim);
    QVERIFY2(sim.start({QStringLiteral("--device"), QString::fromLatin1(name)}), qPrintable(sim.error()));
    // With --device, the line the simulator reports is the given device rather than a
    // pseudo-terminal of its own.
    QCOMPARE(sim.peerPath(), QString::fromLatin1(name));
    master.write(Protocol::memorySize(kDevice));
    QCOMPARE(spaced(dataOf(master.readFrame())), spaced(hex("00 01 00 00")));
}

void TestReceiverSim::linkFollowsTheLineThroughAnUnplug()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("receiver"));
    ReceiverSim sim(kSim);
    QVERIFY2(sim.start({QStringLiteral("--link"), link}), qPrintable(sim.error()));
    // The link must point at the simulator's current pseudo-terminal.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.peerPath());

    // Pulled out: the line and its link are gone, and what is sent meanwhile is lost.
    sim.command(QStringLiteral("unplug 500"));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^UNPLUG for 500 ms$"))).isEmpty());
    // While unplugged, the link is removed.
    QVERIFY(!QFileInfo(link).isSymLink());
    sim.command(QStringLiteral("press 5 3"));
    // A call made while unplugged is logged as LOST and never reaches any line.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^LOST .*unplugged"))).isEmpty());

    // Back: the link names the new line, which carries calls again.
    const QString replug = sim.waitForLine(QRegularExpression(QStringLiteral("^REPLUG ")));
    QVERIFY(!replug.isEmpty());
    // The REPLUG line is "REPLUG " followed by the new path, which the link must now name.
    QCOMPARE(QFileInfo(link).symLinkTarget(), replug.mid(7));
    PeerLine line(link);
    QVERIFY(line.isOpen());
    sim.command(QStringLiteral("press 5 3"));
    // Data bytes 00 05 03 are button 5 and key 3.
    QCOMPARE(dataOf(line.readFrame()).left(3), hex("00 05 03"));
    QCOMPARE(sim.stop(), 0);
    // A clean stop exits with 0 and removes the link.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestReceiverSim::scenarioIsPlayedAndLogged()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("short.scenario"));
    const QString log = dir.filePath(QStringLiteral("scenario.log"));
    QFile scenario(file);
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    // The file asks for buttons 1 to 3, which --buttons overrides below.
    scenario.write("buttons 1-3\nkeys 3\nstart 0\nrate 300 300\nanswer 1 1\nduration 1\n");
    scenario.close();
    // --buttons takes the place of the file's buttons.
    START_SIM(sim, line,
              (QStringList{QStringLiteral("--scenario"), file, QStringLiteral("--seed"), QStringLiteral("5"),
                           QStringLiteral("--scenario-log"), log, QStringLiteral("--buttons"),
                           QStringLiteral("7,9-10")}));

    // The PC acknowledges every call until the scenario is done.
    QStringList sent;
    QElapsedTimer waited;
    waited.start();
    const QRegularExpression done(QStringLiteral("^SCENARIO done "));
    QString summary;
    // Reads frames for at most 15 s, until the simulator reports that the scenario is done,
    // acknowledging each call as it arrives.
    while (waited.elapsed() < 15000 && (summary = sim.waitForLine(done, 1)).isEmpty()) {
        const QByteArray call = line.readFrame(100);
        if (call.isEmpty())
            continue;
        const QByteArray data = dataOf(call);
        // Records data bytes 1 and 2, the low byte of the button and the key; the buttons used
        // here are all below 256.
        sent << QStringLiteral("%1 %2").arg(quint8(data.at(1))).arg(quint8(data.at(2)));
        line.write(ackOf(call));
    }
    QVERIFY2(!summary.isEmpty(), qPrintable(sim.lines().join('\n')));
    // Each recorded button must come from --buttons 7,9-10 rather than from the file's 1-3.
    QVERIFY(sent.size() >= 4);
    for (const QString& call : std::as_const(sent))
        QVERIFY2(QStringList({"7", "9", "10"}).contains(call.section(' ', 0, 0)), qPrintable(call));
    // Since every call was acknowledged, the summary must count all of them as acknowledged and
    // none as unacknowledged.
    QVERIFY2(summary.contains(QStringLiteral("acknowledged=%1 unacknowledged=0").arg(sent.size())),
             qPrintable(summary));

    // The log holds what went out, in its order, and each acknowledgement.
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts);
    // The first log line names the scenario file and the seed.
    QCOMPARE(lines.first(), QStringLiteral("# scenario %1 seed=5").arg(file));
    QStringList logged;
    int acks = 0;
    for (const QString& entry : lines) {
        const QStringList words = entry.split(' ');
        // The second word of each log line names its kind; a cancel is recorded as key 10, which
        // is the key a cancel frame carries.
        if (words.value(1) == QLatin1String("press"))
            logged << words[2] + QLatin1Char(' ') + words[3];
        else if (words.value(1) == QLatin1String("cancel"))
            logged << words[2] + QStringLiteral(" 10");
        // The bool adds 1 for each ack line.
        acks += words.value(1) == QLatin1String("ack");
    }
    // The log must list the same calls in the same order as they arrived on the line, with one ack
    // for each.
    QCOMPARE(logged, sent);
    QCOMPARE(acks, sent.size());
    QVERIFY(lines.last().contains(QStringLiteral(" done presses=")));
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT test
// class is defined in this file.
QTEST_GUILESS_MAIN(TestReceiverSim)
#include "tst_receiversim.moc"
