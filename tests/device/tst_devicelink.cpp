/*
 * Tests for DeviceLink: each test maps a COM port number to a device path through
 * InstallSettings::serialPortOverrides, usually a ReceiverSim pseudo-terminal, then opens the link
 * and watches what it reports. The checks cover status text, statusChanged counts, the retrying
 * flag, call events with their acknowledgements, replies, and the tick signal that keeps coming
 * with or without a device. init and cleanup bracket every test function and data row, so m_debug
 * holds only the current test's debug lines, and several tests compare it exactly. Timing matters
 * throughout: QTRY waits and fixed qWait spans are sized to the link's retry and tick periods.
 */
#include "CommandExchange.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "InstallSettings.h"
#include "Protocol.h"
#include "ReceiverSim.h"
#include "TestClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <climits>
#include <memory>

namespace {

// One emission of DeviceLink::reply, kept so a test can inspect its code, value and data after the
// event loop has delivered it.
struct Reply
{
    int code = 0;
    quint32 value = 0;
    QByteArray data;
};

// What the receiver's memory holds until written: each 32-byte block starts
// with its address, big-endian, and every other byte is the low byte of its
// own address. A read reply repeats the block address in front.
QByteArray readReplyData(quint32 block)
{
    QByteArray data;
    // The block address goes in twice: the first copy is the address the reply repeats in front,
    // the second is the block's own first four bytes.
    for (int copy = 0; copy < 2; ++copy) {
        data.append(static_cast<char>(block >> 24));
        data.append(static_cast<char>(block >> 16));
        data.append(static_cast<char>(block >> 8));
        data.append(static_cast<char>(block));
    }
    // The remaining 28 bytes are low address bytes, so block 0x40 yields 00 00 00 40 00 00 00 40
    // then 44 through 5F, 36 bytes in all.
    for (quint32 a = block + 4; a < block + 32; ++a)
        data.append(static_cast<char>(a & 0xFF));
    return data;
}

// The descriptors of this process whose target reads `target` (a terminal
// whose device node is gone reads "/dev/pts/7 (deleted)"), as "fd -> target".
QStringList descriptorsOn(const QString& target)
{
    QStringList found;
    // Only descriptors 0 to 1023 are looked at.
    for (int fd = 0; fd < 1024; ++fd) {
        char path[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        // readlink returns -1 for a descriptor that is not open, so those are skipped by n > 0; it
        // writes no terminating NUL, which is why the comparison takes exactly n bytes.
        const ssize_t n = ::readlink(link.constData(), path, sizeof path);
        if (n > 0 && QString::fromLocal8Bit(path, n) == target)
            found << QStringLiteral("%1 -> %2").arg(fd).arg(target);
    }
    return found;
}

// Matches the simulator's log line for an acknowledgement it received from device 1; the space
// after each number keeps button=1 from matching button=12 and key=1 from matching key=10.
QRegularExpression acknowledgementOf(int button, int key)
{
    return QRegularExpression(
        QStringLiteral("^RX .*\\| acknowledgement of call device=1 button=%1 key=%2 ").arg(button).arg(key));
}

} // namespace

class TestDeviceLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statusText_data();
    void statusText();
    void changeComPortMovesTheLink();
    void callArrivesAsCallEvent();
    void repliesReachTheirReceiverWhileItExists();
    void commandExchangeOverTheLink();
    void deviceThatDisappears();
    void replugComesBackByItself();
    void portThatFailsAtStartComesUpWhenItsDeviceAppears();
    void pathThatIsNoSerialDeviceIsNamedOnce_data();
    void pathThatIsNoSerialDeviceIsNamedOnce();
    void strayHeaderCostsNoCall_data();
    void strayHeaderCostsNoCall();
    void ticksGoOnThroughALongBurst();

private:
    // Every debug line of the current test in arrival order; because some tests compare it whole,
    // any extra line the link traces makes them fail.
    QStringList m_debug;
};

// Runs before each test function and each data row, so lines from one row never leak into the
// next.
void TestDeviceLink::init()
{
    m_debug.clear();
    setDebugSink([this](const QString& line) { m_debug << line; });
}

// Undoes init's sink after each test function and data row.
void TestDeviceLink::cleanup()
{
    setDebugSink(nullptr);
}

// Each row gives a port number and its mapping, an optional failure format from the window, the
// expected status text, a debug line that must appear, and whether the link keeps retrying; only a
// mapping to a missing path retries, while an unmapped port or -1 gives up at once.
void TestDeviceLink::statusText_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device"); // "sim" for the simulator, empty for no mapping
    QTest::addColumn<QString>("failureFormat");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("debug");
    QTest::addColumn<bool>("retrying");

    QTest::newRow("a port mapped to the receiver works") << 3 << "sim"
                                                         << ""
                                                         << "COM3 9600bps,8,1"
                                                         << "" << false;
    QTest::newRow("a port mapped to a device that is not there fails")
        << 3 << "/dev/ttyUSB-missing"
        << ""
        << "COM3 open failure"
        << "/dev/ttyUSB-missing: No such file or directory" << true;
    // Nothing maps port 64, so the failure is reported as an unmapped port and no retry is
    // scheduled.
    QTest::newRow("a port number no device belongs to fails") << 64 << ""
                                                              << ""
                                                              << "COM64 open failure"
                                                              << "COM64 is mapped to no device" << false;
    QTest::newRow("no port chosen fails") << -1 << ""
                                          << ""
                                          << "COM-1 open failure"
                                          << "COM-1 is mapped to no device" << false;
    // %d in the window's text takes the port number: "COM%d lässt sich nicht öffnen" with port 5
    // becomes "COM5 lässt sich nicht öffnen".
    QTest::newRow("the window's translated failure text gets the port number")
        << 5 << "/dev/ttyUSB-missing" << QStringLiteral("COM%d lässt sich nicht öffnen")
        << QStringLiteral("COM5 lässt sich nicht öffnen") << "/dev/ttyUSB-missing: No such file or directory"
        << true;
    // "Port %d: 100%% failure" with port 64 becomes "Port 64: 100% failure", as in printf.
    QTest::newRow("a doubled percent sign in the failure text is one")
        << 64 << ""
        << "Port %d: 100%% failure"
        << "Port 64: 100% failure"
        << "COM64 is mapped to no device" << false;
    // The failure format is used only on failure; a working link still shows the port and its line
    // settings.
    QTest::newRow("a working link shows no failure text, translated or not") << 2 << "sim"
                                                                             << "Port %d failed"
                                                                             << "COM2 9600bps,8,1"
                                                                             << "" << false;
}

void TestDeviceLink::statusText()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(QString, failureFormat);
    QFETCH(QString, status);
    QFETCH(QString, debug);
    QFETCH(bool, retrying);
    ReceiverSim sim;
    InstallSettings settings;
    if (device == QLatin1String("sim")) {
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        settings.serialPortOverrides[port] = sim.peerPath();
    } else if (!device.isEmpty()) {
        settings.serialPortOverrides[port] = device;
    }
    DeviceLink link(settings, QStringLiteral("CP1252"));
    if (!failureFormat.isEmpty())
        link.setFailureFormat(failureFormat);
    QSignalSpy changed(&link, &DeviceLink::statusChanged);

    // open returns true only when the mapped path is the simulator's terminal.
    QCOMPARE(link.open(port), device == QLatin1String("sim"));
    QCOMPARE(link.isWorking(), device == QLatin1String("sim"));
    QCOMPARE(link.comPort(), port);
    QCOMPARE(link.statusText(), status);
    // Exactly one statusChanged per open, whether it worked or failed.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(link.isRetrying(), retrying);
    if (!debug.isEmpty())
        QVERIFY2(m_debug.contains(debug), qPrintable(m_debug.join('\n')));

    // close emits a second statusChanged, stops any retrying, and drops the line settings from the
    // status text.
    link.close();
    QVERIFY(!link.isWorking());
    QVERIFY(!link.isRetrying());
    QCOMPARE(changed.count(), 2);
    QVERIFY(!link.statusText().contains(QLatin1String("9600bps")));
}

void TestDeviceLink::changeComPortMovesTheLink()
{
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[3] = QStringLiteral("/dev/ttyUSB-missing");
    DeviceLink link(settings, QStringLiteral("CP1252"));
    QVERIFY(!link.open(3));
    QCOMPARE(link.statusText(), QStringLiteral("COM3 open failure"));
    QVERIFY(link.isRetrying());

    // A mapping made after the link was created counts from the next open.
    settings.serialPortOverrides[4] = sim.peerPath();
    QSignalSpy changed(&link, &DeviceLink::statusChanged);
    // changeComPort closes port 3, stops its retries and opens port 4 with the mapping added after
    // construction.
    QVERIFY(link.changeComPort(4));
    QCOMPARE(link.statusText(), QStringLiteral("COM4 9600bps,8,1"));
    QCOMPARE(link.comPort(), 4);
    QVERIFY(!link.isRetrying());
    QVERIFY(changed.count() >= 1);
    // SendClock returns the number of bytes written, 16 for a clock frame.
    QVERIFY(link.communication().SendClock() == 16);
    // The simulator logs every frame it receives with an RX prefix; this proves the clock frame
    // went out on the new port.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^RX .*\\| clock "))).isEmpty());

    // Moving away releases the port for others.
    QCOMPARE(CSerial::probe(sim.peerPath()), 5);
    // Before the move probe gives 5, the answer for a port another open holds; after moving back
    // to the failing port 3 it gives 0, and SendClock returns -1 because no port is open.
    QVERIFY(!link.changeComPort(3));
    QCOMPARE(link.statusText(), QStringLiteral("COM3 open failure"));
    QVERIFY(link.isRetrying());
    QCOMPARE(CSerial::probe(sim.peerPath()), 0);
    QCOMPARE(link.communication().SendClock(), -1);
}

void TestDeviceLink::callArrivesAsCallEvent()
{
    ReceiverSim sim;
    // The simulator stamps its call frames 23:59:59, so the call's time is 23*3600 + 59*60 + 59 =
    // 86399 seconds.
    QVERIFY2(sim.start({QStringLiteral("--time"), QStringLiteral("23:59:59")}), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[1] = sim.peerPath();
    const TestClock clock(QDateTime(QDate(2019, 3, 1), QTime(23, 59, 59)));
    DeviceLink link(settings, QStringLiteral("CP1252"), clock);
    QList<CALL_EVENT> calls;
    connect(&link, &DeviceLink::callEvent, this, [&calls](const CALL_EVENT& e) { calls << e; });
    QSignalSpy ticks(&link, &DeviceLink::tick);
    QVERIFY(link.open(1));

    sim.command(QStringLiteral("press 12 3 Tisch"));
    // Cancelling button 12 arrives as a second call from the same address with key 10.
    sim.command(QStringLiteral("cancel 12"));
    QTRY_COMPARE(calls.size(), 2);
    QCOMPARE(calls[0].Addr, quint16(12));
    QCOMPARE(calls[0].KeyCode, quint8(3));
    QCOMPARE(calls[0].Time, quint32(86399));
    // The date comes from the link's clock, 2019-03-01, giving 20190301; the frame itself carries
    // only the time.
    QCOMPARE(calls[0].Date, 20190301);
    QCOMPARE(calls[0].Text, QStringLiteral("Tisch"));
    QCOMPARE(calls[1].Addr, quint16(12));
    QCOMPARE(calls[1].KeyCode, quint8(10));
    QVERIFY(
        !sim.waitForLine(QRegularExpression(QStringLiteral("^RX .*acknowledgement of .* button=12 key=3 ")))
             .isEmpty());
    QVERIFY(
        !sim.waitForLine(QRegularExpression(QStringLiteral("^RX .*acknowledgement of .* button=12 key=10 ")))
             .isEmpty());
    // Ticks come without any frame, so waiting up to 2.5 s is enough to see the first.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > 0, 2500);
}

void TestDeviceLink::repliesReachTheirReceiverWhileItExists()
{
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[1] = sim.peerPath();
    DeviceLink link(settings, QStringLiteral("CP1252"));
    QVERIFY(link.open(1));
    QList<CALL_EVENT> calls;
    connect(&link, &DeviceLink::callEvent, this, [&calls](const CALL_EVENT& e) { calls << e; });

    QList<Reply> replies;
    // The reply connection uses this object as its context, so destroying it cuts the connection
    // the way closing a window would.
    auto uploadWindow = std::make_unique<QObject>();
    connect(&link, &DeviceLink::reply, uploadWindow.get(),
            [&replies](int code, quint32 value, const QByteArray& data) {
                replies << Reply{code, value, data};
            });
    QVERIFY(link.communication().SendRegister(1, nullptr) > 0);
    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(replies[0].code, int(Protocol::RegistrationReply));
    QVERIFY(replies[0].data.isEmpty());

    QVERIFY(link.communication().SendMemorySize(1) > 0);
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(replies[1].code, int(Protocol::MemorySizeReplyCode));
    // The memory size travels in the reply's value field, with 65536 as the simulator's answer.
    QCOMPARE(replies[1].value, 65536u);

    QVERIFY(link.communication().SendMemoryRead(1, 0x40) > 0);
    QTRY_COMPARE(replies.size(), 3);
    QCOMPARE(replies[2].code, int(Protocol::MemoryReadData));
    QCOMPARE(replies[2].data, readReplyData(0x40));

    // The window closes: its replies go nowhere, the synchronous ones too,
    // and the link carries on.
    uploadWindow.reset();
    // These requests still go out and the simulator still answers them, but no handler is left to
    // receive the replies.
    QVERIFY(link.communication().SendRegister(1, nullptr) > 0);
    QVERIFY(link.communication().SendMemoryRead(1, 0x20) > 0);
    const QRegularExpression registered(QStringLiteral("^TX .*\\| register reply "));
    QVERIFY(!sim.waitForLine(registered).isEmpty()); // the reply taken above
    QVERIFY(!sim.waitForLine(registered).isEmpty());
    QVERIFY(!sim.waitForLine(
                    QRegularExpression(QStringLiteral("^TX .*\\| memory read reply .*address=0x00000020")))
                 .isEmpty());
    sim.command(QStringLiteral("press 7 11"));
    QTRY_COMPARE(calls.size(), 1);
    // The call after the destroyed window still arrives, while the reply list stays at three.
    QCOMPARE(replies.size(), 3);
    QVERIFY(link.isWorking());
}

void TestDeviceLink::commandExchangeOverTheLink()
{
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[1] = sim.peerPath();
    TestClock clock;
    DeviceLink link(settings, QStringLiteral("CP1252"), clock);
    QVERIFY(link.open(1));

    // CommandExchange writes through the link and learns of replies only through handleReply,
    // which the connect below feeds.
    CommandExchange exchange(link, clock);
    connect(&link, &DeviceLink::reply, this, [&exchange](int code, quint32 value, const QByteArray& data) {
        exchange.handleReply(code, value, data);
    });
    // The exchange is told which reply code and block address to wait for, so a reply for another
    // block would not complete it.
    QVERIFY(exchange.send(Protocol::memoryRead(1, 0x20), Protocol::MemoryReadData,
                          CommandExchange::blockAddress(0x20)));
    // State becomes Replied only once the matching reply has gone through handleReply.
    QTRY_COMPARE(exchange.state(), CommandExchange::State::Replied);
    QCOMPARE(exchange.replyData(), readReplyData(0x20));

    // The port goes: the next write fails at once.
    link.close();
    // With the port closed, send fails at once instead of waiting for a reply that cannot come.
    QVERIFY(!exchange.send(Protocol::memoryRead(1, 0x40), Protocol::MemoryReadData,
                           CommandExchange::blockAddress(0x40)));
    QCOMPARE(exchange.messageId(), 119);
}

void TestDeviceLink::deviceThatDisappears()
{
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[2] = sim.peerPath();
    DeviceLink link(settings, QStringLiteral("CP1252"));
    link.setFailureFormat(QStringLiteral("COM%d weg"));
    QVERIFY(link.open(2));
    QSignalSpy changed(&link, &DeviceLink::statusChanged);
    QSignalSpy ticks(&link, &DeviceLink::tick);

    QCOMPARE(sim.stop(), 0); // the pseudo-terminal goes with it
    // Losing the terminal emits exactly one statusChanged.
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(!link.isWorking());
    // The window's failure format is applied to a lost link too: "COM%d weg" with port 2 gives
    // "COM2 weg".
    QCOMPARE(link.statusText(), QStringLiteral("COM2 weg"));
    // sendFrame returns false while no device is there.
    QVERIFY(!link.sendFrame(Protocol::memorySize(1)));
    // Escalation's tick goes on without the device.
    const int before = ticks.count();
    // The tick keeps its period after the loss, so one arrives within 2.5 s.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > before, 2500);
}

void TestDeviceLink::replugComesBackByItself()
{
    // The adapter is known by a /dev/serial/by-id link; pulled out and
    // plugged in again, it comes back under another number.
    QTemporaryDir dir;
    // A temporary path stands for the adapter's by-id name; it is a symlink the test points at
    // whichever terminal is current.
    const QString byId = dir.filePath(QStringLiteral("usb-Receiver_0001-if00-port0"));
    auto first = std::make_unique<ReceiverSim>();
    QVERIFY2(first->start(), qPrintable(first->error()));
    const QString firstTerminal = first->peerPath();
    QVERIFY(QFile::link(firstTerminal, byId));
    InstallSettings settings;
    settings.serialPortOverrides[3] = byId;
    DeviceLink link(settings, QStringLiteral("CP1252"));
    QList<CALL_EVENT> calls;
    connect(&link, &DeviceLink::callEvent, this, [&calls](const CALL_EVENT& e) { calls << e; });
    QVERIFY(link.open(3));
    QVERIFY(!link.isRetrying());

    // Pulled out: the terminal goes, and its by-id link with it.
    QCOMPARE(first->stop(), 0);
    // Removing the symlink is the unplugging as the link sees it: the path it retries no longer
    // resolves.
    QVERIFY(QFile::remove(byId));
    QTRY_VERIFY(link.isRetrying());
    QVERIFY(!link.isWorking());
    QCOMPARE(link.statusText(), QStringLiteral("COM3 open failure"));
    // The link must have closed its descriptor on the old terminal, whether the kernel shows its
    // node as deleted or not.
    QCOMPARE(descriptorsOn(firstTerminal + QStringLiteral(" (deleted)")), QStringList());
    QCOMPARE(descriptorsOn(firstTerminal), QStringList());

    // While it is out, the tries fail without a line each, and the ticks
    // that escalate open calls go on.
    const qsizetype linesWhenLost = m_debug.size();
    QSignalSpy ticks(&link, &DeviceLink::tick);
    QTest::qWait(4500);
    QCOMPARE(m_debug.mid(linesWhenLost), QStringList());
    // 4.5 s of waiting should bring at least three ticks at about one per second.
    QVERIFY2(ticks.count() >= 3, qPrintable(QString::number(ticks.count())));
    QVERIFY(link.isRetrying());

    // Plugged in again.
    ReceiverSim second;
    QVERIFY2(second.start(), qPrintable(second.error()));
    QVERIFY(QFile::link(second.peerPath(), byId));
    QSignalSpy changed(&link, &DeviceLink::statusChanged);
    // The next retry through the by-id path reaches the new terminal; 4 s allows for the retry
    // period.
    QTRY_VERIFY_WITH_TIMEOUT(link.isWorking(), 4000);
    QCOMPARE(link.statusText(), QStringLiteral("COM3 9600bps,8,1"));
    QVERIFY(!link.isRetrying());
    QCOMPARE(changed.count(), 1);
    // The reconnect traces exactly one line, and it names the new terminal the by-id symlink now
    // points to.
    QCOMPARE(m_debug.mid(linesWhenLost).size(), 1);
    QVERIFY2(m_debug.constLast().contains(second.peerPath()), qPrintable(m_debug.constLast()));

    second.command(QStringLiteral("press 12 3"));
    QTRY_COMPARE(calls.size(), 1);
    QCOMPARE(calls[0].Addr, quint16(12));
    QVERIFY(!second.waitForLine(acknowledgementOf(12, 3)).isEmpty());
    QCOMPARE(descriptorsOn(firstTerminal + QStringLiteral(" (deleted)")), QStringList());
}

void TestDeviceLink::portThatFailsAtStartComesUpWhenItsDeviceAppears()
{
    QTemporaryDir dir;
    // Nothing exists at this path yet, so the first open fails and the link starts retrying it.
    const QString byId = dir.filePath(QStringLiteral("usb-Receiver_0001-if00-port0"));
    InstallSettings settings;
    settings.serialPortOverrides[2] = byId;
    DeviceLink link(settings, QStringLiteral("CP1252"));
    QList<CALL_EVENT> calls;
    connect(&link, &DeviceLink::callEvent, this, [&calls](const CALL_EVENT& e) { calls << e; });
    QSignalSpy ticks(&link, &DeviceLink::tick);
    QVERIFY(!link.open(2));
    QVERIFY(link.isRetrying());
    QCOMPARE(link.statusText(), QStringLiteral("COM2 open failure"));
    // Escalation does not wait for the device.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > 0, 2500);

    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    // Creating the symlink is the device appearing; a later retry opens it without another call to
    // open.
    QVERIFY(QFile::link(sim.peerPath(), byId));
    QTRY_VERIFY_WITH_TIMEOUT(link.isWorking(), 4000);
    QCOMPARE(link.statusText(), QStringLiteral("COM2 9600bps,8,1"));
    QVERIFY(!link.isRetrying());
    sim.command(QStringLiteral("press 5 1"));
    QTRY_COMPARE(calls.size(), 1);
    QVERIFY(!sim.waitForLine(acknowledgementOf(5, 1)).isEmpty());
}

void TestDeviceLink::pathThatIsNoSerialDeviceIsNamedOnce_data()
{
    QTest::addColumn<QString>("device"); // "file" for a regular file

    QTest::newRow("a regular file") << "file";
    QTest::newRow("the null device") << "/dev/null";
}

void TestDeviceLink::pathThatIsNoSerialDeviceIsNamedOnce()
{
    QFETCH(QString, device);
    QTemporaryDir dir;
    if (device == QLatin1String("file")) {
        // A regular file named like a USB serial port; opening it succeeds as a file but it is no
        // terminal.
        device = dir.filePath(QStringLiteral("ttyUSB0"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a line\n");
    }
    InstallSettings settings;
    settings.serialPortOverrides[2] = device;
    DeviceLink link(settings, QStringLiteral("CP1252"));

    QVERIFY(!link.open(2));
    QCOMPARE(link.statusText(), QStringLiteral("COM2 open failure"));
    QVERIFY(link.isRetrying());
    // Two tries later it is still down, and was named once.
    QTest::qWait(4500);
    QVERIFY(!link.isWorking());
    QVERIFY(link.isRetrying());
    // Over 4.5 s of retries the same complaint is traced exactly once, and nothing else appears.
    QCOMPARE(m_debug, QStringList{device + QStringLiteral(": not a serial device")});
}

void TestDeviceLink::strayHeaderCostsNoCall_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("calls"); // of buttons 1, 2, ...

    // A stray header announcing 255 bytes of data.
    const QString stray = QStringLiteral("raw AA C1 01 03 01 81 FF");
    // The stray header followed at once by presses for buttons 1 to 12, with no pause.
    QStringList twelve{stray};
    for (int button = 1; button <= 12; ++button)
        twelve << QStringLiteral("press %1 1").arg(button);

    // The 150 ms sleep exceeds the 100 ms of quiet after which the parser gives an incomplete
    // frame up, so the calls come after the stray header is dropped.
    QTest::newRow("three calls 150 ms after the stray header, when the line has been quiet")
        << QStringList{stray, "sleep 150", "press 1 1", "press 2 1", "press 3 1"} << 3;
    // No quiet gap here: the calls sit inside the data length the stray header announced, and all
    // twelve must still be found.
    QTest::newRow("twelve calls right behind the stray header, within the span it announced") << twelve << 12;
}

void TestDeviceLink::strayHeaderCostsNoCall()
{
    QFETCH(QStringList, commands);
    QFETCH(int, calls);

    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[1] = sim.peerPath();
    DeviceLink link(settings, QStringLiteral("CP1252"));
    QList<int> buttons;
    connect(&link, &DeviceLink::callEvent, this, [&buttons](const CALL_EVENT& e) { buttons << e.Addr; });
    QVERIFY(link.open(1));

    // All commands go to the simulator in one piece, so the presses follow the stray header as
    // closely as it can send them.
    sim.command(commands.join(QLatin1Char('\n'))); // read by the simulator at once
    QList<int> expected;
    for (int button = 1; button <= calls; ++button)
        expected << button;
    // The calls must arrive in button order with none lost or duplicated.
    QTRY_COMPARE(buttons, expected);
    for (int button = 1; button <= calls; ++button)
        QVERIFY2(!sim.waitForLine(acknowledgementOf(button, 1)).isEmpty(),
                 qPrintable(sim.lines().join('\n')));
    // The drop is traced with the dropped bytes, which must be the stray header alone.
    QVERIFY2(
        !m_debug.filter(QRegularExpression(QStringLiteral("^Frame dropped \\(.*: AA C1 01 03 01 81 FF$")))
             .isEmpty(),
        qPrintable(m_debug.join('\n')));
}

void TestDeviceLink::ticksGoOnThroughALongBurst()
{
    // A window that needs 10 ms for each call, as one writing each to a
    // slow disk, and 300 calls in a row: for about 3 s the parser always
    // has the next whole frame waiting. The ticks that escalate the calls
    // already open keep coming meanwhile.
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    InstallSettings settings;
    settings.serialPortOverrides[1] = sim.peerPath();
    DeviceLink link(settings, QStringLiteral("CP1252"));
    // One letter per event in the order the window's thread handled them.
    QString order; // c for a call, t for a tick
    connect(&link, &DeviceLink::callEvent, this, [&order](const CALL_EVENT&) {
        order += QLatin1Char('c');
        // The sleep blocks the thread that delivers calls, so frames pile up behind each one.
        QThread::msleep(10);
    });
    connect(&link, &DeviceLink::tick, this, [&order] { order += QLatin1Char('t'); });
    QVERIFY(link.open(1));

    QStringList presses;
    for (int i = 1; i <= 300; ++i)
        presses << QStringLiteral("press %1 1").arg(i);
    sim.command(presses.join(QLatin1Char('\n')));
    // 300 calls at 10 ms each take about 3 s; 20 s leaves room for slow machines.
    QTRY_COMPARE_WITH_TIMEOUT(order.count(QLatin1Char('c')), 300, 20000);
    const qsizetype first = order.indexOf(QLatin1Char('c'));
    // The span from the first handled call to the last, so ticks outside the burst do not count.
    const QString during = order.mid(first, order.lastIndexOf(QLatin1Char('c')) - first);
    // At least two ticks must fall between calls, showing ticks are not held back while the parser
    // always has a frame waiting.
    QVERIFY2(during.count(QLatin1Char('t')) >= 2, qPrintable(order));
}

QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_devicelink.moc"
