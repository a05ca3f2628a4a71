/*
 * Builds and checks the receiver's frames byte by byte. checksum is the modulo-256 sum that check,
 * acknowledgement and build all use. check tests the tail and then the checksum of a frame already
 * cut to its length. acknowledgement turns a received frame into its reply of the same length, and
 * command fills in build's header bytes for PC commands.
 */
#include "Frame.h"

std::uint8_t Frame::checksum(const std::uint8_t* bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Frame::Check Frame::check(const std::uint8_t* frame, std::size_t length)
{
    // A frame of at least 9 bytes has a checksum and a tail to look at. A frame that fails both
    // checks reports BadEnd.
    if (length < ShortLength || frame[length - 1] != Tail)
        return Check::BadEnd;
    // The checksum covers every byte before it: in a 9-byte frame, bytes 0 to 6.
    if (checksum(frame, length - 2) != frame[length - 2])
        return Check::BadChecksum;
    return Check::Ok;
}

QByteArray Frame::acknowledgement(const std::uint8_t* r, std::size_t length)
{
    // Bytes 0 to 5 are rebuilt from the received header, and the bytes from 6 up to the checksum
    // are copied unchanged.
    QByteArray ack(static_cast<qsizetype>(length), '\0');
    auto* a = reinterpret_cast<std::uint8_t*>(ack.data());
    a[0] = Head;
    // The class nibble is kept and the low nibble set to 1: type 0xC3 becomes 0xC1, with the 3
    // moving to byte 3.
    a[1] = static_cast<std::uint8_t>((r[1] & 0xF0) | 0x01);
    a[2] = r[4];
    a[3] = static_cast<std::uint8_t>(r[1] & 0x0F);
    a[4] = r[2];
    // For example, command 0x27 is acknowledged with 0xA7.
    a[5] = static_cast<std::uint8_t>((r[5] & 0x0F) | 0xA0);
    for (std::size_t i = 6; i + 2 < length; ++i)
        a[i] = r[i];
    // The checksum is computed again because the header bytes changed; the tail is copied.
    a[length - 2] = checksum(a, length - 2);
    a[length - 1] = r[length - 1];
    return ack;
}

QByteArray Frame::build(std::uint8_t type, std::uint8_t h2, std::uint8_t h3, std::uint8_t h4,
                        std::uint8_t commandByte, const QByteArray& data)
{
    // Data beyond 255 bytes is cut off so that N fits its single byte.
    const QByteArray payload = data.left(255);
    QByteArray frame;
    frame.reserve(payload.size() + static_cast<qsizetype>(Overhead));
    frame.append(static_cast<char>(Head));
    frame.append(static_cast<char>(type));
    frame.append(static_cast<char>(h2));
    frame.append(static_cast<char>(h3));
    frame.append(static_cast<char>(h4));
    frame.append(static_cast<char>(commandByte));
    frame.append(static_cast<char>(payload.size()));
    frame.append(payload);
    // The checksum covers head, header, N and payload, everything appended so far.
    frame.append(static_cast<char>(checksum(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                            static_cast<std::size_t>(frame.size()))));
    frame.append(static_cast<char>(Tail));
    return frame;
}

QByteArray Frame::command(std::uint8_t deviceAddress, std::uint8_t commandByte, const QByteArray& data)
{
    return build(0xC1, 0x01, 0x03, deviceAddress, commandByte, data);
}
