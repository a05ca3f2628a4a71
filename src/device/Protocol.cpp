/*
 * Builds the PC's command frames for the receiver and works out what each received frame asks for.
 * Each builder lays out one command's data bytes and passes them to Frame::command. Memory
 * addresses go big-endian, clock fields go as BCD, and texts go through the CodePage at fixed byte
 * widths. actionFor sorts a checked frame by class and command byte into an Action: a delivery
 * code, an acknowledge flag, a synchronous flag, and for the size reply a value. decodeCall
 * unpacks the fields of a frame that actionFor gave CallEventCode.
 */
#include "Protocol.h"

#include "CodePage.h"
#include "Frame.h"
#include "ReferenceItems.h"
#include "TextField.h"

namespace {

QByteArray bigEndian32(std::uint32_t value)
{
    // The most significant byte comes first: 0x00000120 gives 00 00 01 20.
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(value >> 24);
    bytes[1] = static_cast<char>(value >> 16);
    bytes[2] = static_cast<char>(value >> 8);
    bytes[3] = static_cast<char>(value);
    return bytes;
}

} // namespace

std::uint8_t Protocol::toBcd(int value)
{
    // 47 gives 0x47. Only the last two digits are kept, so 123 gives 0x23.
    return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

int Protocol::fromBcd(std::uint8_t bcd)
{
    // The reverse of toBcd: 0x59 gives 59.
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

QByteArray Protocol::registerButton(std::uint8_t deviceAddress, const CALLER_ITEM* button,
                                    const CodePage& codePage)
{
    QByteArray data;
    // A null button sends a fixed ten-byte data block in place of a button's fields.
    if (!button) {
        data = QByteArray("\x00\x00\xEE\xFF\xFF\xFF\x00\x00\x01\x00", 10);
        return Frame::command(deviceAddress, Register, data);
    }
    // The button address goes high byte first.
    data.append(static_cast<char>(button->Addr >> 8));
    data.append(static_cast<char>(button->Addr & 0xFF));
    data.append(QByteArray("\x0A\xFF\xFF\xFF", 4));
    data.append(static_cast<char>(button->WarningTone));
    data.append(static_cast<char>(button->Colour));
    data.append('\x01');
    data.append(button->AlarmOut ? '\x01' : '\x00');
    // The name is encoded to exactly RegisterNameBytes bytes through the code page.
    data.append(codePage.encode(button->SName, RegisterNameBytes));
    return Frame::command(deviceAddress, Register, data);
}

QByteArray Protocol::memorySize(std::uint8_t deviceAddress)
{
    return Frame::command(deviceAddress, MemorySize, {});
}

QByteArray Protocol::memoryRead(std::uint8_t deviceAddress, std::uint32_t memoryAddress)
{
    return Frame::command(deviceAddress, MemoryRead, bigEndian32(memoryAddress));
}

QByteArray Protocol::memoryWrite(std::uint8_t deviceAddress, std::uint32_t memoryAddress,
                                 const std::uint8_t* block)
{
    QByteArray data = bigEndian32(memoryAddress);
    // Exactly MemoryBlock bytes are taken from block, so the caller's buffer must hold that many.
    data.append(reinterpret_cast<const char*>(block), MemoryBlock);
    return Frame::command(deviceAddress, MemoryWrite, data);
}

QByteArray Protocol::serviceKey(std::uint8_t deviceAddress, const SERVICE_TYPE_ITEM& type,
                                const CodePage& codePage)
{
    QByteArray data;
    data.append(static_cast<char>(type.KeyCode));
    data.append(codePage.encode(type.Type, ServiceTextBytes));
    data.append('\0'); // the text ends with a zero byte
    return Frame::command(deviceAddress, ServiceKey, data);
}

QByteArray Protocol::ledMessage(std::uint8_t deviceAddress, std::uint8_t number,
                                const LED_MESSAGE_ITEM* message, const CodePage& codePage)
{
    QByteArray data;
    data.append(static_cast<char>(number));
    // A null message sends its number followed by a fixed four-byte block.
    if (!message) {
        data.append(QByteArray("\xFF\x01\x00\x00", 4));
        return Frame::command(deviceAddress, LedMessage, data);
    }
    data.append(static_cast<char>(message->DisplayMode));
    data.append(static_cast<char>(message->IntervalTime));
    data.append(static_cast<char>(message->RetentionTime));
    // Byte 4 holds the type in its top bit and the colour in the seven
    // below: a stored value too large for its field is masked to it.
    data.append(static_cast<char>((message->DataType & 0x01) << 7 | (message->Color & 0x7F)));
    data.append(codePage.encode(message->Content, LedTextBytes));
    return Frame::command(deviceAddress, LedMessage, data);
}

QByteArray Protocol::clock(const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    QByteArray data;
    // Two digits of the year: 2000 to 2099 as 00 to 99, any other year
    // modulo 100 (1999 as 99).
    data.append(static_cast<char>(toBcd(((d.year() - 2000) % 100 + 100) % 100)));
    data.append(static_cast<char>(toBcd(d.month())));
    data.append(static_cast<char>(toBcd(d.day())));
    // QDate numbers the days 1 for Monday to 7 for Sunday; modulo 7 turns Sunday into 0 and leaves
    // the others as they are.
    data.append(static_cast<char>(d.dayOfWeek() % 7)); // 0 = Sunday
    data.append(static_cast<char>(toBcd(t.hour())));
    data.append(static_cast<char>(toBcd(t.minute())));
    data.append(static_cast<char>(toBcd(t.second())));
    // The clock command goes to device address 0.
    return Frame::command(0, Clock, data);
}

Protocol::Action Protocol::actionFor(const std::uint8_t* frame, std::size_t length)
{
    Action action;
    const int frameClass = frame[1] >> 4;
    // Frames of classes other than 0xC are acknowledged with code 0, so nothing is delivered for
    // them.
    if (frameClass != 0xC) {
        action.acknowledge = true;
        return action;
    }
    // Byte 5 is the command byte.
    switch (frame[5]) {
    case RegisterReply:
        action.code = RegistrationReply;
        break;
    case LedMessage:
        action.code = LedMessageReply;
        break;
    case MemoryWrite:
        action.code = MemoryWriteReply;
        // Memory replies are marked synchronous, and so is the read reply below.
        action.synchronous = true;
        break;
    case MemorySizeReply:
        action.code = MemorySizeReplyCode;
        // The size is read only when 4 data bytes fit: 7 header bytes + 4 + checksum + tail = 13.
        // It is big-endian, as the memory addresses are.
        if (length >= 11 + 2)
            action.value = static_cast<std::uint32_t>(frame[7]) << 24 |
                           static_cast<std::uint32_t>(frame[8]) << 16 |
                           static_cast<std::uint32_t>(frame[9]) << 8 | frame[10];
        break;
    case MemoryReadReply:
        action.code = MemoryReadData;
        action.synchronous = true;
        break;
    case Call:
        // Every call frame is acknowledged; one too short to hold the
        // address, key, time and aux bytes carries no press.
        action.acknowledge = true;
        if (length >= 18)
            action.code = CallEventCode;
        break;
    case ServiceKey:
        action.code = ServiceKeyReply;
        break;
    default:
        break;
    }
    return action;
}

CALL_EVENT Protocol::decodeCall(const std::uint8_t* frame, std::size_t length, int pcDate,
                                const CodePage& codePage)
{
    CALL_EVENT event;
    // The button address arrives high byte first in bytes 7 and 8.
    event.Addr = static_cast<quint16>(frame[7] << 8 | frame[8]);
    event.Date = pcDate;
    event.KeyCode = frame[9];
    // Seconds since midnight from BCD hour, minute and second: 0x12 0x30 0x05 gives 45005.
    event.Time =
        static_cast<quint32>(fromBcd(frame[10]) * 3600 + fromBcd(frame[11]) * 60 + fromBcd(frame[12]));
    event.Aux = frame[15];
    // Any text runs from byte 20 up to the checksum (length minus 22 bytes) and is cut at its
    // first zero byte.
    if (length > 22) {
        QByteArray raw(reinterpret_cast<const char*>(frame + 20), static_cast<qsizetype>(length - 22));
        const qsizetype nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        // Text beyond 32 characters is dropped.
        event.Text = TextField::fit(codePage.decode(raw), CALL_EVENT::TextCapacity);
    }
    return event;
}
