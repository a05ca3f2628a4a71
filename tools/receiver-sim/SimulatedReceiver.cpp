/*
 * Holds the receiver's protocol logic over whole frames. answer looks at the command byte of a PC
 * frame, records what the devices keep through keep, builds a reply with Frame::build that echoes
 * header bytes 2 to 4, and then applies the fault settings. call, shortFrame and mediumFrame build
 * the frames the receiver starts and pass them through started, which queues them so that
 * acknowledged can later match an acknowledgement and remove the frame. Memory is one byte array,
 * read and written in Protocol::MemoryBlock blocks or set directly by poke.
 */
#include "SimulatedReceiver.h"

#include "Frame.h"
#include "Protocol.h"

namespace {

// Type byte of replies and of call frames.
constexpr std::uint8_t kType = 0xC1;
// At most this many started frames wait for an acknowledgement; beyond it the oldest is forgotten.
constexpr qsizetype kAwaitedAcks = 64;

quint8 byteAt(const QByteArray& bytes, qsizetype i)
{
    return static_cast<quint8>(bytes.at(i));
}

// Most significant byte first: 65536 gives 00 01 00 00.
QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * (3 - i)));
    return bytes;
}

quint32 readBigEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = value << 8 | byteAt(bytes, at + i);
    return value;
}

} // namespace

SimulatedReceiver::SimulatedReceiver(std::uint8_t deviceAddress, QByteArray memory, Faults faults)
    : m_deviceAddress(deviceAddress), m_memory(std::move(memory)), m_faults(faults)
{
}

SimulatedReceiver::Answer SimulatedReceiver::answer(const QByteArray& frame)
{
    // Only frames whose type byte has high nibble 0xC are handled; any other frame gets no reply
    // and changes no kept state.
    if ((byteAt(frame, 1) >> 4) != 0xC)
        return {};
    keep(frame);
    // The data starts at byte 7, and its length is the frame size minus Frame::Overhead; byte 5
    // holds the command.
    const QByteArray data = frame.mid(7, frame.size() - Frame::Overhead);
    quint8 replyCommand = 0;
    QByteArray replyData;
    switch (byteAt(frame, 5)) {
    case Protocol::Register: // the button address
        replyCommand = Protocol::RegisterReply;
        replyData = data.left(2);
        break;
    case Protocol::LedMessage: // the message number
        replyCommand = Protocol::LedMessage;
        replyData = data.left(1);
        break;
    case Protocol::ServiceKey: // the key code
        replyCommand = Protocol::ServiceKey;
        replyData = data.left(1);
        break;
    case Protocol::MemorySize:
        replyCommand = Protocol::MemorySizeReply;
        replyData = bigEndian32(static_cast<quint32>(m_memory.size()));
        break;
    // A read with fewer than 4 data bytes gets no reply. Like every early return here, it does not
    // advance m_commandsAnswered and so does not count toward the drop faults.
    case Protocol::MemoryRead: {
        if (data.size() < 4)
            return {};
        const quint32 address = readBigEndian32(data, 0);
        replyCommand = Protocol::MemoryReadReply;
        replyData = data.left(4);
        // Bytes beyond the memory read as 0xFF.
        QByteArray block(Protocol::MemoryBlock, '\xFF');
        // When a block runs past the end of memory, mid returns only the bytes that exist and the
        // rest of the block stays 0xFF; an address at or past the end yields a block of only 0xFF.
        if (address < static_cast<quint64>(m_memory.size())) {
            const QByteArray present = m_memory.mid(address, Protocol::MemoryBlock);
            block.replace(0, present.size(), present);
        }
        replyData.append(block);
        break;
    }
    case Protocol::MemoryWrite: {
        if (data.size() < 4 + Protocol::MemoryBlock)
            return {};
        const quint32 address = readBigEndian32(data, 0);
        // Bytes beyond the memory are lost.
        if (address < static_cast<quint64>(m_memory.size())) {
            // fits clamps the write to the bytes left before the end, so a block that straddles
            // the end is cut short.
            const qsizetype fits = std::min<qsizetype>(Protocol::MemoryBlock, m_memory.size() - address);
            m_memory.replace(address, fits, data.mid(4, fits));
        }
        replyCommand = Protocol::MemoryWrite;
        replyData = data.left(4);
        break;
    }
    default: // the clock, acknowledgements and anything unknown
        return {};
    }

    Answer result;
    result.reply =
        Frame::build(kType, byteAt(frame, 2), byteAt(frame, 3), byteAt(frame, 4), replyCommand, replyData);
    // The checksum is taken as the second-to-last byte, before the end byte; the char cast wraps
    // the sum, so 0xFF becomes 0x00.
    if (m_faults.badChecksum) {
        const qsizetype at = result.reply.size() - 2;
        result.reply[at] = static_cast<char>(byteAt(result.reply, at) + 1);
    }
    // Counts every command that produced a reply, withheld ones included, so drop-every N
    // withholds replies N, 2N, 3N and so on.
    ++m_commandsAnswered;
    // The countdown runs only while dropAt is positive and also runs under silent: with dropAt 3,
    // the third answered command from now is withheld, and dropAt then stays 0.
    const bool dropNow = m_faults.dropAt > 0 && --m_faults.dropAt == 0;
    // The reply is still built and returned when withheld; silent outranks drop, which outranks
    // drop-every, and `withheld` names the fault for the caller.
    if (m_faults.silent)
        result.withheld = QStringLiteral("silent");
    else if (dropNow)
        result.withheld = QStringLiteral("drop");
    else if (m_faults.dropEvery > 0 && m_commandsAnswered % m_faults.dropEvery == 0)
        result.withheld = QStringLiteral("drop-every %1").arg(m_faults.dropEvery);
    return result;
}

// Returns 0 for a negative address or one at or past the end. With a 16-byte memory, poking 4
// bytes at 14 sets 2 and returns 2.
qsizetype SimulatedReceiver::poke(qint64 address, const QByteArray& bytes)
{
    if (address < 0 || address >= m_memory.size())
        return 0;
    const qsizetype fits = std::min<qsizetype>(bytes.size(), m_memory.size() - address);
    m_memory.replace(address, fits, bytes.left(fits));
    return fits;
}

// answer calls this before choosing a reply, so frames that get none, such as the clock, are still
// kept.
void SimulatedReceiver::keep(const QByteArray& frame)
{
    const QByteArray data = frame.mid(7, frame.size() - Frame::Overhead);
    switch (byteAt(frame, 5)) {
    case Protocol::ServiceKey:
        // A later frame for the same key code replaces the earlier one.
        if (!data.isEmpty())
            m_keyTexts.insert(byteAt(data, 0), frame);
        break;
    case Protocol::LedMessage:
        // An end frame has exactly 5 data bytes with 0xFF as the second byte. For example, after
        // uploads of messages 0, 1, 2 and 5, an end frame with count 3 keeps 0, 1 and 2 and
        // discards 5.
        if (data.size() == 5 && byteAt(data, 1) == 0xFF) {
            // The end of an upload: its count says which messages make the
            // new set.
            const int count = byteAt(data, 0);
            m_ledMessages.clear();
            for (auto it = m_ledUpload.cbegin(); it != m_ledUpload.cend(); ++it) {
                if (it.key() < count)
                    m_ledMessages.insert(it.key(), it.value());
            }
            m_ledUpload.clear();
        } else if (data.size() >= 5) {
            m_ledUpload.insert(byteAt(data, 0), frame);
        }
        break;
    case Protocol::Clock:
        // Only a clock frame with exactly 7 data bytes replaces the kept clock.
        if (data.size() == 7)
            m_clock = frame;
        break;
    default:
        break;
    }
}

// The button address goes high byte first: button 300 gives 0x01 0x2C.
QByteArray SimulatedReceiver::call(quint16 button, std::uint8_t key, const QTime& time,
                                   const QByteArray& text)
{
    QByteArray data;
    data.append(static_cast<char>(button >> 8));
    data.append(static_cast<char>(button & 0xFF));
    data.append(static_cast<char>(key));
    data.append(static_cast<char>(Protocol::toBcd(time.hour())));
    data.append(static_cast<char>(Protocol::toBcd(time.minute())));
    data.append(static_cast<char>(Protocol::toBcd(time.second())));
    data.append(QByteArray(7, '\0')); // two zero bytes, aux 0, four zero bytes
    data.append(text);
    return started(Frame::build(kType, 0x01, 0x03, m_deviceAddress, Protocol::Call, data));
}

QByteArray SimulatedReceiver::shortFrame()
{
    return started(Frame::build(0x01, 0x01, 0x03, m_deviceAddress, 0x01, {}));
}

QByteArray SimulatedReceiver::mediumFrame()
{
    return started(Frame::build(0x41, 0x01, 0x03, m_deviceAddress, 0x02,
                                QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08")));
}

// Remembers every started frame for acknowledged. When 64 are already waiting, the oldest is
// removed, and a later acknowledgement for it matches nothing.
QByteArray SimulatedReceiver::started(QByteArray frame)
{
    if (m_unacknowledged.size() == kAwaitedAcks)
        m_unacknowledged.removeFirst();
    m_unacknowledged.append(frame);
    return frame;
}

// The oldest pending frames are tried first, and only those as long as `ack`; for each,
// Frame::acknowledgement builds the expected acknowledgement, and the first exact match is removed
// and returned.
QByteArray SimulatedReceiver::acknowledged(const QByteArray& ack)
{
    for (qsizetype i = 0; i < m_unacknowledged.size(); ++i) {
        const QByteArray& sent = m_unacknowledged.at(i);
        if (sent.size() != ack.size())
            continue;
        if (Frame::acknowledgement(reinterpret_cast<const std::uint8_t*>(sent.constData()),
                                   static_cast<std::size_t>(sent.size())) == ack)
            return m_unacknowledged.takeAt(i);
    }
    return {};
}
