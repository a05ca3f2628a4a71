/*
 * Tests the LED and watch memory pages, which share one DeviceMemory image. The tests cover
 * importing and exporting image files, reading and writing a simulated receiver over a DeviceLink,
 * refusing out-of-range values and showing progress. init builds a fresh temporary database,
 * DataContext, test clock, link and memory for each test function, and cleanup tears them down in
 * reverse. Tests that talk to a receiver start a ReceiverSim, route serial port 1 to it with
 * startLink and check its memory through peek. Message box answers and file names are queued
 * beforehand through CMsgDlg and Choosers, so no modal prompt waits for input.
 */
#include "Choosers.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "DeviceMemory.h"
#include "DeviceMemoryFile.h"
#include "LedDataProgressDlg.h"
#include "LedDataSetDlg.h"
#include "MsgDlg.h"
#include "NoSettingsEffects.h"
#include "ReceiverSim.h"
#include "Screenshots.h"
#include "SettingDlg.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "WatchDataSetDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

// Database key handed to createTestDatabase in init.
const QString Key = QStringLiteral("80264708826");
constexpr quint8 Device = 1;
// Control IDs of the page widgets; each trailing comment names the image byte the control shows,
// and the tests set or expect those bytes directly.
constexpr int Volume = 1056;      // LED byte 4
constexpr int KeyMode = 1019;     // LED byte 7
constexpr int CancelCode = 1184;  // watch byte 4090
constexpr int ButtonA = 1166;     // watch byte 4086
constexpr int RollingTime = 1046; // LED byte 3
constexpr int BackLight = 1186;   // watch byte 4085

// Builds a varied pattern so any moved, lost or rewritten byte breaks a comparison: byte i holds
// the low 8 bits of 5i+3, so byte 4 holds 23 and byte 100 holds 503 - 256 = 247.
QByteArray image(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 5 + 3);
    return bytes;
}

} // namespace

class TestMemoryEditors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneImageForBothPages();
    void importRefuses_data();
    void importRefuses();
    void smallImageDisablesWhatItDoesNotHold_data();
    void smallImageDisablesWhatItDoesNotHold();
    void refusedValueStopsTheWrite();
    void refusalOnAHiddenPageShowsIt();
    void failedExportIsTold();
    void failedRead_data();
    void failedRead();
    void progressCountsTheBlocks();
    void adminEditsBothPagesAndMovesTheImageToAnotherReceiver();
    void bytesOutsideTheirRangeShowAsTheyAreUntilChanged();

private:
    bool startLink(ReceiverSim& sim,
                   const QStringList& args = {QStringLiteral("--memory-size"), QStringLiteral("4096")});
    QString writeFile(const QString& name, const QByteArray& bytes);
    // The simulator's memory from `address`, as peek prints it.
    QByteArray peek(ReceiverSim& sim, int address, int length);

    // All recreated per test function by init, so no image, link or settings change carries over
    // between tests.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<DeviceMemory> m_memory;
};

void TestMemoryEditors::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        // The handle from createTestDatabase is released at the end of this inner block, before
        // DataContext::start opens the same directory.
        auto db = createTestDatabase(m_dir->path(), Key);
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    // Same value as the Device constant that progressCountsTheBlocks passes to its progress
    // dialog.
    m_data->config.DeviceAddress = Device;
    m_clock = std::make_unique<TestClock>();
    // startLink later writes a port override into these same settings, just before it opens the
    // link.
    m_link = std::make_unique<DeviceLink>(m_data->settings, QStringLiteral("CP1252"), *m_clock);
    m_memory = std::make_unique<DeviceMemory>();
}

void TestMemoryEditors::cleanup()
{
    // Resets in reverse order of creation, so nothing built from the clock or data context
    // outlives them.
    m_memory.reset();
    m_link.reset();
    m_clock.reset();
    m_data.reset();
    m_dir.reset();
}

// Starts the simulator (4096 bytes of memory by default), points port 1 at its peer path and opens
// the link; returns false if either step fails.
bool TestMemoryEditors::startLink(ReceiverSim& sim, const QStringList& args)
{
    if (!sim.start(args))
        return false;
    m_data->settings.serialPortOverrides[1] = sim.peerPath();
    return m_link->open(1);
}

QString TestMemoryEditors::writeFile(const QString& name, const QByteArray& bytes)
{
    // Returns the full path inside the temporary directory, or an empty string if the file cannot
    // be created.
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

QByteArray TestMemoryEditors::peek(ReceiverSim& sim, int address, int length)
{
    sim.command(QStringLiteral("peek %1 %2").arg(address).arg(length));
    // Waits for the reply line that starts with PEEK and the same address as a whole word;
    // everything after its second space is decoded as hex into bytes.
    const QString line = sim.waitForLine(QRegularExpression(QStringLiteral("^PEEK %1\\b").arg(address)));
    return QByteArray::fromHex(line.section(QLatin1Char(' '), 2).toLatin1());
}

void TestMemoryEditors::oneImageForBothPages()
{
    CLedDataSetDlg led(*m_data, *m_link, *m_memory);
    CWatchDataSetDlg watch(*m_data, *m_link, *m_memory);
    // Before any image exists, export, write and the value controls are all disabled.
    QVERIFY(!led.exportButton()->isEnabled());
    QVERIFY(!watch.writeButton()->isEnabled());
    QVERIFY(!led.edit(Volume)->isEnabled());

    QByteArray bytes = image(4096);
    // Byte 4 backs Volume and byte 4090 backs CancelCode, so the two pages should show 3 and 2.
    bytes[4] = 3;
    bytes[4090] = 2;
    // encode wraps the raw bytes in the file format, and the upper-case extension is accepted like
    // the lower-case one used later.
    Choosers::setNextFileName(writeFile(QStringLiteral("in.VNK"), DeviceMemoryFile::encode(bytes)));
    QVERIFY(watch.importFile());
    // The import on one page shows on both.
    for (CMemorySetPage* page : {static_cast<CMemorySetPage*>(&led), static_cast<CMemorySetPage*>(&watch)}) {
        QCOMPARE(page->sizeLabel()->text(), QStringLiteral("Memory Size: 4096 Byte"));
        QVERIFY(page->exportButton()->isEnabled());
        QVERIFY(page->writeButton()->isEnabled());
    }
    QCOMPARE(led.edit(Volume)->text(), QStringLiteral("3"));
    QVERIFY(led.edit(Volume)->isEnabled());
    QCOMPARE(watch.edit(CancelCode)->text(), QStringLiteral("2"));

    // Edits on both pages, exported from one: the file carries both, every
    // other byte as it was.
    led.edit(Volume)->setText(QStringLiteral("11"));
    // Neither edit has been gathered yet; exporting from the LED page must still pick up the watch
    // page's change.
    watch.edit(CancelCode)->setText(QStringLiteral("14"));
    const QString out = m_dir->filePath(QStringLiteral("out.vnk"));
    Choosers::setNextFileName(out);
    QVERIFY(led.exportFile());
    DeviceMemoryFile::Problem problem = DeviceMemoryFile::Problem::None;
    QByteArray expected = bytes;
    expected[4] = 11;
    expected[4090] = 14;
    QCOMPARE(DeviceMemoryFile::read(out, &problem), expected);

    // A second import replaces what both pages show.
    bytes[4] = 5;
    Choosers::setNextFileName(writeFile(QStringLiteral("again.vnk"), DeviceMemoryFile::encode(bytes)));
    QVERIFY(led.importFile());
    QCOMPARE(led.edit(Volume)->text(), QStringLiteral("5"));
    QCOMPARE(watch.edit(CancelCode)->text(), QStringLiteral("2"));
}

void TestMemoryEditors::importRefuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("checksum"); // "err:114" goes to the debug output

    // A valid 64-byte file; the rows below damage copies of it.
    const QByteArray good = DeviceMemoryFile::encode(image(64));
    QByteArray offByOne = good;
    // Raises the last file byte by one so only the checksum is wrong; this is the one row expected
    // to log err:114.
    offByOne[offByOne.size() - 1] = static_cast<char>(offByOne.back() + 1);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("12 bytes ending FF FF FF FF") << QByteArray::fromHex("51525A54444D454DFFFFFFFF") << false;
    // Dropping the final byte makes the file one byte too short.
    QTest::newRow("one byte short") << good.chopped(1) << false;
    QTest::newRow("checksum off by one") << offByOne << true;
}

void TestMemoryEditors::importRefuses()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, checksum);

    CLedDataSetDlg led(*m_data, *m_link, *m_memory);
    // A 32-byte image is loaded first, so a refused import can be seen to leave it and the size
    // label untouched.
    m_memory->replace(image(32));
    QStringList debug;
    // The sink captures debug lines into a local list; it is cleared before the QVERIFY below,
    // because a failing check returns early and would otherwise leave the sink pointing at a dead
    // local.
    setDebugSink([&debug](const QString& line) { debug << line; });
    // Queues OK for the error box the refused import raises.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    Choosers::setNextFileName(writeFile(QStringLiteral("bad.vnk"), file));
    const bool imported = led.importFile();
    setDebugSink(nullptr);
    QVERIFY(!imported);
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Invalid file!"));
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Error"));
    QCOMPARE(debug.contains(QStringLiteral("err:114")), checksum);
    QCOMPARE(m_memory->image(), image(32));
    QCOMPARE(led.sizeLabel()->text(), QStringLiteral("Memory Size: 32 Byte"));
}

void TestMemoryEditors::smallImageDisablesWhatItDoesNotHold_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("ledEnabled");
    QTest::addColumn<int>("watchEnabled");

    // LED fields cover bytes 0 to 13 and watch fields need bytes up to 4095, so 10 bytes enable 10
    // LED controls, 4095 bytes enable all 14 LED controls but no watch ones, and 4096 bytes enable
    // all 16 watch controls too.
    QTest::newRow("10 bytes: the first ten LED settings") << 10 << 10 << 0;
    QTest::newRow("4095 bytes: no watch settings") << 4095 << 14 << 0;
    QTest::newRow("4096 bytes: everything") << 4096 << 14 << 16;
}

void TestMemoryEditors::smallImageDisablesWhatItDoesNotHold()
{
    QFETCH(int, size);
    QFETCH(int, ledEnabled);
    QFETCH(int, watchEnabled);

    CLedDataSetDlg led(*m_data, *m_link, *m_memory);
    CWatchDataSetDlg watch(*m_data, *m_link, *m_memory);
    m_memory->replace(QByteArray(size, '\x01'));
    // Counts the enabled controls of a page, taking the combo box for list fields and the line
    // edit for the rest.
    const auto enabled = [](const CMemorySetPage& page) {
        int count = 0;
        for (const MemorySettings::Field& field : page.settings().fields()) {
            QWidget* control = field.isList() ? static_cast<QWidget*>(page.list(field.control))
                                              : static_cast<QWidget*>(page.edit(field.control));
            count += control->isEnabled() ? 1 : 0;
        }
        return count;
    };
    QCOMPARE(enabled(led), ledEnabled);
    QCOMPARE(enabled(watch), watchEnabled);
    QCOMPARE(watch.sizeLabel()->text(), QStringLiteral("Memory Size: %1 Byte").arg(size));
    // Export stays enabled even when the image is too small to hold every field.
    QVERIFY(watch.exportButton()->isEnabled());

    // What the image holds can be exported, and comes back unchanged.
    const QString out = m_dir->filePath(QStringLiteral("small.vnk"));
    Choosers::setNextFileName(out);
    QVERIFY(watch.exportFile());
    DeviceMemoryFile::Problem problem = DeviceMemoryFile::Problem::None;
    // The exported file must hold exactly the bytes loaded, neither padded nor trimmed.
    QCOMPARE(DeviceMemoryFile::read(out, &problem), QByteArray(size, '\x01'));
}

void TestMemoryEditors::refusedValueStopsTheWrite()
{
    ReceiverSim sim;
    QVERIFY(startLink(sim));
    CLedDataSetDlg led(*m_data, *m_link, *m_memory);
    CWatchDataSetDlg watch(*m_data, *m_link, *m_memory);
    m_memory->replace(image(4096));
    // The watch page's value is out of range: a Write from the LED page
    // stops with the range message and sends nothing.
    watch.edit(BackLight)->setText(QStringLiteral("4"));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QVERIFY(!led.write());
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Back Light Time: please enter a number from 5 to 15."));
    QCOMPARE(m_memory->image(), image(4096));
    // Gives the simulator time to log anything it might have received; RX lines are what it
    // received, and there must be none.
    QTest::qWait(200);
    for (const QString& line : sim.lines())
        QVERIFY2(!line.startsWith(QLatin1String("RX ")), qPrintable(line));
}

void TestMemoryEditors::refusalOnAHiddenPageShowsIt()
{
    NoSettingsEffects effects;
    CSettingDlg dialog(*m_data, effects, *m_link);
    dialog.show();
    dialog.selectPage(CSettingDlg::WatchDataPage);
    auto* watch = qobject_cast<CWatchDataSetDlg*>(dialog.currentPage());
    QVERIFY(watch);
    Choosers::setNextFileName(writeFile(QStringLiteral("in.vnk"), DeviceMemoryFile::encode(image(4096))));
    QVERIFY(watch->importFile());
    // 16 is one above Back Light's upper limit of 15.
    watch->edit(BackLight)->setText(QStringLiteral("16"));
    dialog.selectPage(CSettingDlg::LedDataPage);
    auto* led = qobject_cast<CLedDataSetDlg*>(dialog.currentPage());
    QVERIFY(led);
    QCOMPARE(led->sizeLabel()->text(), QStringLiteral("Memory Size: 4096 Byte"));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // Refused before the file chooser would open.
    QVERIFY(!led->exportFile());
    // The dialog switched back to the watch page, where the refused value sits.
    QCOMPARE(dialog.currentPage(), watch);
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Back Light Time: please enter a number from 5 to 15."));
}

void TestMemoryEditors::failedExportIsTold()
{
    CLedDataSetDlg led(*m_data, *m_link, *m_memory);
    m_memory->replace(image(64));
    // The parent folders do not exist, so the file cannot be created and the export fails.
    Choosers::setNextFileName(m_dir->filePath(QStringLiteral("no/such/folder/x.vnk")));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QVERIFY(!led.exportFile());
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Error"));
    QVERIFY(CMsgDlg::lastText().contains(QLatin1String("x.vnk")));
}

void TestMemoryEditors::failedRead_data()
{
    // An empty fault sends nothing; the size-0 row fails on its memory size alone.
    QTest::addColumn<QString>("fault"); // a simulator command; "close" closes the port
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    const QString timeOut = QStringLiteral("Communications time out!");
    const QStringList size4096{QStringLiteral("--memory-size"), QStringLiteral("4096")};
    QTest::newRow("a silent receiver") << "silent on" << size4096 << timeOut;
    QTest::newRow("replies with a bad checksum") << "bad-checksum on" << size4096 << timeOut;
    QTest::newRow("the reply to the 5th block lost") << "drop 6" << size4096 << timeOut;
    QTest::newRow("a closed port") << "close" << size4096 << QStringLiteral("Communications failed!");
    QTest::newRow("a memory of size 0")
        << "" << QStringList{QStringLiteral("--memory-size"), QStringLiteral("0")}
        << QStringLiteral("Communications failed!");
}

void TestMemoryEditors::failedRead()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    ReceiverSim sim;
    QVERIFY(startLink(sim, args));
    if (fault == QLatin1String("close")) {
        // Closes the link from this side before the read starts, unlike the simulator faults.
        m_link->close();
    } else if (!fault.isEmpty()) {
        sim.command(fault);
        // Waits for the simulator's FAULTS acknowledgement, so the fault is active before the read
        // begins.
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^FAULTS "))).isEmpty());
    }
    CLedDataSetDlg led(*m_data, *m_link, *m_memory);
    m_memory->replace(image(100));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    bool read = true;
    {
        // The braces limit the ClockMover to the read call itself.
        const ClockMover mover(*m_clock);
        read = led.read();
    }
    QVERIFY(!read);
    QCOMPARE(CMsgDlg::lastText(), message);
    // A failed read must leave the earlier 100-byte image in place.
    QCOMPARE(m_memory->image(), image(100));
}

void TestMemoryEditors::progressCountsTheBlocks()
{
    ReceiverSim sim;
    // A 20 ms reply delay keeps each label on screen long enough for the 1 ms watcher to record
    // it.
    QVERIFY(startLink(sim, {QStringLiteral("--memory-size"), QStringLiteral("4096"),
                            QStringLiteral("--delay"), QStringLiteral("20")}));
    CLedDataProgressDlg window(*m_link, Device, MemoryTransfer::Mode::Read);
    QStringList labels;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        // Records each label only when it differs from the last one recorded, so the list holds
        // the sequence of distinct texts.
        if (labels.isEmpty() || labels.last() != window.label()->text())
            labels << window.label()->text();
    });
    watcher.start(1);
    const ClockMover mover(*m_clock);
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    QCOMPARE(labels.first(), QStringLiteral("Reading device buffer size..."));
    // Addresses are hex: 1000 is 4096 bytes, and 0FE0 (4064) is the start of the last 32-byte
    // block, since 4064 + 32 = 4096.
    QVERIFY(labels.contains(QStringLiteral("Reading data, Address: 0000 / 1000")));
    QVERIFY(labels.contains(QStringLiteral("Reading data, Address: 0FE0 / 1000")));
    QCOMPARE(window.progressBar()->maximum(), 4096);
    int reads = 0;
    for (const QString& line : sim.lines())
        reads +=
            line.startsWith(QLatin1String("RX ")) && line.contains(QLatin1String("| memory read ")) ? 1 : 0;
    // 4096 bytes read in 32-byte blocks take 128 memory read requests.
    QCOMPARE(reads, 128);
}

void TestMemoryEditors::adminEditsBothPagesAndMovesTheImageToAnotherReceiver()
{
    ReceiverSim first;
    QVERIFY(startLink(first));
    // Snapshot of the first receiver before any change; every later expectation is derived from
    // it.
    const QByteArray before = peek(first, 0, 4096);
    QCOMPARE(before.size(), 4096);

    m_data->login.userName = QStringLiteral("admin");
    m_data->login.accessType = 0;
    NoSettingsEffects effects;
    CSettingDlg dialog(*m_data, effects, *m_link);
    // Uses start rather than show, with the admin login set just above.
    dialog.start();
    dialog.selectPage(CSettingDlg::LedDataPage);
    auto* led = qobject_cast<CLedDataSetDlg*>(dialog.currentPage());
    QVERIFY(led);
    {
        const ClockMover mover(*m_clock);
        QVERIFY(led->read());
    }
    QCOMPARE(led->sizeLabel()->text(), QStringLiteral("Memory Size: 4096 Byte"));
    QCOMPARE(led->edit(Volume)->text(), QString::number(quint8(before.at(4))));
    led->edit(Volume)->setText(QStringLiteral("9"));
    // Item 1 (Four) is stored as 4 in byte 7.
    led->list(KeyMode)->setCurrentIndex(1); // Four
    dialog.selectPage(CSettingDlg::WatchDataPage);
    auto* watch = qobject_cast<CWatchDataSetDlg*>(dialog.currentPage());
    QVERIFY(watch);
    QVERIFY(watch->writeButton()->isEnabled());
    watch->edit(CancelCode)->setText(QStringLiteral("7"));
    // Item 5 (SOS) is stored as 5 in byte 4086.
    watch->list(ButtonA)->setCurrentIndex(5); // SOS
    {
        const ClockMover mover(*m_clock);
        QVERIFY(watch->write());
    }

    QByteArray expected = before;
    expected[4] = 9;
    expected[7] = 4;
    expected[4090] = 7;
    expected[4086] = 5;
    // Rolling time and back light were left alone: their bytes are written
    // back as they were read and shown.
    QCOMPARE(peek(first, 0, 4096), expected);
    QCOMPARE(led->edit(RollingTime)->text(), QString::number(quint8(before.at(3))));

    // Exported, and imported into a second receiver, whose memory then
    // matches byte for byte.
    const QString file = m_dir->filePath(QStringLiteral("site.VNK"));
    Choosers::setNextFileName(file);
    QVERIFY(watch->exportFile());
    // 4109 bytes is the 4096-byte image plus 13 bytes of file framing.
    QCOMPARE(QFileInfo(file).size(), qint64(4109));
    first.stop();

    // The link to the first receiver is closed before startLink reopens port 1 on the second one.
    m_link->close();
    ReceiverSim second;
    QVERIFY(startLink(second));
    // The second simulator starts with the same bytes the first did, so only the import and write
    // can turn them into expected.
    QCOMPARE(peek(second, 0, 4096), before);
    Choosers::setNextFileName(file);
    QVERIFY(led->importFile());
    {
        const ClockMover mover(*m_clock);
        QVERIFY(led->write());
    }
    QCOMPARE(peek(second, 0, 4096), expected);
}

void TestMemoryEditors::bytesOutsideTheirRangeShowAsTheyAreUntilChanged()
{
    ReceiverSim device;
    QVERIFY(startLink(device));
    // LED bytes 3, 6 and 11 (rolling time 1..99, display mode 1..4, alert
    // repeat 0..5) and watch byte 4080 (auto clear time 0..99) outside their
    // ranges, and key mode byte 7 holding a value no item stands for.
    // Byte 8 (default alert sound 1..12) holds 5, within its range.
    for (const char* poke :
         {"poke 3 00", "poke 6 06", "poke 7 02", "poke 8 05", "poke 11 0B", "poke 4080 F0"})
        device.command(QLatin1String(poke));
    // Confirms the pokes took effect before the pages read the memory.
    const QByteArray before = peek(device, 0, 4096);
    QCOMPARE(quint8(before.at(3)), quint8(0x00));
    QCOMPARE(quint8(before.at(11)), quint8(0x0B));
    QCOMPARE(quint8(before.at(4080)), quint8(0xF0));

    NoSettingsEffects effects;
    CSettingDlg dialog(*m_data, effects, *m_link);
    dialog.show();
    dialog.selectPage(CSettingDlg::LedDataPage);
    auto* led = qobject_cast<CLedDataSetDlg*>(dialog.currentPage());
    QVERIFY(led);
    {
        const ClockMover mover(*m_clock);
        QVERIFY(led->read());
    }
    // Captures the LED page while the marked values are on screen.
    saveScreenshot(QStringLiteral("windows-memory-outside"), &dialog);
    dialog.selectPage(CSettingDlg::WatchDataPage);
    auto* watch = qobject_cast<CWatchDataSetDlg*>(dialog.currentPage());
    QVERIFY(watch);

    // Each shows what the device holds, marked; an in-range neighbour is not.
    struct Shown
    {
        CMemorySetPage* page;
        int control;
        QString text;
        bool marked;
    };
    // Display mode (1059), alert repeat (1062), auto clear time (1190, byte F0 shown as 240) and
    // key mode are expected to be marked; default alert sound (1061), holding 5, is not.
    const Shown shown[] = {
        {led, RollingTime, QStringLiteral("0"), true}, {led, 1059, QStringLiteral("6"), true},
        {led, 1062, QStringLiteral("11"), true},       {watch, 1190, QStringLiteral("240"), true},
        {led, KeyMode, QStringLiteral("2"), true},     {led, 1061, QStringLiteral("5"), false},
    };
    for (const Shown& s : shown) {
        // A control is either a line edit or a list, so the list's text is used when no edit
        // exists for the ID.
        const QString text = s.page->edit(s.control) ? s.page->edit(s.control)->text()
                                                     : s.page->list(s.control)->currentText();
        QCOMPARE(text, s.text);
        QCOMPARE(s.page->isMarkedOutside(s.control), s.marked);
    }
    QVERIFY(led->edit(RollingTime)->toolTip().contains(QStringLiteral("1 to 99")));

    // What was shown is what is written.
    {
        const ClockMover mover(*m_clock);
        // Writing untouched out-of-range values must give back exactly the bytes that were read.
        QVERIFY(watch->write());
    }
    QCOMPARE(peek(device, 0, 4096), before);

    // Changed by the operator, a value loses its mark and must be in range.
    led->edit(RollingTime)->setText(QStringLiteral("5"));
    QVERIFY(!led->isMarkedOutside(RollingTime));
    QVERIFY(led->isMarkedOutside(1059));
    {
        const ClockMover mover(*m_clock);
        QVERIFY(led->write());
    }
    QByteArray expected = before;
    expected[3] = 5;
    // Only byte 3 differs from the bytes read, now holding the typed 5.
    QCOMPARE(peek(device, 0, 4096), expected);
}

QTEST_MAIN(TestMemoryEditors)
#include "tst_memoryeditors.moc"
