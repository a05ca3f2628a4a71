/*
 * Tracks one exchange as a state machine. send() leads to Waiting or Failed, handleReply() to
 * Replied, poll() to TimedOut and cancel() to Cancelled; the last three are final. Time comes from
 * the given Clock, so a test clock can drive the timeout.
 */
#include "CommandExchange.h"

#include "CommandChannel.h"

CommandExchange::CommandExchange(CommandChannel& channel, const Clock& clock)
    : m_channel(channel), m_clock(clock)
{
}

bool CommandExchange::send(const QByteArray& frame, int replyCode, ReplyFilter filter)
{
    if (hasEnded())
        return false;
    // The awaited code and filter are set before the write, so even a failed send leaves
    // awaitedCode() at this send's code.
    m_awaitedCode = replyCode;
    m_filter = std::move(filter);
    if (!m_channel.sendFrame(frame)) {
        m_state = State::Failed;
        return false;
    }
    // The timeout counts from a successful write only.
    m_sentAt = m_clock.elapsedMs();
    m_state = State::Waiting;
    return true;
}

bool CommandExchange::handleReply(int code, quint32 value, const QByteArray& data)
{
    // Replies in any other state are dropped, including a second reply after one was taken.
    if (m_state != State::Waiting || code != m_awaitedCode)
        return false;
    if (m_filter && !m_filter(value, data))
        return false;
    m_replyValue = value;
    m_replyData = QByteArray(data.constData(), data.size()); // the link's bytes live only during the emission
    m_state = State::Replied;
    return true;
}

bool CommandExchange::poll()
{
    // Strictly more than TimeOutMs: sent at 1000 ms, a poll at 4000 keeps waiting and one at 4001
    // ends the exchange.
    if (m_state != State::Waiting || m_clock.elapsedMs() - m_sentAt <= TimeOutMs)
        return false;
    m_state = State::TimedOut;
    return true;
}

void CommandExchange::cancel()
{
    // Idle, Waiting and Replied can be cancelled; an exchange that already ended keeps its state
    // and its message.
    if (!hasEnded())
        m_state = State::Cancelled;
}

bool CommandExchange::hasEnded() const
{
    return m_state == State::TimedOut || m_state == State::Failed || m_state == State::Cancelled;
}

int CommandExchange::messageId() const
{
    switch (m_state) {
    case State::TimedOut:
        return TimedOutMessage;
    case State::Failed:
        return FailedMessage;
    default:
        return 0;
    }
}

CommandExchange::ReplyFilter CommandExchange::blockAddress(quint32 address)
{
    // The value is ignored; only the first four data bytes count, so address 0x00000100 accepts
    // data that starts 00 00 01 00.
    return [address](quint32, const QByteArray& data) {
        if (data.size() < 4)
            return false;
        const auto byte = [&data](int i) { return static_cast<quint32>(static_cast<quint8>(data.at(i))); };
        return (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) == address;
    };
}
