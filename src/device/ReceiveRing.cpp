/*
 * Keeps the read and write indices in step. Writes copy into the unwrapped run after the write
 * index and loop to wrap round. cut() sizes a frame from its head byte and the high nibble of its
 * second byte, copies it out in up to two pieces across the end, and moves the read index past it.
 * unread() and discard() move only the read index, and peek() copies through at() without moving
 * it.
 */
#include "ReceiveRing.h"

#include "Frame.h"

#include <algorithm>

std::size_t ReceiveRing::buffered() const
{
    // Adding Size before the modulo keeps the unsigned difference from wrapping: read 8190 and
    // write 2 give (2 + 8192 - 8190) % 8192 = 4 bytes.
    return (m_write + Size - m_read) % Size;
}

std::size_t ReceiveRing::freeSpace() const
{
    return Size - 1 - buffered();
}

std::size_t ReceiveRing::contiguousFree() const
{
    return std::min(freeSpace(), Size - m_write);
}

void ReceiveRing::commitWrite(std::size_t n)
{
    // Clamped to the unwrapped free run, so a caller that claims more cannot push the write index
    // onto or past the read index.
    m_write = (m_write + std::min(n, contiguousFree())) % Size;
}

std::size_t ReceiveRing::write(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count && freeSpace() > 0) {
        const std::size_t n = std::min(count - done, contiguousFree());
        std::copy_n(bytes + done, n, writePointer());
        commitWrite(n);
        done += n;
    }
    return done;
}

void ReceiveRing::resetAt(std::size_t index)
{
    m_read = m_write = index % Size;
}

ReceiveRing::Cut ReceiveRing::cut(std::uint8_t* frame, std::size_t* length)
{
    const std::size_t available = buffered();
    if (available < 3)
        return Cut::NeedMore;
    if (at(0) != Frame::Head) {
        m_read = (m_read + 1) % Size;
        return Cut::Skipped;
    }
    std::size_t size = 0;
    switch (at(1) >> 4) {
    case 0x0:
        size = Frame::ShortLength;
        break;
    case 0x4:
        size = Frame::MediumLength;
        break;
    case 0xC:
        if (available < 7)
            return Cut::NeedMore;
        // The byte at offset 6 gives the length of the variable part, and Frame::Overhead adds the
        // fixed bytes around it.
        size = at(6) + Frame::Overhead;
        break;
    default:
        m_read = (m_read + 1) % Size;
        return Cut::Skipped;
    }
    if (available < size)
        return Cut::NeedMore;
    // A frame that crosses the end comes out in two copies: with read 8190 and size 5, 2 bytes
    // come from the end and 3 from the start.
    const std::size_t first = std::min(size, Size - m_read);
    std::copy_n(m_bytes.data() + m_read, first, frame);
    std::copy_n(m_bytes.data(), size - first, frame + first);
    m_read = (m_read + size) % Size;
    *length = size;
    return Cut::Frame;
}

void ReceiveRing::unread(std::size_t count)
{
    // The step back is capped at freeSpace(), which right after a cut still covers the bytes just
    // taken.
    m_read = (m_read + Size - std::min(count, freeSpace())) % Size;
}

std::size_t ReceiveRing::discard(std::size_t count)
{
    const std::size_t n = std::min(count, buffered());
    m_read = (m_read + n) % Size;
    return n;
}

std::size_t ReceiveRing::peek(std::uint8_t* bytes, std::size_t count) const
{
    const std::size_t n = std::min(count, buffered());
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = at(i);
    return n;
}
