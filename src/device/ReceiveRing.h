#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The ring of received bytes not yet parsed, and the cutting of frames out
// of it. One byte always stays free, so the ring holds at most Size - 1
// bytes and read == write means empty. Not locked: the owner guards it.
class ReceiveRing
{
public:
    static constexpr std::size_t Size = 8192;

    std::size_t buffered() const;
    std::size_t freeSpace() const;

    // The free bytes that follow the write index without wrapping, for a
    // read straight into the ring; commitWrite() then makes n of them count.
    std::uint8_t* writePointer() { return m_bytes.data() + m_write; }
    std::size_t contiguousFree() const;
    void commitWrite(std::size_t n);
    // Copies as much of the bytes as fits; returns how many.
    std::size_t write(const std::uint8_t* bytes, std::size_t count);

    enum class Cut
    {
        Frame,    // a whole frame was copied out and the read index moved past it
        Skipped,  // one byte that starts no known frame was dropped
        NeedMore, // nothing to take before more bytes arrive
    };
    // Takes the next frame into `frame` (at least MaxLength bytes of room),
    // as long as its header announces; its end byte and checksum are the
    // caller's to check.
    Cut cut(std::uint8_t* frame, std::size_t* length);
    // Hands the last `count` bytes taken back, as if they had not been read:
    // a frame cut() returned that fails its check goes back but for its first
    // byte, so the hunt starts again inside it. Only right after the cut,
    // before any write.
    void unread(std::size_t count);
    // Drops up to `count` bytes from the front; how many were dropped.
    std::size_t discard(std::size_t count);
    // Copies up to `count` bytes from the front without taking them; how
    // many were copied.
    std::size_t peek(std::uint8_t* bytes, std::size_t count) const;

    std::size_t readIndex() const { return m_read; }
    std::size_t writeIndex() const { return m_write; }
    // Starts both indices at `index` (tests place frames across the end).
    void resetAt(std::size_t index);

private:
    std::uint8_t at(std::size_t offset) const { return m_bytes[(m_read + offset) % Size]; }

    std::array<std::uint8_t, Size> m_bytes{};
    std::size_t m_read = 0;
    std::size_t m_write = 0;
};
