/*
 * Checks CommandExchange, which sends one command at a time through a CommandChannel and then
 * waits for a reply. A fake channel records the frames, and a test clock moves only when a test
 * advances it. Each send writes a frame and starts a wait for one reply code, optionally tied to a
 * block address. handleReply takes only a matching reply, and poll turns more than 3000 ms of
 * silence since the last send into a time-out. After a reply is taken the next send may follow.
 * After a time-out, a cancel or a failed write, sends and replies are refused.
 */
#include "CommandChannel.h"
#include "CommandExchange.h"
#include "Protocol.h"
#include "TestClock.h"

#include <QtTest>

namespace {

// Records the frames the exchange sends; told to fail, it takes none.
class FakeChannel : public CommandChannel
{
public:
    // A refused write is not recorded, so frames holds only what went out.
    bool sendFrame(const QByteArray& frame) override
    {
        if (failWrites)
            return false;
        frames << frame;
        return true;
    }

    QList<QByteArray> frames;
    bool failWrites = false;
};

// The data of a memory read reply as the receiver sends it: the block
// address big-endian, then the 32 bytes stored there.
QByteArray blockReply(quint32 address, char fill)
{
    QByteArray data;
    data.append(static_cast<char>(address >> 24));
    data.append(static_cast<char>(address >> 16));
    data.append(static_cast<char>(address >> 8));
    data.append(static_cast<char>(address));
    // The result is always 36 bytes: for address 0x40 that is 00 00 00 40 followed by 32 fill
    // bytes.
    data.append(32, fill);
    return data;
}

} // namespace

using State = CommandExchange::State;

class TestCommandExchange : public QObject
{
    Q_OBJECT

private slots:
    void timeOut_data();
    void timeOut();
    void replies_data();
    void replies();
    void conversationStepByStep();
    void failedWriteEndsAtOnce_data();
    void failedWriteEndsAtOnce();
    void cancelSendsNothingMore();
};

// Poll times are counted from the send. Only the first poll later than 3000 ms returns true; polls
// at exactly 3000 ms or earlier keep waiting.
void TestCommandExchange::timeOut_data()
{
    QTest::addColumn<QList<int>>("polls"); // ms after the send
    QTest::addColumn<int>("endingPoll");   // index of the poll that gives up, -1 none

    QTest::newRow("polls at 1000, 2000 and 3000 ms keep waiting") << QList<int>{1000, 2000, 3000} << -1;
    QTest::newRow("the poll at 4000 ms is the first after 3000 ms and gives up")
        << QList<int>{1000, 2000, 3000, 4000, 5000} << 3;
    QTest::newRow("a poll that comes late, at 3001 ms, gives up") << QList<int>{3001} << 0;
    QTest::newRow("a poll long after a missed one gives up") << QList<int>{1000, 9000} << 1;
}

// The clock is advanced by the gap between polls, so polls at 1000 and 9000 advance it by 1000 and
// then 8000. Polls after the one that gives up return false but still report TimedOut with message
// id 118.
void TestCommandExchange::timeOut()
{
    QFETCH(QList<int>, polls);
    QFETCH(int, endingPoll);
    TestClock clock;
    FakeChannel channel;
    CommandExchange exchange(channel, clock);
    QVERIFY(exchange.send(Protocol::memorySize(1), Protocol::MemorySizeReplyCode));

    int at = 0;
    for (int i = 0; i < polls.size(); ++i) {
        clock.advance(static_cast<quint64>(polls[i] - at));
        at = polls[i];
        QCOMPARE(exchange.poll(), i == endingPoll);
        const bool ended = endingPoll >= 0 && i >= endingPoll;
        QCOMPARE(exchange.state(), ended ? State::TimedOut : State::Waiting);
        QCOMPARE(exchange.messageId(), ended ? 118 : 0);
    }
    // After the time-out the channel still holds only the first frame.
    if (endingPoll >= 0) {
        // Ended: nothing more goes out.
        QVERIFY(!exchange.send(Protocol::memorySize(1), Protocol::MemorySizeReplyCode));
        QCOMPARE(channel.frames.size(), 1);
    }
}

void TestCommandExchange::replies_data()
{
    // The exchange awaits the memory read reply for block 0x40.
    QTest::addColumn<QString>("before"); // what happened before the reply
    QTest::addColumn<int>("atMs");       // when the reply comes, after the send
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<State>("after");

    const QByteArray awaited = blockReply(0x40, 'a');
    QTest::newRow("the awaited reply at 999 ms advances")
        << "" << 999 << int(Protocol::MemoryReadData) << awaited << true << State::Replied;
    // With quiet polls at 1000, 2000 and 3000 ms, a reply at 3500 ms is taken, because only a poll
    // ends the wait.
    QTest::newRow("a reply between the last quiet poll and the poll that gives up still counts")
        << "quiet polls" << 3500 << int(Protocol::MemoryReadData) << awaited << true << State::Replied;
    QTest::newRow("a reply of another code is dropped and the wait goes on")
        << "" << 500 << int(Protocol::MemoryWriteReply) << awaited.left(4) << false << State::Waiting;
    QTest::newRow("a reply for another block address is ignored and the wait goes on")
        << "" << 500 << int(Protocol::MemoryReadData) << blockReply(0x20, 'b') << false << State::Waiting;
    // Two bytes cannot hold the four-byte block address.
    QTest::newRow("a reply too short to hold an address is ignored")
        << "" << 500 << int(Protocol::MemoryReadData) << QByteArray("\x00\x40", 2) << false << State::Waiting;
    QTest::newRow("a late reply after the time-out is dropped")
        << "time-out" << 4100 << int(Protocol::MemoryReadData) << awaited << false << State::TimedOut;
    QTest::newRow("a reply after cancel is dropped")
        << "cancel" << 500 << int(Protocol::MemoryReadData) << awaited << false << State::Cancelled;
    // The first copy was already taken, so the state is Replied and nothing awaits another reply.
    QTest::newRow("a second copy of the awaited reply is dropped")
        << "taken" << 500 << int(Protocol::MemoryReadData) << blockReply(0x40, 'z') << false
        << State::Replied;
    QTest::newRow("a reply when nothing was sent is dropped")
        << "nothing sent" << 500 << int(Protocol::MemoryReadData) << awaited << false << State::Idle;
}

// Every exchange that sends something awaits the reply for block 0x40. The before column sets up
// what happened first, and replies carry the value 0.
void TestCommandExchange::replies()
{
    QFETCH(QString, before);
    QFETCH(int, atMs);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(bool, taken);
    QFETCH(State, after);
    TestClock clock;
    FakeChannel channel;
    CommandExchange exchange(channel, clock);
    const QByteArray first = blockReply(0x40, 'a');
    if (before != QLatin1String("nothing sent"))
        QVERIFY(exchange.send(Protocol::memoryRead(1, 0x40), Protocol::MemoryReadData,
                              CommandExchange::blockAddress(0x40)));

    quint64 at = 0;
    // For "time-out" the last poll is at 4000 ms and for "quiet polls" at 3000 ms, so the
    // remaining advance is atMs minus that time, for example 4100 - 4000 = 100.
    if (before == QLatin1String("quiet polls") || before == QLatin1String("time-out")) {
        for (quint64 poll = 1000; poll <= (before == QLatin1String("time-out") ? 4000u : 3000u);
             poll += 1000) {
            clock.advance(poll - at);
            at = poll;
            exchange.poll();
        }
    } else if (before == QLatin1String("cancel")) {
        exchange.cancel();
    } else if (before == QLatin1String("taken")) {
        QVERIFY(exchange.handleReply(Protocol::MemoryReadData, 0, first));
    }
    clock.advance(static_cast<quint64>(atMs) - at);

    QCOMPARE(exchange.handleReply(code, 0, data), taken);
    QCOMPARE(exchange.state(), after);
    // replyData keeps the first copy taken, so a dropped second copy filled with 'z' does not
    // replace the one filled with 'a'.
    if (taken || before == QLatin1String("taken"))
        QCOMPARE(exchange.replyData(), first);
    else
        QVERIFY(exchange.replyData().isEmpty());
    if (after == State::Waiting) {
        // The dropped reply did not stop the clock: silence still ends it.
        clock.advance(4000 - static_cast<quint64>(atMs));
        // From a reply at 500 ms the clock reaches 4000 ms after the send, which is past 3000 ms.
        QVERIFY(exchange.poll());
        QCOMPARE(exchange.messageId(), 118);
    }
}

void TestCommandExchange::conversationStepByStep()
{
    // A memory read of two blocks, driven as a progress window drives it.
    TestClock clock;
    FakeChannel channel;
    CommandExchange exchange(channel, clock);
    QVERIFY(exchange.send(Protocol::memoryRead(1, 0x00), Protocol::MemoryReadData,
                          CommandExchange::blockAddress(0)));
    // The first reply arrives at 2500 ms, and the second send starts a new wait.
    clock.advance(2500);
    QVERIFY(exchange.handleReply(Protocol::MemoryReadData, 0, blockReply(0x00, 'a')));
    QVERIFY(exchange.send(Protocol::memoryRead(1, 0x20), Protocol::MemoryReadData,
                          CommandExchange::blockAddress(0x20)));

    // The wait counts from the last send, not the first.
    clock.advance(3000);
    // By now 5500 ms have passed since the first send but exactly 3000 ms since the second, so the
    // exchange still waits.
    QVERIFY(!exchange.poll());
    // A repeat of the first block's reply does not stand for the second.
    QVERIFY(!exchange.handleReply(Protocol::MemoryReadData, 0, blockReply(0x00, 'a')));
    QVERIFY(exchange.handleReply(Protocol::MemoryReadData, 0, blockReply(0x20, 'b')));
    QCOMPARE(exchange.replyData(), blockReply(0x20, 'b'));
    QCOMPARE(channel.frames,
             (QList<QByteArray>{Protocol::memoryRead(1, 0x00), Protocol::memoryRead(1, 0x20)}));

    // Nothing awaited: no time-out, however long the window waits.
    clock.advance(60000);
    QVERIFY(!exchange.poll());
    QCOMPARE(exchange.state(), State::Replied);
    QCOMPARE(exchange.messageId(), 0);

    // The memory size comes as the reply's value.
    QVERIFY(exchange.send(Protocol::memorySize(1), Protocol::MemorySizeReplyCode));
    QVERIFY(exchange.handleReply(Protocol::MemorySizeReplyCode, 65536, {}));
    QCOMPARE(exchange.replyValue(), 65536u);
    QVERIFY(exchange.replyData().isEmpty());
}

void TestCommandExchange::failedWriteEndsAtOnce_data()
{
    QTest::addColumn<int>("goodSends"); // commands that went out before the failure
    QTest::newRow("the first command") << 0;
    QTest::newRow("a later command") << 2;
}

// Each good send is answered before the next one, so the exchange is back in Replied when the
// failing write comes.
void TestCommandExchange::failedWriteEndsAtOnce()
{
    QFETCH(int, goodSends);
    TestClock clock;
    FakeChannel channel;
    CommandExchange exchange(channel, clock);
    for (int i = 0; i < goodSends; ++i) {
        QVERIFY(exchange.send(Protocol::memorySize(1), Protocol::MemorySizeReplyCode));
        QVERIFY(exchange.handleReply(Protocol::MemorySizeReplyCode, 1024, {}));
    }
    channel.failWrites = true;
    // The failing send ends the exchange in Failed with message id 119 at once.
    QVERIFY(!exchange.send(Protocol::memorySize(1), Protocol::MemorySizeReplyCode));
    // No poll needed, and none turns it into a time-out.
    QCOMPARE(exchange.state(), State::Failed);
    QCOMPARE(exchange.messageId(), 119);
    clock.advance(5000);
    QVERIFY(!exchange.poll());
    QCOMPARE(exchange.messageId(), 119);

    channel.failWrites = false;
    // Even with writes working again, the failed exchange refuses both sends and replies, and
    // frames holds only the good sends.
    QVERIFY(!exchange.send(Protocol::memorySize(1), Protocol::MemorySizeReplyCode));
    QCOMPARE(channel.frames.size(), goodSends);
    QVERIFY(!exchange.handleReply(Protocol::MemorySizeReplyCode, 1024, {}));
}

void TestCommandExchange::cancelSendsNothingMore()
{
    TestClock clock;
    FakeChannel channel;
    CommandExchange exchange(channel, clock);
    QVERIFY(exchange.send(Protocol::memoryRead(1, 0), Protocol::MemoryReadData,
                          CommandExchange::blockAddress(0)));
    exchange.cancel();
    QCOMPARE(exchange.state(), State::Cancelled);
    // Refused even in the form without a block address; the channel keeps only the first frame.
    QVERIFY(!exchange.send(Protocol::memoryRead(1, 0x20), Protocol::MemoryReadData));
    QCOMPARE(channel.frames.size(), 1);

    // Cancelled is no failure: no message, and silence does not make one.
    clock.advance(10000);
    QVERIFY(!exchange.poll());
    QCOMPARE(exchange.state(), State::Cancelled);
    QCOMPARE(exchange.messageId(), 0);
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCommandExchange)
#include "tst_commandexchange.moc"
