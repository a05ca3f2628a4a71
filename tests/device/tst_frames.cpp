// Receiver frames: cutting them out of the ring as reads arrive, checking,
// acknowledging and decoding them, and the command frames the PC sends.
// Expected bytes are written out by hand from the frame tables.
#include "CallEvent.h"
#include "CodePage.h"
#include "DebugOutput.h"
#include "Frame.h"
#include "FrameProcessor.h"
#include "Protocol.h"
#include "ReceiveRing.h"
#include "ReferenceItems.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

// Handed to processAll on every feed; callEvent expects it back unchanged as each call's Date.
constexpr int PcDate = 20250309;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Bytes 0 … L - 3 of a frame with its checksum and end byte appended.
QByteArray sealed(const QByteArray& body)
{
    // The checksum is the sum of every byte from the 0xAA head to the last data byte, modulo 256,
    // followed by the 0x55 end byte.
    unsigned sum = 0;
    for (char c : body)
        sum += static_cast<unsigned char>(c);
    return body + static_cast<char>(sum & 0xFF) + '\x55';
}

// A call of button `addr`, key 1, 23:59:59, aux 7, no text.
QByteArray callTo(quint16 addr)
{
    QByteArray body = hex("aa c2 03 01 05 81 0d 00 00 01 23 59 59 00 00 07 00 00 00 00");
    // Bytes 7 and 8 hold the button address big-endian, so 0x0102 becomes 01 02.
    body[7] = static_cast<char>(addr >> 8);
    body[8] = static_cast<char>(addr & 0xFF);
    return sealed(body);
}

// A stray data frame header that announces 255 bytes of data.
const QByteArray strayHeader = hex("aa c1 01 03 01 81 ff");

// Button 0x0102, key 1, 23:59:59, aux 7, no text.
const QByteArray call22 = hex("aa c2 03 01 05 81 0d 01 02 01 23 59 59 00 00 07 00 00 00 00 e3 55");
// Compared with call22, byte 1 goes from C2 to C1, byte 3 from 01 to 02, bytes 2 and 4 swap and
// command 0x81 becomes 0xA1; the checksum 03 is summed over the changed bytes.
const QByteArray call22Ack = hex("aa c1 05 02 03 a1 0d 01 02 01 23 59 59 00 00 07 00 00 00 00 03 55");
// Button 0x0A0B, cancel key, 12:30:00, aux 7, text "Tab".
const QByteArray call25 = hex("aa c2 03 01 05 81 10 0a 0b 0a 12 30 00 00 00 07 00 00 00 00 54 61 62 85 55");

const CodePage& cp1252()
{
    // Built once on first use and shared by every test; initTestCase checks that the converter
    // knows this code page before anything relies on it.
    static const CodePage codePage(QStringLiteral("CP1252"));
    return codePage;
}

// A frame processor that writes down everything it sends and delivers.
struct Recorder
{
    // Members are initialised in declaration order, so the four lists exist before processor is
    // built with callbacks that append to them.
    Recorder() : processor(cp1252(), output()) {}

    FrameProcessor::Output output()
    {
        FrameProcessor::Output out;
        // Every frame the processor sends back, such as an acknowledgement, is kept whole in sent.
        out.send = [this](const QByteArray& bytes) { sent.append(bytes); };
        // Records the action code of every delivery, and the call or the data only when one is
        // passed; a memory read reply brings bytes and no call.
        out.deliver = [this](const Protocol::Action& action, const CALL_EVENT* call,
                             const QByteArray* bytes) {
            codes.append(action.code);
            if (call)
                calls.append(*call);
            if (bytes)
                data.append(QByteArray(bytes->constData(), bytes->size())); // outlives the delivery
        };
        return out;
    }

    // The line has been quiet since the last bytes: what is left is given up.
    int quiet()
    {
        // lineQuiet only marks the moment; the stale bytes are given up when processAll runs next.
        processor.lineQuiet();
        return processor.processAll(PcDate);
    }

    int feed(const QByteArray& bytes)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const std::size_t n = static_cast<std::size_t>(bytes.size());
        // A ring that takes fewer bytes than offered makes feed return -1, which every caller
        // rejects, so no test runs on a silently cut stream.
        if (processor.ring().write(p, n) != n)
            return -1;
        // Returns what processAll returns; the rows count dropped frames in it along with handled
        // ones, as the 2 in the damaged-frame test shows.
        return processor.processAll(PcDate);
    }

    QStringList callSummaries() const
    {
        QStringList list;
        for (const CALL_EVENT& call : calls)
            list << QStringLiteral("%1|%2").arg(call.Addr, 4, 16, QLatin1Char('0')).arg(call.Text);
        return list;
    }

    QList<QByteArray> sent;
    QList<int> codes;
    QList<CALL_EVENT> calls;
    QList<QByteArray> data;
    FrameProcessor processor;
};

} // namespace

class TestFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cutting_data();
    void cutting();
    void longestDataFrameIsAwaitedWhole();
    void damagedFramesAreDropped_data();
    void damagedFramesAreDropped();
    void resynchronisation_data();
    void resynchronisation();
    void bytesAfterAQuietLineAreNotTheRestOfAStaleFrame();
    void acknowledgement_data();
    void acknowledgement();
    void callEvent_data();
    void callEvent();
    void encoders_data();
    void encoders();
    void codePageEncoding_data();
    void codePageEncoding();
    void textsAreCutAtCharacterBoundaries_data();
    void textsAreCutAtCharacterBoundaries();
    void chineseTextsReachTheDevicesByteForByte_data();
    void chineseTextsReachTheDevicesByteForByte();
    void ringKeepsOneByteFree_data();
    void ringKeepsOneByteFree();
};

void TestFrames::initTestCase()
{
    QVERIFY2(cp1252().isValid(), "iconv does not know CP1252");
    // Debug lines go nowhere unless a test installs its own sink.
    setDebugSink([](const QString&) {});
}

void TestFrames::cutting_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<int>>("callsAfter"); // calls handled after each write, so far
    QTest::addColumn<QStringList>("calls");     // address|text
    QTest::addColumn<int>("skipped");

    QTest::newRow("a call frame split across two writes is handled once, when its last byte arrives")
        << 0 << QList<QByteArray>{call22.left(10), call22.mid(10)} << QList<int>{0, 1} << QStringList{"0102|"}
        << 0;
    QTest::newRow("a call frame missing only its end byte waits for it")
        << 0 << QList<QByteArray>{call22.left(21), call22.right(1)} << QList<int>{0, 1}
        << QStringList{"0102|"} << 0;
    // The ring holds 8,192 bytes, so a 25-byte frame starting at 8180 has 12 bytes before the end
    // and 13 wrapped to the front.
    QTest::newRow("a call frame across the end of the ring is reassembled")
        << 8180 << QList<QByteArray>{call25} << QList<int>{1} << QStringList{"0a0b|Tab"} << 0;
    // The first read's 12 bytes end exactly at 8180 + 12 = 8192, so the second read starts at the
    // front of the ring.
    QTest::newRow("a call frame whose two reads meet at the end of the ring is reassembled")
        << 8180 << QList<QByteArray>{call25.left(12), call25.mid(12)} << QList<int>{0, 1}
        << QStringList{"0a0b|Tab"} << 0;
    // Five bytes come before the head, so skipped is 5.
    QTest::newRow("garbage before a frame is dropped byte by byte and the frame is still handled")
        << 0 << QList<QByteArray>{hex("13 55 00 ff 7e") + call22} << QList<int>{1} << QStringList{"0102|"}
        << 5;
    QTest::newRow("a lone 0xAA followed by a type byte with high nibble 0x8 is skipped")
        << 0 << QList<QByteArray>{hex("aa 81") + call22} << QList<int>{1} << QStringList{"0102|"} << 2;
    QTest::newRow("two call frames in one read are both handled")
        << 0 << QList<QByteArray>{call22 + call25} << QList<int>{2} << QStringList{"0102|", "0a0b|Tab"} << 0;
}

void TestFrames::cutting()
{
    QFETCH(int, start);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<int>, callsAfter);
    QFETCH(QStringList, calls);
    QFETCH(int, skipped);

    Recorder r;
    // Moves the ring's empty position so the frames written next cross its end.
    r.processor.ring().resetAt(static_cast<std::size_t>(start));
    for (qsizetype i = 0; i < writes.size(); ++i) {
        // Calls are counted after each read, so a frame handled too early or twice shows at that
        // step.
        QVERIFY(r.feed(writes.at(i)) >= 0);
        QCOMPARE(r.calls.size(), callsAfter.at(i));
    }
    QCOMPARE(r.callSummaries(), calls);
    QCOMPARE(r.sent.size(), calls.size()); // each call acknowledged once
    QCOMPARE(r.processor.skippedBytes(), quint64(skipped));
    // Nothing may stay buffered once every frame is complete.
    QCOMPARE(r.processor.ring().buffered(), std::size_t(0));
}

void TestFrames::longestDataFrameIsAwaitedWhole()
{
    // Memory read reply with N = 255: 264 bytes in all.
    QByteArray body = hex("aa c2 03 01 05 6a ff");
    // Header 7 + data 255 + checksum and end byte 2 = 264, the most one length byte can announce.
    for (int i = 0; i < 255; ++i)
        body.append(static_cast<char>(i));
    const QByteArray frame = sealed(body);
    QCOMPARE(frame.size(), 264);

    Recorder r;
    // One byte short, nothing is handled and all 263 bytes wait in the ring.
    QCOMPARE(r.feed(frame.left(263)), 0);
    QCOMPARE(r.processor.ring().buffered(), std::size_t(263));
    QCOMPARE(r.feed(frame.right(1)), 1);
    QCOMPARE(r.codes, QList<int>{Protocol::MemoryReadData});
    // The delivered data is the 255 bytes between the header and the checksum.
    QCOMPARE(r.data.value(0), body.mid(7));
    // Memory read replies get no acknowledgement.
    QVERIFY(r.sent.isEmpty());
}

void TestFrames::damagedFramesAreDropped_data()
{
    QTest::addColumn<QByteArray>("damaged");

    QTest::newRow("a wrong end byte drops the frame")
        << hex("aa c2 03 01 05 81 10 0a 0b 0a 12 30 00 00 00 07 00 00 00 00 54 61 62 85 54");
    QTest::newRow("a wrong checksum drops the frame")
        << hex("aa c2 03 01 05 81 10 0a 0b 0a 12 30 00 00 00 07 00 00 00 00 54 61 62 86 55");
}

void TestFrames::damagedFramesAreDropped()
{
    QFETCH(QByteArray, damaged);

    Recorder r;
    // Two frames are counted: the damaged one, dropped, then call22, handled.
    QCOMPARE(r.feed(damaged + call22), 2);
    QCOMPARE(r.processor.droppedFrames(), quint64(1));
    QCOMPARE(r.sent, QList<QByteArray>{call22Ack}); // nothing for the damaged one
    QCOMPARE(r.callSummaries(), QStringList{"0102|"});
}

void TestFrames::resynchronisation_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<bool>>("quietAfter"); // the line falls quiet after the write
    QTest::addColumn<QList<int>>("callsAfter");  // calls handled after each write, so far
    QTest::addColumn<QStringList>("calls");      // address|text
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("skipped");

    QByteArray twelve;
    QStringList twelveCalls;
    // Twelve 22-byte calls to buttons 1 to 12, listed in the order they are expected.
    for (quint16 addr = 1; addr <= 12; ++addr) {
        twelve += callTo(addr);
        twelveCalls << QStringLiteral("%1|").arg(addr, 4, 16, QLatin1Char('0'));
    }
    const QByteArray three = callTo(1) + callTo(2) + callTo(3);
    const QStringList threeCalls{"0001|", "0002|", "0003|"};

    // 7 + 12 * 22 bytes cover the 264 announced; byte 263 is no end byte.
    QTest::newRow(
        "a stray header announcing 255 bytes loses one byte and the twelve calls in its span are found")
        << QList<QByteArray>{strayHeader + twelve} << QList<bool>{false} << QList<int>{12} << twelveCalls << 1
        << 6;
    // The announced 29 bytes end on the call's end byte, so the checksum
    // is what fails.
    QTest::newRow("a frame that fails its checksum loses one byte and the call inside its span is found")
        << QList<QByteArray>{hex("aa c1 01 03 01 81 14") + call22} << QList<bool>{false} << QList<int>{1}
        << QStringList{"0102|"} << 1 << 6;
    // Of the call's first ten bytes, one is lost with the dropped frame and nine are skipped: 1 +
    // 9 = 10.
    QTest::newRow("a call cut short by the next call loses one byte and the next call is found")
        << QList<QByteArray>{call25.left(10) + call22} << QList<bool>{false} << QList<int>{1}
        << QStringList{"0102|"} << 1 << 9;
    // The stray header waits for 257 more bytes until the quiet line gives it up; only then are
    // the three calls after it found.
    QTest::newRow(
        "an incomplete frame is given up when the line falls quiet and the calls after it are found")
        << QList<QByteArray>{strayHeader, three} << QList<bool>{true, false} << QList<int>{0, 3} << threeCalls
        << 1 << 6;
    // The call lies inside the 264 bytes the stray header announced, so it is found only when the
    // quiet line follows the empty second write.
    QTest::newRow("a call inside the span of an incomplete frame waits for the line to fall quiet")
        << QList<QByteArray>{strayHeader + callTo(1), QByteArray()} << QList<bool>{false, true}
        << QList<int>{0, 1} << QStringList{"0001|"} << 1 << 6;
    // The quiet line drops the ten-byte start (one byte lost, nine skipped); the twelve bytes
    // after it have no head of their own and are skipped too: 9 + 12 = 21.
    QTest::newRow("the rest of a call that comes after the line fell quiet is not joined to its start")
        << QList<QByteArray>{call22.left(10), call22.mid(10)} << QList<bool>{true, true} << QList<int>{0, 0}
        << QStringList{} << 1 << 21;
    // With no quiet line between them the two parts join, and nothing is dropped or skipped.
    QTest::newRow("a call split across two writes without a quiet line between them is found")
        << QList<QByteArray>{call22.left(10), call22.mid(10)} << QList<bool>{false, true} << QList<int>{0, 1}
        << QStringList{"0102|"} << 0 << 0;
}

void TestFrames::resynchronisation()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<bool>, quietAfter);
    QFETCH(QList<int>, callsAfter);
    QFETCH(QStringList, calls);
    QFETCH(int, dropped);
    QFETCH(int, skipped);

    QStringList lines;
    // Collects the debug lines so that the drop and skip reports can be counted.
    setDebugSink([&lines](const QString& line) { lines << line; });
    // The sink holds lines by reference; the guard puts a silent sink back before lines goes out
    // of scope, even when a QCOMPARE returns early.
    const auto silence = qScopeGuard([] { setDebugSink([](const QString&) {}); });

    Recorder r;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        QVERIFY(r.feed(writes.at(i)) >= 0);
        // quiet also runs processAll, so calls freed by giving up a stale frame count in this
        // step.
        if (quietAfter.at(i))
            r.quiet();
        QCOMPARE(r.calls.size(), callsAfter.at(i));
    }
    QCOMPARE(r.callSummaries(), calls);
    QCOMPARE(r.sent.size(), calls.size());
    QCOMPARE(r.processor.droppedFrames(), quint64(dropped));
    QCOMPARE(r.processor.skippedBytes(), quint64(skipped));
    QCOMPARE(r.processor.ring().buffered(), std::size_t(0));

    // One line for each frame dropped; the bytes skipped come summed up in
    // one line when reported, never one line each.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Frame dropped \\("))).size(), dropped);
    QCOMPARE(lines.size(), dropped);
    // Skipped bytes are reported only on request, as one summary line.
    r.processor.reportSkipped();
    if (skipped > 0)
        QCOMPARE(lines.mid(dropped),
                 QStringList{QStringLiteral("Found not head.: %1 bytes skipped").arg(skipped)});
    else
        QCOMPARE(lines.size(), dropped);
}

void TestFrames::bytesAfterAQuietLineAreNotTheRestOfAStaleFrame()
{
    // The parser decides that the line fell quiet while the reader puts new
    // bytes into the ring: only what was there before is given up, and a
    // call among the new bytes still waits for its rest.
    Recorder r;
    // Seven bytes that announce 264 cannot complete, so nothing is handled.
    QCOMPARE(r.feed(strayHeader), 0);
    r.processor.lineQuiet();
    const QByteArray second = callTo(2);
    QCOMPARE(r.feed(callTo(1) + second.left(10)), 2); // the stray header dropped, call 1 handled
    QCOMPARE(r.callSummaries(), QStringList{"0001|"});
    // The first ten bytes of call 2 came after the quiet line and wait for the rest.
    QCOMPARE(r.processor.ring().buffered(), std::size_t(10));
    // The remaining twelve bytes complete call 2.
    QCOMPARE(r.feed(second.mid(10)), 1);
    QCOMPARE(r.callSummaries(), (QStringList{"0001|", "0002|"}));
    QCOMPARE(r.processor.droppedFrames(), quint64(1));
}

void TestFrames::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("ack"); // empty when none is due

    QTest::newRow("a short frame is answered with 9 bytes")
        << hex("aa 02 10 20 30 40 05 51 55") << hex("aa 01 30 02 10 a0 05 92 55");
    QTest::newRow("a medium frame is answered with 17 bytes")
        << hex("aa 43 11 22 33 44 01 02 03 04 05 06 07 08 09 c4 55")
        << hex("aa 41 33 03 11 a4 01 02 03 04 05 06 07 08 09 03 55");
    QTest::newRow("a call frame is answered with command 0xA1 and header bytes 2 and 4 exchanged")
        << call22 << call22Ack;
    QTest::newRow("a memory read reply is not answered")
        << sealed(hex("aa c2 03 01 05 6a 05 00 00 01 00 7f")) << QByteArray();
}

void TestFrames::acknowledgement()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, ack);

    Recorder r;
    QCOMPARE(r.feed(received), 1);
    // An acknowledgement, when one is due, is the only frame sent in reply.
    QCOMPARE(r.sent, ack.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{ack});
}

void TestFrames::callEvent_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("addr");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("time");
    QTest::addColumn<int>("aux");
    QTest::addColumn<QString>("text");

    // Time is packed BCD: 23 59 59 gives 23 * 3600 + 59 * 60 + 59 = 86399.
    QTest::newRow("a 22-byte call frame has no text, and BCD 23:59:59 is 86399 seconds")
        << call22 << 0x0102 << 1 << 86399 << 7 << QString();
    // Length 0x10 is 13 fixed data bytes plus three text bytes; key 0x0A is 10, and 12:30:00 is
    // 45000 seconds.
    QTest::newRow("a 25-byte call frame carries three characters")
        << call25 << 0x0A0B << 10 << 45000 << 7 << QStringLiteral("Tab");
    QTest::newRow("text bytes are read in the device code page")
        << sealed(hex("aa c2 03 01 05 81 0f 00 07 02 00 00 09 00 00 00 00 00 00 00 80 e9")) << 0x0007 << 2
        << 9 << 0 << QStringLiteral("\u20AC\u00E9");
    QTest::newRow("a call text of 40 characters keeps the first 32")
        << sealed(hex("aa c2 03 01 05 81 35 ff fe 03 10 10 10 00 00 01 00 00 00 00"
                      "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54"
                      "55 56 57 58 59 5a 30 31 32 33 34 35 36 37 38 39 61 62 63 64"))
        << 0xFFFE << 3 << 36610 << 1 << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

void TestFrames::callEvent()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, addr);
    QFETCH(int, keyCode);
    QFETCH(int, time);
    QFETCH(int, aux);
    QFETCH(QString, text);

    Recorder r;
    QCOMPARE(r.feed(frame), 1);
    QCOMPARE(r.codes, QList<int>{Protocol::CallEventCode});
    QCOMPARE(r.calls.size(), 1);
    const CALL_EVENT& call = r.calls.first();
    QCOMPARE(int(call.Addr), addr);
    QCOMPARE(int(call.KeyCode), keyCode);
    QCOMPARE(int(call.Time), time);
    QCOMPARE(int(call.Aux), aux);
    // The date is the PcDate given to processAll.
    QCOMPARE(call.Date, PcDate);
    QCOMPARE(call.Text, text);
}

void TestFrames::encoders_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the clock of Sunday 2025-03-09 14:05:07 goes to device 0 in 16 bytes")
        << Protocol::clock(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 7)))
        << hex("aa c1 01 03 00 55 07 25 03 09 00 14 05 07 1c 55");
    QTest::newRow("a year past 2099 is sent modulo 100")
        << Protocol::clock(QDateTime(QDate(2126, 1, 2), QTime(0, 0, 0)))
        << hex("aa c1 01 03 00 55 07 26 01 02 03 00 00 00 f7 55");
    QTest::newRow("a year before 2000 is sent modulo 100, not as a negative number")
        << Protocol::clock(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)))
        << hex("aa c1 01 03 00 55 07 99 12 31 05 23 59 59 81 55");

    CALLER_ITEM button;
    button.Addr = 0x0123;
    button.WarningTone = 2;
    button.Colour = 3;
    button.AlarmOut = 1;
    button.SName = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("registering a button with a 20-character name sends N = 26 and 16 name bytes")
        << Protocol::registerButton(2, &button, cp1252())
        << hex("aa c1 01 03 02 21 1a 01 23 0a ff ff ff 02 03 01 01"
               "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 66 55");
    button.SName = QStringLiteral("\x01"
                                  "ABCDEFG\nHIJKLMNOPQ\x1b"
                                  "RST");
    QTest::newRow("control characters in a button name never reach the frame")
        << Protocol::registerButton(2, &button, cp1252())
        << hex("aa c1 01 03 02 21 1a 01 23 0a ff ff ff 02 03 01 01"
               "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 66 55");
    QTest::newRow("registering without a button ends the registration")
        << Protocol::registerButton(2, nullptr, cp1252())
        << hex("aa c1 01 03 02 21 0a 00 00 ee ff ff ff 00 00 01 00 88 55");

    SERVICE_TYPE_ITEM water;
    water.KeyCode = 5;
    water.Type = QStringLiteral("Water");
    QTest::newRow("a service key carries the key code, the text and a zero byte")
        << Protocol::serviceKey(2, water, cp1252()) << hex("aa c1 01 03 02 85 07 05 57 61 74 65 72 00 05 55");
    water.Type = QStringLiteral("Wa\r\nter\t");
    QTest::newRow("control characters in a key text never reach the frame")
        << Protocol::serviceKey(2, water, cp1252()) << hex("aa c1 01 03 02 85 07 05 57 61 74 65 72 00 05 55");
    SERVICE_TYPE_ITEM dessert;
    dessert.KeyCode = 9;
    dessert.Type = QStringLiteral("Dessert menu");
    QTest::newRow("a service key text is cut to 7 bytes")
        << Protocol::serviceKey(2, dessert, cp1252())
        << hex("aa c1 01 03 02 85 09 09 44 65 73 73 65 72 74 00 e2 55");

    LED_MESSAGE_ITEM message;
    message.DisplayMode = 2;
    message.IntervalTime = 3;
    message.RetentionTime = 4;
    message.DataType = 1;
    message.Color = 2;
    message.Content = QStringLiteral("Hi");
    QTest::newRow("an LED message carries its number, modes, type and colour, and text")
        << Protocol::ledMessage(2, 1, &message, cp1252())
        << hex("aa c1 01 03 02 53 07 01 02 03 04 82 48 69 08 55");
    message.Content = QStringLiteral("\x1b[2JH\x7fi\u0085");
    QTest::newRow("control characters in a banner text never reach the frame")
        << Protocol::ledMessage(2, 1, &message, cp1252())
        << hex("aa c1 01 03 02 53 0a 01 02 03 04 82 5b 32 4a 48 69 e2 55");
    QTest::newRow("an LED message without a record ends an upload of that many messages")
        << Protocol::ledMessage(2, 3, nullptr, cp1252()) << hex("aa c1 01 03 02 53 05 03 ff 01 00 00 cc 55");
    LED_MESSAGE_ITEM outOfRange = message;
    outOfRange.DataType = 3;
    outOfRange.Color = 200;
    outOfRange.Content = QString();
    QTest::newRow("a type and a colour beyond their fields are masked to them")
        << Protocol::ledMessage(2, 0, &outOfRange, cp1252())
        << hex("aa c1 01 03 02 53 05 00 02 03 04 c8 9a 55");

    QTest::newRow("a memory size request has no data")
        << Protocol::memorySize(2) << hex("aa c1 01 03 02 68 00 d9 55");
    QTest::newRow("a memory read carries the address big-endian")
        << Protocol::memoryRead(2, 0x00012345) << hex("aa c1 01 03 02 67 04 00 01 23 45 45 55");
    std::uint8_t block[32];
    for (int i = 0; i < 32; ++i)
        block[i] = static_cast<std::uint8_t>(i);
    QTest::newRow("a memory write carries the address and 32 bytes of the image")
        << Protocol::memoryWrite(2, 0x100, block)
        << hex("aa c1 01 03 02 66 24 00 00 01 00"
               "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e "
               "1f"
               "ec 55");
}

void TestFrames::encoders()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);

    // Compared as spaced hex so a failure shows which byte differs.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestFrames::codePageEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("characters of the code page take their byte")
        << QStringLiteral("a\u20AC\u00E9") << hex("61 80 e9");
    // U+4E2D has no CP1252 byte, so it becomes 00 and b still follows.
    QTest::newRow("a character with no equivalent becomes a zero byte and the rest still converts")
        << QStringLiteral("a\u4E2Db") << hex("61 00 62");
    // U+1F600 is two UTF-16 units in a QString yet yields one zero byte.
    QTest::newRow("a character outside the basic plane becomes one zero byte")
        << QStringLiteral("x\U0001F600y") << hex("78 00 79");
    QTest::newRow("control characters (C0, DEL, C1) are left out") << QStringLiteral("\x01"
                                                                                     "a\tb\nc\x1b"
                                                                                     "d\x7f"
                                                                                     "e\u0085\u009f"
                                                                                     "f")
                                                                   << hex("61 62 63 64 65 66");
}

void TestFrames::codePageEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(cp1252().encode(text).toHex(' '), bytes.toHex(' '));
}

void TestFrames::textsAreCutAtCharacterBoundaries_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("encodable");

    QTest::newRow("a two-byte character that would straddle the limit is left out")
        << "GBK" << QStringLiteral("abcd\u4E2D\u6587") << 7 << hex("61 62 63 64 d6 d0") << true;
    QTest::newRow("one that ends exactly at the limit stays")
        << "GBK" << QStringLiteral("abc\u4E2D\u6587") << 7 << hex("61 62 63 d6 d0 ce c4") << true;
    QTest::newRow("a 16-byte name of fifteen letters and a two-byte character keeps the letters")
        << "GBK" << QStringLiteral("ABCDEFGHIJKLMNO\u4E2D") << 16
        << hex("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f") << true;
    QTest::newRow("a four-byte GB18030 character that would straddle the limit is left out")
        << "GB18030" << QStringLiteral("\u4E2D\U0001F600") << 5 << hex("d6 d0") << true;
    QTest::newRow("a four-byte GB18030 character that ends at the limit stays")
        << "GB18030" << QStringLiteral("\u4E2D\U0001F600") << 6 << hex("d6 d0 94 39 fc 36") << true;
    // e with the combining accent takes 1 + 4 = 5 bytes; 3 + 5 = 8 exceeds 7, so both are left
    // out.
    QTest::newRow("a letter is not cut from the accent that follows it")
        << "GB18030" << QStringLiteral("Cafe\u0301") << 7 << hex("43 61 66") << true;
    QTest::newRow("a letter and its accent that fit stay together")
        << "GB18030" << QStringLiteral("Cafe\u0301") << 8 << hex("43 61 66 65 81 30 bc 37") << true;
    QTest::newRow("single-byte code pages cut at the limit")
        << "CP1252" << QStringLiteral("Dessert menu") << 7 << hex("44 65 73 73 65 72 74") << true;
    // encode still gives 00 for the missing character; only canEncode reports it.
    QTest::newRow("a character the code page cannot carry is told")
        << "CP1252" << QStringLiteral("a\u4E2Db") << 86 << hex("61 00 62") << false;
}

void TestFrames::textsAreCutAtCharacterBoundaries()
{
    QFETCH(QString, codePage);
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, encodable);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    QCOMPARE(cp.encode(text, maxBytes).toHex(' '), bytes.toHex(' '));
    // canEncode looks at the whole text, not at the cut.
    QCOMPARE(cp.canEncode(text), encodable);

    // For the 16-byte row the same cut must show up in a registration frame.
    if (codePage == QLatin1String("GBK") && maxBytes == 16) {
        CALLER_ITEM button;
        button.Addr = 12;
        button.SName = text;
        const QByteArray frame = Protocol::registerButton(1, &button, cp);
        // Name bytes start at index 17, after 7 header and 10 fixed bytes, and stop before the
        // checksum and end byte.
        QCOMPARE(frame.mid(17, frame.size() - 19).toHex(' '), bytes.toHex(' '));
    }
}

void TestFrames::chineseTextsReachTheDevicesByteForByte_data()
{
    QTest::addColumn<bool>("banner"); // a banner message, else a key text
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // what the frame carries from the text

    QTest::newRow("a key text that fits") << false << QStringLiteral("\u52A0\u6C34") << hex("bc d3 cb ae 00");
    // Five two-byte characters need ten bytes; three fit in seven, and the fourth would end at 8.
    QTest::newRow("a key text longer than its seven bytes keeps its first whole characters")
        << false << QStringLiteral("\u8BF7\u7ED3\u8D26\u4E70\u5355") << hex("c7 eb bd e1 d5 cb 00");
    QTest::newRow("a banner message with a four-byte character")
        << true << QStringLiteral("\u6B22\u8FCE\u5149\u4E34\U0001F600")
        << hex("bb b6 d3 ad b9 e2 c1 d9 94 39 fc 36");
}

void TestFrames::chineseTextsReachTheDevicesByteForByte()
{
    QFETCH(bool, banner);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // The installation's code page as Varnick.ini names it.
    const CodePage cp(QStringLiteral("GB18030"));
    QVERIFY(cp.isValid());

    QByteArray frame;
    if (banner) {
        LED_MESSAGE_ITEM message;
        message.Content = text;
        frame = Protocol::ledMessage(1, 3, &message, cp);
    } else {
        SERVICE_TYPE_ITEM type;
        type.KeyCode = 5;
        type.Type = text;
        frame = Protocol::serviceKey(1, type, cp);
    }
    // The text follows the fields before it and ends the data, before the
    // frame's checksum and end bytes.
    const QByteArray data = frame.mid(frame.size() - 2 - bytes.size(), bytes.size());
    QCOMPARE(data.toHex(' '), bytes.toHex(' '));
    // and reads back as the text's first characters.
    const QByteArray carried = bytes.endsWith('\0') ? bytes.chopped(1) : bytes;
    // startsWith, because a cut text holds only the first characters.
    QVERIFY(text.startsWith(cp.decode(carried)));
}

void TestFrames::ringKeepsOneByteFree_data()
{
    QTest::addColumn<int>("start");

    QTest::newRow("from the start of the ring") << 0;
    QTest::newRow("from near its end, wrapping") << 8180;
}

void TestFrames::ringKeepsOneByteFree()
{
    QFETCH(int, start);

    ReceiveRing ring;
    // Start 8180 makes the 8,191 bytes wrap after twelve.
    ring.resetAt(static_cast<std::size_t>(start));
    const QByteArray bytes(8192, '\x11');
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The ring's 8,192 slots take at most 8,191 bytes.
    QCOMPARE(ring.write(p, 8191), std::size_t(8191));
    QCOMPARE(ring.buffered(), std::size_t(8191));
    QCOMPARE(ring.freeSpace(), std::size_t(0));
    // A full ring accepts nothing and reports 0 written.
    QCOMPARE(ring.write(p, 1), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"
