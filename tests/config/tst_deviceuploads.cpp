/*
 * Tests uploading key texts and LED banner messages to the devices, setting their clock, and how
 * failures end an upload, over a simulated receiver on serial port 1. init creates an empty
 * database, starts a DataContext with device address 1 and makes a TestClock; each test then calls
 * startLink, which starts the simulator in a code page and opens a DeviceLink in the same code
 * page, driven by that clock. Checks read the simulator two ways: received() gives the frames it
 * took, in order, and stateLines() gives what the devices hold, by kind. Upload windows run under
 * a ClockMover, so timeouts come without real waits.
 */
#include "CallBoard.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "LedMessageSetDlg.h"
#include "MsgDlg.h"
#include "NoSettingsEffects.h"
#include "Protocol.h"
#include "ReceiverSim.h"
#include "Schema.h"
#include "ServiceTypeSetDlg.h"
#include "SettingDlg.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestViews.h"
#include "UploadLedMessageDlg.h"
#include "UploadServiceTypeDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Key handed to createTestDatabase in init.
const QString Key = QStringLiteral("80264708826");
// Device address written to the config in init and passed to every upload window and frame built
// here.
constexpr quint8 Device = 1;

// "11=Pay"
SERVICE_TYPE_ITEM keyOf(const QString& entry)
{
    SERVICE_TYPE_ITEM type;
    type.KeyCode = static_cast<quint8>(entry.section(QLatin1Char('='), 0, 0).toInt());
    type.Type = entry.section(QLatin1Char('='), 1);
    return type;
}

// "type,colour,mode,speed,stay,text"
LED_MESSAGE_ITEM messageOf(const QString& entry)
{
    const QStringList f = entry.split(QLatin1Char(','));
    LED_MESSAGE_ITEM message;
    message.DataType = static_cast<quint8>(f.at(0).toInt());
    message.Color = static_cast<quint8>(f.at(1).toInt());
    message.DisplayMode = static_cast<quint8>(f.at(2).toInt());
    message.IntervalTime = static_cast<quint8>(f.at(3).toInt());
    message.RetentionTime = static_cast<quint8>(f.at(4).toInt());
    message.Content = f.mid(5).join(QLatin1Char(','));
    return message;
}

} // namespace

class TestDeviceUploads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyUpload_data();
    void keyUpload();
    void ledUpload_data();
    void ledUpload();
    void chineseTextsReachTheDevicesByteForByte();
    void failedUpload_data();
    void failedUpload();
    void timeOutComesAtTheFirstPollPast3Seconds();
    void cancelSendsNothingMore();
    void syncClock();
    void adminSetsUpTheDevicesFromTheSettingsWindow();

private:
    bool startLink(const QString& codePage = QStringLiteral("CP1252"));
    // The frames the receiver took, "AA C1 ...", in order.
    QStringList received();
    QStringList stateLines(const QString& head);

    // m_sim and m_link stay empty until a test calls startLink; cleanup releases them before the
    // objects they use.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<ReceiverSim> m_sim;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<DeviceLink> m_link;
};

void TestDeviceUploads::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        auto db = createTestDatabase(m_dir->path(), Key);
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    m_data->config.DeviceAddress = Device;
    // A fresh clock for each test; the link built in startLink reads time from it.
    m_clock = std::make_unique<TestClock>();
}

void TestDeviceUploads::cleanup()
{
    // The link goes first because it holds the clock and the context's settings; the simulator it
    // talks to goes next, and the directory last.
    m_link.reset();
    m_sim.reset();
    m_clock.reset();
    m_data.reset();
    m_dir.reset();
}

// Returns false if the simulator fails to start, otherwise whether port 1, pointed at the
// simulator's peer, opened; simulator and link share one code page so text is encoded alike on
// both sides.
bool TestDeviceUploads::startLink(const QString& codePage)
{
    m_sim = std::make_unique<ReceiverSim>();
    if (!m_sim->start({QStringLiteral("--codepage"), codePage}))
        return false;
    m_data->settings.serialPortOverrides[1] = m_sim->peerPath();
    m_link = std::make_unique<DeviceLink>(m_data->settings, codePage, *m_clock);
    return m_link->open(1);
}

// Keeps only "RX " lines, dropping the prefix and everything from the first " | " on, so only the
// frame bytes are compared.
QStringList TestDeviceUploads::received()
{
    QStringList frames;
    for (const QString& line : m_sim->lines()) {
        if (line.startsWith(QLatin1String("RX ")))
            frames.append(line.mid(3).section(QStringLiteral(" | "), 0, 0));
    }
    return frames;
}

// Keeps state lines starting with head, each cut at its first " | ", e.g. "KEY 11 AA C1 ... 55".
QStringList TestDeviceUploads::stateLines(const QString& head)
{
    QStringList lines;
    for (const QString& line : m_sim->state()) {
        if (line.startsWith(head))
            lines.append(line.section(QStringLiteral(" | "), 0, 0));
    }
    return lines;
}

void TestDeviceUploads::keyUpload_data()
{
    // Each row gives the code page, the keys as "key=text", the frames the simulator must receive,
    // and the label text once the window closes.
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("label");

    QTest::newRow("keys 0, 3 and 11 one frame each, in list order")
        << "CP1252" << QStringList{"0=Water", "3=Bill", "11=Pay"}
        << QStringList{"AA C1 01 03 01 85 07 00 57 61 74 65 72 00 FF 55",
                       "AA C1 01 03 01 85 06 03 42 69 6C 6C 00 81 55",
                       "AA C1 01 03 01 85 05 0B 50 61 79 00 2F 55"}
        << "Upload key(11) Pay";
    // The label still shows the whole text; only the frame is cut.
    QTest::newRow("a two-byte code page is cut before a character that does not fit")
        << "GBK" << QStringList{QString::fromUtf8("5=\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6")}
        << QStringList{"AA C1 01 03 01 85 08 05 D6 D0 CE C4 D7 D6 00 E7 55"}
        << QString::fromUtf8("Upload key(5) \xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6");
    // With no keys the window accepts at once, the label stays at "Upload ..." and no frame goes
    // out.
    QTest::newRow("nothing to send closes with OK at once")
        << "CP1252" << QStringList() << QStringList() << "Upload ...";
}

void TestDeviceUploads::keyUpload()
{
    QFETCH(QString, codePage);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, frames);
    QFETCH(QString, label);

    QVERIFY(startLink(codePage));
    std::vector<SERVICE_TYPE_ITEM> types;
    for (const QString& row : rows)
        types.push_back(keyOf(row));
    CUploadServiceTypeDlg window(*m_link, Device, types);
    const ClockMover mover(*m_clock); // a stuck upload fails rather than hangs
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    // The label ends on the last key sent.
    QCOMPARE(window.label()->text(), label);
    // sent() counts one per key.
    QCOMPARE(window.sent(), int(rows.size()));
    QCOMPARE(received(), frames);

    QStringList keys;
    // The key number is read as hex from the frame text at offset 21, its eighth byte: "0B" gives
    // 11.
    for (const QString& frame : frames)
        keys.append(QStringLiteral("KEY %1 %2").arg(frame.mid(21, 2).toInt(nullptr, 16)).arg(frame));
    // Sorted by key number, not as strings, so 11 follows 3: the simulator's state is expected in
    // numeric key order.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return a.section(QLatin1Char(' '), 1, 1).toInt() < b.section(QLatin1Char(' '), 1, 1).toInt();
    });
    QCOMPARE(stateLines(QStringLiteral("KEY ")), keys);
}

void TestDeviceUploads::ledUpload_data()
{
    // Each entry of rows is a message in messageOf's format.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("frames"); // the messages, then the end frame

    QTest::newRow("type 1, colour 2, mode 4, speed 5, stay 6 and \"Hi\", then the end frame with 1")
        << QStringList{"1,2,4,5,6,Hi"}
        << QStringList{"AA C1 01 03 01 53 07 00 04 05 06 82 48 69 0C 55",
                       "AA C1 01 03 01 53 05 01 FF 01 00 00 C9 55"};
    QTest::newRow("three messages numbered 0 to 2, then the end frame with 3")
        << QStringList{"0,0,0,1,1,A", "0,0,0,1,1,B", "0,0,0,1,1,C"}
        << QStringList{
               "AA C1 01 03 01 53 06 00 00 01 01 00 41 0C 55", "AA C1 01 03 01 53 06 01 00 01 01 00 42 0E 55",
               "AA C1 01 03 01 53 06 02 00 01 01 00 43 10 55", "AA C1 01 03 01 53 05 03 FF 01 00 00 CB 55"};
    // An empty list still sends the end frame, numbered 0.
    QTest::newRow("an empty list sends the end frame with 0, which clears the banner")
        << QStringList() << QStringList{"AA C1 01 03 01 53 05 00 FF 01 00 00 C8 55"};
}

void TestDeviceUploads::ledUpload()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, frames);

    QVERIFY(startLink());
    // The banner shows a set from before; its replies are taken before the
    // upload starts.
    int replies = 0;
    // Counts every reply the link reports, through a reference, for the wait below.
    connect(m_link.get(), &DeviceLink::reply, this, [&replies] { ++replies; });
    LED_MESSAGE_ITEM old = messageOf(QStringLiteral("0,0,0,1,1,Old"));
    // Message 0 of an earlier banner, then an end frame numbered 1 with no message, both in the
    // link's code page.
    QVERIFY(m_link->sendFrame(Protocol::ledMessage(Device, 0, &old, m_link->communication().codePage())));
    QVERIFY(m_link->sendFrame(Protocol::ledMessage(Device, 1, nullptr, m_link->communication().codePage())));
    // Both replies must arrive before the upload so they are not taken as replies to its frames.
    QTRY_COMPARE(replies, 2);
    QCOMPARE(stateLines(QStringLiteral("LED ")).size(), 1);
    // Frames before this index belong to the old banner and are left out of the comparison.
    const qsizetype before = received().size();

    std::vector<LED_MESSAGE_ITEM> messages;
    for (const QString& row : rows)
        messages.push_back(messageOf(row));
    CUploadLedMessageDlg window(*m_link, Device, messages);
    const ClockMover mover(*m_clock); // a stuck upload fails rather than hangs
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    QCOMPARE(window.label()->text(), QStringLiteral("Update Completed"));
    QCOMPARE(received().mid(before), frames);

    QStringList shown;
    // The devices must hold exactly the new messages, numbered from 0, each with its frame; for an
    // empty list no LED line is left from the old banner.
    for (int number = 0; number < rows.size(); ++number)
        shown.append(QStringLiteral("LED %1 %2").arg(number).arg(frames.at(number)));
    QCOMPARE(stateLines(QStringLiteral("LED ")), shown);
}

void TestDeviceUploads::chineseTextsReachTheDevicesByteForByte()
{
    // A Chinese installation: Codepage=GB18030 on the line and at the devices.
    QVERIFY(startLink(QStringLiteral("GB18030")));
    // Key texts hold 7 bytes: a four-byte character that would straddle them
    // is left out whole, one that ends on them stays.
    const std::vector<SERVICE_TYPE_ITEM> types = {keyOf(QStringLiteral("7=加水😀")),
                                                  keyOf(QStringLiteral("9=茶𠀀"))};
    // One mover covers both windows below.
    const ClockMover mover(*m_clock);
    {
        // Each window sits in its own block, so the key window is gone before the banner window
        // runs.
        CUploadServiceTypeDlg window(*m_link, Device, types);
        QCOMPARE(window.exec(), int(QDialog::Accepted));
    }
    {
        const std::vector<LED_MESSAGE_ITEM> messages = {messageOf(QStringLiteral("0,0,0,1,1,欢迎光临"))};
        CUploadLedMessageDlg window(*m_link, Device, messages);
        QCOMPARE(window.exec(), int(QDialog::Accepted));
    }
    QCOMPARE(received(), QStringList({"AA C1 01 03 01 85 06 07 BC D3 CB AE 00 0A 55",
                                      "AA C1 01 03 01 85 08 09 B2 E8 95 32 82 36 00 1F 55",
                                      "AA C1 01 03 01 53 0D 00 00 01 01 00 BB B6 D3 AD B9 E2 C1 D9 F8 55",
                                      "AA C1 01 03 01 53 05 01 FF 01 00 00 C9 55"}));
    // The receiver reads back what the operator wrote, as the devices show it.
    QStringList texts;
    // Takes each received line's text from after ` text="` to the line's end, dropping the closing
    // quote.
    for (const QString& line : m_sim->lines()) {
        const qsizetype at = line.indexOf(QLatin1String(" text=\""));
        if (line.startsWith(QLatin1String("RX ")) && at >= 0)
            texts.append(line.mid(at + 7).chopped(1));
    }
    // The first key's text comes back without its last character, cut at the 7-byte limit; the
    // second keeps all of it.
    QCOMPARE(texts, QStringList({"加水", "茶𠀀", "欢迎光临"}));
}

void TestDeviceUploads::failedUpload_data()
{
    QTest::addColumn<QString>("page");  // keys or led
    QTest::addColumn<QString>("fault"); // a simulator command; "close" closes the port
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    // How many frames reach the simulator before the upload stops.
    QTest::addColumn<int>("framesSent");

    const QString timeOut = QStringLiteral("Communications time out!");
    const QString failed = QStringLiteral("Communications failed!");
    // TimedOut and SendFailed are the results upload() is compared with.
    const int t = CUploadDlg::TimedOut;
    // Every timeout row stops after the first frame's reply fails to come, so one frame goes out.
    QTest::newRow("a silent receiver") << "keys"
                                       << "silent on" << t << timeOut << 1;
    QTest::newRow("a receiver 5 s late") << "keys"
                                         << "delay 5000" << t << timeOut << 1;
    QTest::newRow("garbage in place of the reply") << "led"
                                                   << "garble on" << t << timeOut << 1;
    QTest::newRow("a reply with a bad checksum") << "led"
                                                 << "bad-checksum on" << t << timeOut << 1;
    // With the second reply dropped two frames went out, and the upload stops there without the
    // end frame.
    QTest::newRow("the reply to the second frame dropped: no end frame follows")
        << "led"
        << "drop 2" << t << timeOut << 2;
    QTest::newRow("the reply to the second key dropped") << "keys"
                                                         << "drop 2" << t << timeOut << 2;
    // A closed port fails before any frame, so nothing arrives and the message is the send
    // failure, not the timeout.
    QTest::newRow("a closed port fails the key upload at once")
        << "keys"
        << "close" << int(CUploadDlg::SendFailed) << failed << 0;
    QTest::newRow("a closed port fails the banner upload at once")
        << "led"
        << "close" << int(CUploadDlg::SendFailed) << failed << 0;
}

void TestDeviceUploads::failedUpload()
{
    QFETCH(QString, page);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(int, framesSent);

    QVERIFY(startLink());
    // For "close" the link is shut before the upload; otherwise the fault goes to the simulator
    // and the test waits for its FAULTS line before going on.
    if (fault == QLatin1String("close")) {
        m_link->close();
    } else {
        m_sim->command(fault);
        QVERIFY(!m_sim->waitForLine(QRegularExpression(QStringLiteral("^FAULTS "))).isEmpty());
    }
    // Both pages get three rows; only the one named by page uploads.
    CServiceTypeSetDlg keys(*m_data, *m_link);
    CLedMessageSetDlg banner(*m_data, *m_link);
    for (const char* row : {"0=Water", "3=Bill", "11=Pay"})
        keys.addType(keyOf(QString::fromLatin1(row)));
    for (const char* row : {"0,0,0,1,1,A", "0,0,0,1,1,B", "0,0,0,1,1,C"})
        QVERIFY(banner.addMessage(messageOf(QString::fromLatin1(row))));

    // The preset answer lets the error box return at once.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    int ended = 0;
    {
        const ClockMover mover(*m_clock);
        // The mover ends with the block, after upload() returned.
        ended = page == QLatin1String("keys") ? keys.upload() : banner.upload();
    }
    QCOMPARE(ended, result);
    QCOMPARE(CMsgDlg::lastText(), message);
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Error"));
    // Nothing more goes out, and the devices keep what they had.
    QTest::qWait(300);
    QCOMPARE(received().size(), framesSent);
    if (fault != QLatin1String("close")) {
        // For simulator faults, the delay is set to 0 before the state is read; no banner upload
        // completed, so the LED state must be empty.
        m_sim->command(QStringLiteral("delay 0"));
        QCOMPARE(stateLines(QStringLiteral("LED ")), QStringList());
    }
}

void TestDeviceUploads::timeOutComesAtTheFirstPollPast3Seconds()
{
    QVERIFY(startLink());
    m_sim->command(QStringLiteral("silent on"));
    QVERIFY(!m_sim->waitForLine(QRegularExpression(QStringLiteral("^FAULTS "))).isEmpty());
    // Two keys, so a second frame would follow if the first reply came.
    CUploadServiceTypeDlg window(*m_link, Device,
                                 {keyOf(QStringLiteral("3=Bill")), keyOf(QStringLiteral("4=Tea"))});
    window.show();
    // Waits in real time until the first key frame arrived.
    QTRY_COMPARE(received().size(), 1);
    // At exactly 3000 ms the poll must not time out yet.
    m_clock->advance(3000);
    window.poll();
    QVERIFY(window.isVisible());
    // At 3001 ms the next poll times out: the limit is strictly more than 3 seconds.
    m_clock->advance(1);
    window.poll();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(CUploadDlg::TimedOut));
    // Only the first key was sent.
    QCOMPARE(window.sent(), 1);
}

void TestDeviceUploads::cancelSendsNothingMore()
{
    QVERIFY(startLink());
    // Replies come 300 ms late, leaving time to cancel while the first message waits.
    m_sim->command(QStringLiteral("delay 300"));
    QVERIFY(!m_sim->waitForLine(QRegularExpression(QStringLiteral("^FAULTS "))).isEmpty());
    CUploadLedMessageDlg window(
        *m_link, Device,
        {messageOf(QStringLiteral("0,0,0,1,1,A")), messageOf(QStringLiteral("0,0,0,1,1,B"))});
    window.show();
    QTRY_COMPARE(received().size(), 1);
    // Cancel is clicked with one frame out.
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // The late reply comes and is dropped: no second message, no end frame.
    QVERIFY(!m_sim->waitForLine(QRegularExpression(QStringLiteral("^TX .*LED message reply"))).isEmpty());
    // The wait covers any frame the late reply could still set off.
    QTest::qWait(300);
    QCOMPARE(received().size(), 1);
    // The devices hold no banner message.
    QCOMPARE(stateLines(QStringLiteral("LED ")), QStringList());
}

void TestDeviceUploads::syncClock()
{
    QVERIFY(startLink());
    CLedMessageSetDlg page(*m_data, *m_link);
    m_clock->setNow(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0))); // a Wednesday
    QVERIFY(page.syncClock());
    // The clock frame is checked in the simulator's state under CLOCK.
    QTRY_COMPARE(received().size(), 1);
    QCOMPARE(stateLines(QStringLiteral("CLOCK")),
             QStringList{"CLOCK AA C1 01 03 00 55 07 26 12 16 03 12 00 00 2E 55"});

    // On a closed link syncClock() returns false and shows the send failure.
    m_link->close();
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QVERIFY(!page.syncClock());
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Communications failed!"));
}

void TestDeviceUploads::adminSetsUpTheDevicesFromTheSettingsWindow()
{
    QVERIFY(startLink());
    m_data->login.userName = QStringLiteral("admin");
    m_data->login.accessType = 0;
    NoSettingsEffects effects;
    CSettingDlg dialog(*m_data, effects, *m_link);
    dialog.start();
    dialog.selectPage(CSettingDlg::ServiceTypesPage);
    // The current page is cast to the key page; a failed cast gives null and fails the test.
    auto* keys = qobject_cast<CServiceTypeSetDlg*>(dialog.currentPage());
    QVERIFY(keys);
    keys->addType(keyOf(QStringLiteral("11=Pay")));
    QCOMPARE(keys->upload(), int(QDialog::Accepted));
    dialog.selectPage(CSettingDlg::LedBannerPage);
    auto* banner = qobject_cast<CLedMessageSetDlg*>(dialog.currentPage());
    QVERIFY(banner);
    QVERIFY(banner->addMessage(messageOf(QStringLiteral("1,2,4,5,6,Hi"))));
    QCOMPARE(banner->upload(), int(QDialog::Accepted));
    QVERIFY(banner->syncClock());
    // The page edits leave Apply enabled, and apply() must succeed.
    QVERIFY(dialog.applyButton()->isEnabled());
    QVERIFY(dialog.apply());

    // Exactly three state lines, in order key, banner message, clock; each is matched by prefix
    // because more text follows " | ".
    const QStringList state = m_sim->state();
    QCOMPARE(state.size(), 3);
    QVERIFY(state.at(0).startsWith(QLatin1String("KEY 11 AA C1 01 03 01 85 05 0B 50 61 79 00 2F 55 | ")));
    QVERIFY(
        state.at(1).startsWith(QLatin1String("LED 0 AA C1 01 03 01 53 07 00 04 05 06 82 48 69 0C 55 | ")));
    QVERIFY(
        state.at(2).startsWith(QLatin1String("CLOCK AA C1 01 03 00 55 07 26 12 16 03 12 00 00 2E 55 | ")));
    // Applying stored the one banner message in TB_LedMessage.
    QCOMPARE(scalar(*m_data->db, QStringLiteral("SELECT COUNT(*) FROM TB_LedMessage")), 1);

    // The next call of key 11 is named by the new text.
    // The link is open already: its calls go to the board without a keeper,
    // and the board numbers them itself.
    TestViews views;
    // Built on the same database, config and lists as the settings window, reading time from the
    // test clock.
    CallBoard board(*m_data->db, m_data->config, m_data->lists, nullptr, *m_clock);
    views.watch(board);
    // Call events from the link go straight to the board.
    connect(m_link.get(), &DeviceLink::callEvent, &board, &CallBoard::handleCallEvent);
    // The simulated press uses key 11, so the status of the new row must end in the text just
    // uploaded.
    m_sim->command(QStringLiteral("press 12 11"));
    QTRY_COMPARE(views.rows.size(), 1);
    QVERIFY2(board.statusText(views.rows.first()).endsWith(QLatin1String(" Pay")),
             qPrintable(board.statusText(views.rows.first())));
    // The views were given the same status text the board reports.
    QCOMPARE(views.status, board.statusText(views.rows.first()));
}

QTEST_MAIN(TestDeviceUploads)
#include "tst_deviceuploads.moc"
