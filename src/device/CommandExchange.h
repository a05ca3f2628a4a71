#pragma once

#include "Clock.h"

#include <QByteArray>

#include <functional>

class CommandChannel;

// One conversation with a device (an upload, a registration, a memory
// transfer), step by step: send() puts a command on the channel and waits for
// its reply code; the awaited reply, fed in by the owner through
// handleReply(), lets the owner send the next command. The owner calls
// poll() every PollIntervalMs; the first poll that finds more than TimeOutMs
// since the last send without the awaited reply ends the exchange (string
// 118). A write the port refuses ends it at once (string 119); cancel() ends
// it and nothing more is sent. Once ended, replies are dropped and send()
// sends nothing.
class CommandExchange
{
public:
    enum class State
    {
        Idle,      // nothing sent yet
        Waiting,   // a command went out, its reply is awaited
        Replied,   // the awaited reply came; the next command may go out
        TimedOut,  // ended: no awaited reply in time
        Failed,    // ended: the port refused a write
        Cancelled, // ended by cancel()
    };

    // Narrows the awaited reply by its value and bytes; a reply of the
    // awaited code that it refuses is ignored and the wait goes on.
    using ReplyFilter = std::function<bool(quint32 value, const QByteArray& data)>;

    static constexpr quint64 PollIntervalMs = 1000;
    static constexpr quint64 TimeOutMs = 3000;
    static constexpr int TimedOutMessage = 118; // "Communications time out!"
    static constexpr int FailedMessage = 119;   // "Communications failed!"

    explicit CommandExchange(CommandChannel& channel, const Clock& clock = Clock::system());

    // Sends `frame` and awaits a reply of `replyCode` that `filter` (when
    // given) accepts, in place of anything awaited before. False when the
    // exchange has ended or the write failed (which ends it).
    bool send(const QByteArray& frame, int replyCode, ReplyFilter filter = {});
    // A reply from the link; true when it was the awaited one, which is kept
    // (replyValue(), replyData()) and the state becomes Replied.
    bool handleReply(int code, quint32 value, const QByteArray& data);
    // The owner's 1000 ms timer; true when this poll ended the exchange.
    bool poll();
    // Ends the exchange; nothing more is sent and late replies are dropped.
    void cancel();

    State state() const { return m_state; }
    bool isWaiting() const { return m_state == State::Waiting; }
    bool hasEnded() const;
    // The string to show for how it ended: 118, 119, or 0 (not ended by an
    // error).
    int messageId() const;
    // The reply code awaited by the last send, 0 before the first.
    int awaitedCode() const { return m_awaitedCode; }
    // The last awaited reply taken.
    quint32 replyValue() const { return m_replyValue; }
    const QByteArray& replyData() const { return m_replyData; }

    // Accepts the memory reply (codes 7 and 8) for the block at `address`:
    // its data starts with the address, big-endian.
    static ReplyFilter blockAddress(quint32 address);

private:
    CommandChannel& m_channel;
    const Clock& m_clock;
    State m_state = State::Idle;
    int m_awaitedCode = 0;
    ReplyFilter m_filter;
    quint64 m_sentAt = 0;
    quint32 m_replyValue = 0;
    QByteArray m_replyData;
};
