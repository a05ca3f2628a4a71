/*
 * Runs a whole-memory read or write as a chain of request and reply pairs on one CommandExchange.
 * start sends the size request, and each accepted reply goes through advance. The first reply
 * fixes m_size and the image. Each later reply stores or counts the block just answered, and
 * sendBlock sends the next one until m_address reaches m_size. When a write's last block is short
 * and the device holds more bytes there, sendBlock reads that block first, and sendWrite lays the
 * image bytes over it.
 */
#include "MemoryTransfer.h"

#include "Protocol.h"

#include <algorithm>
#include <array>

namespace {

constexpr quint32 Block = Protocol::MemoryBlock;
constexpr qsizetype AddressBytes = 4;

// The block-address filter, and for a read reply the whole block behind it:
// a reply shorter than its fixed part is never read past its end.
CommandExchange::ReplyFilter replyFor(quint32 address, qsizetype fixedPart)
{
    // fixedPart is 36 for a read reply (address plus 32 bytes) and 4 for a write reply.
    auto sameAddress = CommandExchange::blockAddress(address);
    return [sameAddress, fixedPart](quint32 value, const QByteArray& data) {
        return data.size() >= fixedPart && sameAddress(value, data);
    };
}

} // namespace

MemoryTransfer::MemoryTransfer(CommandChannel& channel, const Clock& clock, quint8 deviceAddress, Mode mode,
                               QByteArray image)
    : m_exchange(channel, clock), m_deviceAddress(deviceAddress), m_mode(mode),
      m_image(mode == Mode::Write ? std::move(image) : QByteArray())
{
}

bool MemoryTransfer::start()
{
    return m_exchange.send(Protocol::memorySize(m_deviceAddress), Protocol::MemorySizeReplyCode);
}

bool MemoryTransfer::handleReply(int code, quint32 value, const QByteArray& data)
{
    // A reply the exchange does not accept leaves the transfer unchanged.
    if (!m_exchange.handleReply(code, value, data))
        return false;
    advance();
    return true;
}

void MemoryTransfer::advance()
{
    // Acts only while the exchange holds an accepted reply and the transfer is still running.
    if (m_finished || hasEnded() || m_exchange.state() != CommandExchange::State::Replied)
        return;
    if (!m_sizeKnown) {
        const quint32 reported = m_exchange.replyValue();
        // A bad size sets m_badSize, which makes messageId report the failure, and stops the
        // exchange.
        if (reported == 0 || reported > MaxSize) {
            m_badSize = true;
            m_exchange.cancel();
            return;
        }
        m_sizeKnown = true;
        m_reported = reported;
        if (m_mode == Mode::Read) {
            m_size = reported;
            m_image = QByteArray(static_cast<qsizetype>(reported), '\0');
        } else {
            // An image of 100 bytes for a device of 64 writes 64; an image of 40 writes 40.
            m_size = static_cast<quint32>(std::min<qint64>(m_image.size(), reported));
        }
        m_address = 0;
    } else if (m_fetchingTail) {
        m_fetchingTail = false;
        // The device's bytes follow the 4 address bytes. m_address is not moved here, so the
        // write's own reply is counted in the branch below.
        sendWrite(m_exchange.replyData().mid(AddressBytes, Block));
        return;
    } else {
        // The last block may be short: with a size of 100 at address 96 it holds 4 bytes.
        const quint32 count = std::min(Block, m_size - m_address);
        if (m_mode == Mode::Read)
            m_image.replace(m_address, count, m_exchange.replyData().constData() + AddressBytes, count);
        m_address += count;
    }
    if (m_address >= m_size) {
        m_finished = true;
        return;
    }
    sendBlock();
}

void MemoryTransfer::sendBlock()
{
    if (m_mode == Mode::Read) {
        m_exchange.send(Protocol::memoryRead(m_deviceAddress, m_address), Protocol::MemoryReadData,
                        replyFor(m_address, AddressBytes + Block));
        return;
    }
    const quint32 count = std::min(Block, m_size - m_address);
    // With a size of 40 and 64 reported, the block at 32 holds 8 image bytes and the device has 24
    // more, so they are read first. With 40 reported, the rest is filled with 0xFF.
    if (count < Block && m_reported > m_address + count) {
        // The device has bytes behind the image's end that the block would
        // overwrite: they are read first and written back as they were.
        m_fetchingTail = true;
        m_exchange.send(Protocol::memoryRead(m_deviceAddress, m_address), Protocol::MemoryReadData,
                        replyFor(m_address, AddressBytes + Block));
        return;
    }
    sendWrite({});
}

void MemoryTransfer::sendWrite(const QByteArray& rest)
{
    std::array<std::uint8_t, Block> block;
    block.fill(0xFF);
    // The device's bytes go in first, and the image bytes are copied over the block's start.
    std::copy_n(rest.constData(), std::min<qsizetype>(rest.size(), Block),
                reinterpret_cast<char*>(block.data()));
    const quint32 count = std::min(Block, m_size - m_address);
    std::copy_n(m_image.constData() + m_address, count, reinterpret_cast<char*>(block.data()));
    m_exchange.send(Protocol::memoryWrite(m_deviceAddress, m_address, block.data()),
                    Protocol::MemoryWriteReply, replyFor(m_address, AddressBytes));
}

int MemoryTransfer::messageId() const
{
    // The bad-size case comes first because the exchange itself was only cancelled.
    if (m_badSize)
        return CommandExchange::FailedMessage;
    return m_exchange.messageId();
}
