/*
 * Turns raw protocol frames into one line of readable text. describe takes the command from byte
 * 5, the device from byte 4 and the frame class from the high nibble of byte 1. Acknowledgements,
 * short frames and medium frames get a generic line. For other frames the payload from offset 7
 * goes to fromPc or toPc, chosen by direction, which pick a field formatter by command. Text
 * fields stop at the first NUL and are decoded through the given CodePage. problem turns
 * Frame::check's verdict into a message, and hex dumps the bytes.
 */
#include "FrameText.h"

#include "CodePage.h"
#include "Frame.h"
#include "Protocol.h"

namespace {

quint8 byteAt(const QByteArray& bytes, qsizetype i)
{
    // Casts to unsigned, so bytes of 0x80 and up read as 128 to 255 rather than as negative
    // values.
    return static_cast<quint8>(bytes.at(i));
}

QString hex2(quint8 value)
{
    // Always two upper-case digits after 0x, so 10 becomes 0x0A.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// A command's name and its fields (each field starts with a blank).
struct Described
{
    QString name;
    QString fields;
};

quint32 bigEndian32(const QByteArray& data)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = value << 8 | byteAt(data, i);
    return value;
}

QString address32(const QByteArray& data)
{
    // Padded to eight lower-case hex digits.
    return QStringLiteral("0x%1").arg(bigEndian32(data), 8, 16, QLatin1Char('0'));
}

QString quoted(const QByteArray& bytes, const CodePage& codePage)
{
    QByteArray text = bytes;
    // Only the bytes before the first NUL are decoded; without a NUL the whole field is used.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QLatin1Char('"') + codePage.decode(text) + QLatin1Char('"');
}

QString bcdTime(const QByteArray& data, qsizetype at)
{
    // Reads three bytes from at onward, so the caller must make sure at + 2 is in range.
    return QStringLiteral("%1:%2:%3")
        .arg(Protocol::fromBcd(byteAt(data, at)), 2, 10, QLatin1Char('0'))
        .arg(Protocol::fromBcd(byteAt(data, at + 1)), 2, 10, QLatin1Char('0'))
        .arg(Protocol::fromBcd(byteAt(data, at + 2)), 2, 10, QLatin1Char('0'));
}

QString callFields(const QByteArray& data, const CodePage& codePage)
{
    // Needs 9 bytes. The button is bytes 0 and 1, big-endian; the key is byte 2, the time bytes 3
    // to 5 and aux byte 8. Bytes 6 and 7 are not shown, and text appears only when the payload is
    // longer than 13 bytes.
    if (data.size() < 9)
        return QStringLiteral(" (too short)");
    QString text = QStringLiteral(" button=%1 key=%2 time=%3 aux=%4")
                       .arg(byteAt(data, 0) << 8 | byteAt(data, 1))
                       .arg(byteAt(data, 2))
                       .arg(bcdTime(data, 3))
                       .arg(byteAt(data, 8));
    if (data.size() > 13)
        text += QStringLiteral(" text=") + quoted(data.mid(13), codePage);
    return text;
}

QString registerFields(const QByteArray& data, const CodePage& codePage)
{
    if (data.size() < 10)
        return QStringLiteral(" (too short)");
    // A third byte of 0xEE makes the whole payload print as " end", with no fields.
    if (byteAt(data, 2) == 0xEE)
        return QStringLiteral(" end");
    // The button is bytes 0 and 1; bytes 2 to 5 and byte 8 are not shown, and the name starts at
    // offset 10.
    return QStringLiteral(" button=%1 tone=%2 colour=%3 alarm=%4 name=%5")
        .arg(byteAt(data, 0) << 8 | byteAt(data, 1))
        .arg(byteAt(data, 6))
        .arg(byteAt(data, 7))
        .arg(byteAt(data, 9))
        .arg(quoted(data.mid(10), codePage));
}

QString ledFields(const QByteArray& data, const CodePage& codePage)
{
    if (data.size() < 5)
        return QStringLiteral(" (too short)");
    // Exactly five bytes with 0xFF in byte 1 print as the end marker, with byte 0 as the count.
    if (data.size() == 5 && byteAt(data, 1) == 0xFF)
        return QStringLiteral(" end count=%1").arg(byteAt(data, 0));
    return QStringLiteral(" number=%1 mode=%2 interval=%3 retention=%4 type=%5 colour=%6 text=%7")
        .arg(byteAt(data, 0))
        .arg(byteAt(data, 1))
        .arg(byteAt(data, 2))
        .arg(byteAt(data, 3))
        .arg(byteAt(data, 4) >> 7)
        .arg(byteAt(data, 4) & 0x7F)
        .arg(quoted(data.mid(5), codePage));
}

QString clockFields(const QByteArray& data)
{
    if (data.size() < 7)
        return QStringLiteral(" (too short)");
    // Byte 3 indexes this list starting from Sunday; values of 7 or more are printed as the bare
    // number.
    static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    const quint8 day = byteAt(data, 3);
    // The century is fixed at 20 in the text, and the time comes from bytes 4 to 6.
    return QStringLiteral(" date=20%1-%2-%3 time=%4 weekday=%5")
        .arg(Protocol::fromBcd(byteAt(data, 0)), 2, 10, QLatin1Char('0'))
        .arg(Protocol::fromBcd(byteAt(data, 1)), 2, 10, QLatin1Char('0'))
        .arg(Protocol::fromBcd(byteAt(data, 2)), 2, 10, QLatin1Char('0'))
        .arg(bcdTime(data, 4))
        .arg(day < 7 ? QString::fromLatin1(days[day]) : QString::number(day));
}

Described withAddress(const char* name, const QByteArray& data)
{
    // Under four bytes, the line says "(too short)" rather than reading past the end.
    return {QString::fromLatin1(name),
            data.size() < 4 ? QStringLiteral(" (too short)") : QStringLiteral(" address=") + address32(data)};
}

// Commands from the PC.
Described fromPc(quint8 command, const QByteArray& data, const CodePage& codePage)
{
    switch (command) {
    case Protocol::Register:
        return {QStringLiteral("register"), registerFields(data, codePage)};
    case Protocol::LedMessage:
        return {QStringLiteral("LED message"), ledFields(data, codePage)};
    case Protocol::Clock:
        return {QStringLiteral("clock"), clockFields(data)};
    case Protocol::MemorySize:
        return {QStringLiteral("memory size request"), {}};
    case Protocol::MemoryRead:
        return withAddress("memory read", data);
    case Protocol::MemoryWrite:
        return withAddress("memory write", data);
    // A service key command needs at least the key byte; its text starts at offset 1.
    case Protocol::ServiceKey:
        if (data.isEmpty())
            return {QStringLiteral("service key"), QStringLiteral(" (too short)")};
        return {QStringLiteral("service key"),
                QStringLiteral(" key=%1 text=%2").arg(byteAt(data, 0)).arg(quoted(data.mid(1), codePage))};
    case Protocol::Call:
        return {QStringLiteral("call"), callFields(data, codePage)};
    default:
        // An unknown command still gets a line, showing its code in hex.
        return {QStringLiteral("unknown command ") + hex2(command), {}};
    }
}

// Replies and calls from the receiver.
Described toPc(quint8 command, const QByteArray& data, const CodePage& codePage)
{
    // Some reply codes are the same as the PC command codes (LedMessage, ServiceKey, MemoryWrite,
    // Call), so the direction decides which meaning applies.
    switch (command) {
    case Protocol::RegisterReply:
        // A short payload here gives no fields at all rather than "(too short)".
        return {QStringLiteral("register reply"),
                data.size() < 2 ? QString()
                                : QStringLiteral(" button=%1").arg(byteAt(data, 0) << 8 | byteAt(data, 1))};
    case Protocol::LedMessage:
        return {QStringLiteral("LED message reply"),
                data.isEmpty() ? QString() : QStringLiteral(" number=%1").arg(byteAt(data, 0))};
    case Protocol::ServiceKey:
        return {QStringLiteral("service key reply"),
                data.isEmpty() ? QString() : QStringLiteral(" key=%1").arg(byteAt(data, 0))};
    case Protocol::MemorySizeReply:
        return {QStringLiteral("memory size reply"), data.size() < 4
                                                         ? QStringLiteral(" (too short)")
                                                         : QStringLiteral(" size=%1").arg(bigEndian32(data))};
    case Protocol::MemoryReadReply:
        return withAddress("memory read reply", data);
    case Protocol::MemoryWrite:
        return withAddress("memory write reply", data);
    case Protocol::Call:
        // A third data byte of 10 names the line "cancel" instead of "call"; the fields are
        // decoded the same way in both cases.
        return {data.size() > 2 && byteAt(data, 2) == 10 ? QStringLiteral("cancel") : QStringLiteral("call"),
                callFields(data, codePage)};
    default:
        return {QStringLiteral("command ") + hex2(command), {}};
    }
}

} // namespace

QString FrameText::hex(const QByteArray& bytes)
{
    // Upper-case byte pairs separated by spaces, such as "AB 0C".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString FrameText::describe(const QByteArray& frame, Direction direction, const CodePage& codePage)
{
    // Anything shorter than a short frame is not decoded at all.
    if (frame.size() < static_cast<qsizetype>(Frame::ShortLength))
        return QStringLiteral("(not a frame)");
    const quint8 command = byteAt(frame, 5);
    const int frameClass = byteAt(frame, 1) >> 4;
    const QString device = QStringLiteral(" device=%1").arg(byteAt(frame, 4));
    // This test comes first, so any command from 0xA0 to 0xAF reads as an acknowledgement whatever
    // the frame class.
    if ((command & 0xF0) == 0xA0)
        return QStringLiteral("acknowledgement command=%1").arg(hex2(command));
    if (frameClass == 0x0)
        return QStringLiteral("short frame") + device + QStringLiteral(" command=") + hex2(command);
    if (frameClass == 0x4)
        return QStringLiteral("medium frame") + device + QStringLiteral(" command=") + hex2(command);

    // The payload starts at offset 7 and is the frame length minus Frame::Overhead bytes long.
    const QByteArray data = frame.mid(7, frame.size() - static_cast<qsizetype>(Frame::Overhead));
    const Described d =
        direction == Direction::FromPc ? fromPc(command, data, codePage) : toPc(command, data, codePage);
    return d.name + device + d.fields;
}

QString FrameText::problem(const QByteArray& frame)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const auto length = static_cast<std::size_t>(frame.size());
    switch (Frame::check(bytes, length)) {
    case Frame::Check::BadEnd:
        return QStringLiteral("bad end byte");
    case Frame::Check::BadChecksum:
        return QStringLiteral("bad checksum %1, the bytes sum to %2")
            .arg(hex2(bytes[length - 2]), hex2(Frame::checksum(bytes, length - 2)));
    case Frame::Check::Ok:
        break;
    }
    // Ok gives an empty string, meaning the frame has no problem.
    return {};
}
