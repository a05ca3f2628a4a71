/*
 * Drives MemoryTransfer, which reads or writes a device's whole memory in blocks of
 * Protocol::MemoryBlock bytes (32, going by the block counts below), against a fake device held in
 * memory. FakeChannel records every frame the transfer sends. answerAll then plays the device: it
 * walks that growing list and feeds a reply for each frame back through handleReply, which makes
 * the transfer send its next frame. Each transfer begins with start(), which sends a size request,
 * and the size reply fixes how many block commands follow. The tests check the frames' addresses
 * and order, the bytes moved, the end states isFinished and hasEnded with their message ids, the
 * timeout through TestClock and poll, and that stray, late or short replies change nothing.
 */
#include "CommandChannel.h"
#include "MemoryTransfer.h"
#include "Protocol.h"
#include "TestClock.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Keeps each frame sent, in order, so the tests can read the command byte at offset 5, the device
// address at 4 and the block address at 7 to 10.
class FakeChannel : public CommandChannel
{
public:
    bool sendFrame(const QByteArray& frame) override
    {
        // With failWrites set, a send reports failure and the frame is not recorded, so frames
        // lists only what reached the device.
        if (failWrites)
            return false;
        frames << frame;
        return true;
    }

    QList<QByteArray> frames;
    bool failWrites = false;
};

// Four bytes, most significant first, the way reply data carries a block address: 0x60 gives 00 00
// 00 60.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>(value >> shift));
    return bytes;
}

// Reads the block address a command frame carries in bytes 7 to 10, most significant first, the
// inverse of bigEndian.
quint32 addressIn(const QByteArray& frame)
{
    quint32 value = 0;
    for (int i = 7; i < 11; ++i)
        value = value << 8 | static_cast<quint8>(frame.at(i));
    return value;
}

// A device with `memory`: answers each frame the transfer sends until it
// stops sending. Returns the number of block commands it answered.
int answerAll(MemoryTransfer& transfer, FakeChannel& channel, QByteArray& memory)
{
    int blocks = 0;
    // frames.size() is read again on each pass because every handleReply below may append the next
    // command; the loop ends when a reply brings no new frame.
    for (qsizetype next = 0; next < channel.frames.size(); ++next) {
        // A copy, not a reference, because handleReply appends to the same list, which may
        // reallocate.
        const QByteArray frame = channel.frames.at(next);
        switch (static_cast<quint8>(frame.at(5))) {
        case Protocol::MemorySize:
            // The size travels in the reply's value argument, with no data.
            transfer.handleReply(Protocol::MemorySizeReplyCode, static_cast<quint32>(memory.size()), {});
            break;
        case Protocol::MemoryRead: {
            const quint32 address = addressIn(frame);
            // A block reaching past the device's end is filled up with 0xFF, so a read of a
            // 100-byte device still gets a full block at 96: 4 real bytes and 28 of 0xFF.
            QByteArray block = memory.mid(address, Protocol::MemoryBlock);
            block.append(QByteArray(Protocol::MemoryBlock - block.size(), '\xFF'));
            ++blocks;
            transfer.handleReply(Protocol::MemoryReadData, 0, bigEndian(address) + block);
            break;
        }
        case Protocol::MemoryWrite: {
            const quint32 address = addressIn(frame);
            // Block data follows the address at offset 11.
            const QByteArray block = frame.mid(11, Protocol::MemoryBlock);
            // Only the part inside the device is stored: a 100-byte device keeps 4 bytes of the
            // block written at 96 and drops the rest.
            if (address < static_cast<quint32>(memory.size())) {
                const qsizetype fits = std::min<qsizetype>(block.size(), memory.size() - address);
                memory.replace(address, fits, block.left(fits));
            }
            ++blocks;
            // A write is acknowledged with its address alone.
            transfer.handleReply(Protocol::MemoryWriteReply, 0, bigEndian(address));
            break;
        }
        default:
            break;
        }
    }
    return blocks;
}

// Byte i is (i + start) * 7 kept to eight bits: counting(3) gives 0, 7, 14 and counting(3, 3)
// gives 21, 28, 35. An image made with start 3 therefore differs from device memory made with 0,
// so a write shows where it landed.
QByteArray counting(qsizetype size, int start = 0)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + start) * 7);
    return bytes;
}

} // namespace

class TestMemoryTransfer : public QObject
{
    Q_OBJECT

private slots:
    void wholeMemory_data();
    void wholeMemory();
    void badSizeEndsWith119_data();
    void badSizeEndsWith119();
    void otherAddressDoesNotAdvanceAndTimesOut();
    void shortRepliesAreIgnored_data();
    void shortRepliesAreIgnored();
    void failedWriteEndsAtOnce();
};

void TestMemoryTransfer::wholeMemory_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("deviceSize");
    QTest::addColumn<int>("imageSize"); // write: the image sent
    // Counts block commands only; the size request makes the frame count one more.
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("moved"); // bytes read or written

    QTest::newRow("read 0x1000 bytes: 128 blocks") << false << 0x1000 << 0 << 128 << 0x1000;
    QTest::newRow("read 100 bytes: four blocks, the last one 4 bytes") << false << 100 << 0 << 4 << 100;
    QTest::newRow("read one byte") << false << 1 << 0 << 1 << 1;
    QTest::newRow("write 4096 bytes: 128 blocks") << true << 4096 << 4096 << 128 << 4096;
    QTest::newRow("write an image longer than the device: only the device's size")
        << true << 4096 << 5000 << 128 << 4096;
    QTest::newRow("write 100 bytes to a device of 100: four blocks, the last one padded")
        << true << 100 << 100 << 4 << 100;
    // The 100 bytes end inside the block at 96, so that block is read before it is written. The
    // addresses run 0, 32, 64, 96, 96, five blocks, and bytes 100 to 127 come back unchanged.
    QTest::newRow("write 100 bytes to a larger device: the last block's rest read first, kept")
        << true << 4096 << 100 << 5 << 100;
}

void TestMemoryTransfer::wholeMemory()
{
    QFETCH(bool, write);
    QFETCH(int, deviceSize);
    QFETCH(int, imageSize);
    QFETCH(int, blocks);
    QFETCH(int, moved);

    FakeChannel channel;
    TestClock clock;
    QByteArray memory = counting(deviceSize);
    const QByteArray before = memory;
    const QByteArray image = counting(imageSize, 3);
    // Device address 5, which every frame must carry in byte 4.
    MemoryTransfer transfer(channel, clock, 5,
                            write ? MemoryTransfer::Mode::Write : MemoryTransfer::Mode::Read, image);
    QVERIFY(transfer.start());
    QCOMPARE(answerAll(transfer, channel, memory), blocks);
    QVERIFY(transfer.isFinished());
    // A transfer that completes is finished but not ended, and its message id stays 0; the failure
    // tests below expect the opposite.
    QVERIFY(!transfer.hasEnded());
    QCOMPARE(transfer.messageId(), 0);
    QCOMPARE(transfer.size(), quint32(moved));
    // The address advances by the bytes moved, not by whole blocks: it ends at 100, not 128.
    QCOMPARE(transfer.address(), quint32(moved));
    QCOMPARE(channel.frames.size(), blocks + 1);
    // Every frame goes to the device address, block addresses in order.
    for (int i = 0; i < channel.frames.size(); ++i) {
        QCOMPARE(quint8(channel.frames.at(i).at(4)), quint8(5));
        // Frame i carries block i - 1, except that a repeated last block keeps its address: for
        // 100 bytes, (100 - 1) / 32 = 3 caps it at 96.
        if (i > 0)
            QCOMPARE(addressIn(channel.frames.at(i)), quint32(std::min(i - 1, (moved - 1) / 32) * 32));
    }
    if (write) {
        QCOMPARE(memory.left(moved), image.left(moved));
        // Bytes past what was written keep the device's own values.
        QCOMPARE(memory.mid(moved), before.mid(moved));
        // A short last block past the device's end is padded, never read
        // past the image.
        if (moved % 32 != 0 && moved == deviceSize)
            QCOMPARE(channel.frames.last().mid(11 + moved % 32, 32 - moved % 32),
                     QByteArray(32 - moved % 32, '\xFF'));
    } else {
        // A read's image holds exactly the device's bytes and none of the 0xFF padding.
        QCOMPARE(transfer.image(), memory);
    }

    // Late replies change nothing.
    QVERIFY(!transfer.handleReply(Protocol::MemoryReadData, 0, bigEndian(0) + QByteArray(32, 'x')));
    QCOMPARE(channel.frames.size(), blocks + 1);
}

void TestMemoryTransfer::badSizeEndsWith119_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<quint32>("size");

    QTest::newRow("read, size 0") << false << 0u;
    QTest::newRow("write, size 0") << true << 0u;
    // One byte past 16 MiB, and the largest 32-bit value, end the transfer just as size 0 does.
    QTest::newRow("read, 16 MiB and one byte") << false << quint32(16 * 1024 * 1024 + 1);
    QTest::newRow("read, 0xFFFFFFFF") << false << 0xFFFFFFFFu;
}

void TestMemoryTransfer::badSizeEndsWith119()
{
    QFETCH(bool, write);
    QFETCH(quint32, size);

    FakeChannel channel;
    TestClock clock;
    MemoryTransfer transfer(channel, clock, 1,
                            write ? MemoryTransfer::Mode::Write : MemoryTransfer::Mode::Read,
                            QByteArray(64, 'a'));
    QVERIFY(transfer.start());
    // handleReply still returns true for the reply it took, although the transfer ends and only
    // the size request was ever sent.
    QVERIFY(transfer.handleReply(Protocol::MemorySizeReplyCode, size, {}));
    QVERIFY(transfer.hasEnded());
    QVERIFY(!transfer.isFinished());
    QCOMPARE(transfer.messageId(), 119);
    QCOMPARE(channel.frames.size(), 1);
}

void TestMemoryTransfer::otherAddressDoesNotAdvanceAndTimesOut()
{
    FakeChannel channel;
    TestClock clock;
    MemoryTransfer transfer(channel, clock, 1, MemoryTransfer::Mode::Read);
    QVERIFY(transfer.start());
    // A 128-byte device, read in four blocks at 0, 32, 64 and 96.
    QVERIFY(transfer.handleReply(Protocol::MemorySizeReplyCode, 128, {}));
    QVERIFY(transfer.handleReply(Protocol::MemoryReadData, 0, bigEndian(0) + QByteArray(32, 'a')));
    // The reply at 0 is taken and the read of 32 is sent, which makes three frames with the size
    // request.
    QCOMPARE(transfer.address(), 32u);
    // With the read of 32 outstanding, the transfer has not timed out 2000 later but has timed out
    // by 3001.
    clock.advance(2000);
    // The block before, and one ahead: neither moves it on.
    QVERIFY(!transfer.handleReply(Protocol::MemoryReadData, 0, bigEndian(0) + QByteArray(32, 'b')));
    QVERIFY(!transfer.handleReply(Protocol::MemoryReadData, 0, bigEndian(64) + QByteArray(32, 'c')));
    // A write reply in a read transfer is refused too.
    QVERIFY(!transfer.handleReply(Protocol::MemoryWriteReply, 0, bigEndian(32)));
    QCOMPARE(transfer.address(), 32u);
    QCOMPARE(transfer.image().left(32), QByteArray(32, 'a'));
    QCOMPARE(channel.frames.size(), 3);
    // poll returns false while the wait is within its limit and true once it has ended the
    // transfer.
    QVERIFY(!transfer.poll());
    clock.advance(1001);
    QVERIFY(transfer.poll());
    QVERIFY(transfer.hasEnded());
    QCOMPARE(transfer.messageId(), 118);
    // After the timeout even the expected reply is refused, and nothing more is sent.
    QVERIFY(!transfer.handleReply(Protocol::MemoryReadData, 0, bigEndian(32) + QByteArray(32, 'd')));
    QCOMPARE(channel.frames.size(), 3);
}

void TestMemoryTransfer::shortRepliesAreIgnored_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("length"); // of the reply's data, address included

    // A read reply needs 36 bytes, 4 of address and 32 of data, so 35 is one short.
    QTest::newRow("a read reply of 35 bytes") << false << 35;
    QTest::newRow("a read reply with the address only") << false << 4;
    QTest::newRow("a read reply of 3 bytes") << false << 3;
    QTest::newRow("an empty read reply") << false << 0;
    // A write reply needs its whole 4-byte address.
    QTest::newRow("a write reply of 3 bytes") << true << 3;
    QTest::newRow("an empty write reply") << true << 0;
}

void TestMemoryTransfer::shortRepliesAreIgnored()
{
    QFETCH(bool, write);
    QFETCH(int, length);

    FakeChannel channel;
    TestClock clock;
    MemoryTransfer transfer(channel, clock, 1,
                            write ? MemoryTransfer::Mode::Write : MemoryTransfer::Mode::Read,
                            QByteArray(64, 'a'));
    QVERIFY(transfer.start());
    QVERIFY(transfer.handleReply(Protocol::MemorySizeReplyCode, 64, {}));
    // The reply's bytes sit at the end of a buffer of their own, so that a
    // read past them is caught under AddressSanitizer.
    const QByteArray whole = bigEndian(0) + QByteArray(32, 'z');
    // std::max keeps the allocation at least one byte for the empty case. fromRawData does not
    // copy, so the QByteArray reads straight from this buffer.
    const std::unique_ptr<char[]> exact(new char[static_cast<size_t>(std::max(length, 1))]);
    std::memcpy(exact.get(), whole.constData(), static_cast<size_t>(length));
    const QByteArray data = QByteArray::fromRawData(exact.get(), length);
    const int code = write ? Protocol::MemoryWriteReply : Protocol::MemoryReadData;
    QVERIFY(!transfer.handleReply(code, 0, data));
    QCOMPARE(transfer.address(), 0u);
    // The size request and the first block command; the bad reply sent nothing further.
    QCOMPARE(channel.frames.size(), 2);
    // The exchange still waits for a valid reply to the block at 0.
    QVERIFY(transfer.exchange().isWaiting());
}

void TestMemoryTransfer::failedWriteEndsAtOnce()
{
    FakeChannel channel;
    TestClock clock;
    // A read transfer, whose first block command is sent from inside the size reply.
    MemoryTransfer transfer(channel, clock, 1, MemoryTransfer::Mode::Read);
    QVERIFY(transfer.start());
    // Set after start, so the size request gets through and the first block command fails.
    channel.failWrites = true;
    // The failed send ends the transfer with 119 inside handleReply itself, with no wait for a
    // timeout.
    QVERIFY(transfer.handleReply(Protocol::MemorySizeReplyCode, 4096, {}));
    QVERIFY(transfer.hasEnded());
    QCOMPARE(transfer.messageId(), 119);
    QVERIFY(!transfer.isFinished());
}

QTEST_GUILESS_MAIN(TestMemoryTransfer)
#include "tst_memorytransfer.moc"
