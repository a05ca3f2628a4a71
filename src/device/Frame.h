#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The receiver's frames: 0xAA, type, three header bytes, command, data
// length N, N data bytes, checksum (sum of all bytes before it, modulo
// 256), 0x55. The high nibble of the type byte is the frame class.
namespace Frame {

constexpr std::uint8_t Head = 0xAA;
constexpr std::uint8_t Tail = 0x55;
constexpr std::size_t Overhead = 9;        // frame bytes beside the data
constexpr std::size_t MaxLength = 255 + 9; // a data frame with N = 255
constexpr std::size_t ShortLength = 9;
constexpr std::size_t MediumLength = 17;

std::uint8_t checksum(const std::uint8_t* bytes, std::size_t count);

// End byte and checksum of a whole frame.
enum class Check
{
    Ok,
    BadEnd,
    BadChecksum
};
Check check(const std::uint8_t* frame, std::size_t length);

// The acknowledgement of a received frame: same length, header bytes 2
// and 4 exchanged, the type's low nibble moved to byte 3, command byte
// 0xA0 | low nibble of the received one.
QByteArray acknowledgement(const std::uint8_t* frame, std::size_t length);

// A command frame from the PC: type 0xC1, header 0x01 0x03 and the device
// address, then the command, N and the data (at most 255 bytes).
QByteArray command(std::uint8_t deviceAddress, std::uint8_t commandByte, const QByteArray& data);

// Any frame, for tests and the receiver simulator.
QByteArray build(std::uint8_t type, std::uint8_t h2, std::uint8_t h3, std::uint8_t h4,
                 std::uint8_t commandByte, const QByteArray& data);

} // namespace Frame
