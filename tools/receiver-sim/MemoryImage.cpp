/*
 * Reads, builds and resizes the simulator's configuration-memory image. A file is either an
 * exported image (magic, little-endian length, body, 8-bit byte sum) or raw bytes taken whole. Any
 * bytes missing up to the wanted size are filled with an address pattern that depends only on each
 * byte's address.
 */
#include "MemoryImage.h"

#include <QFile>

namespace {

const QByteArray kMagic("QRZTDMEM");
constexpr qint64 kBlock = 32;

// Example: 0x47 sits at offset 7 and gives 0x47. 0x41 is offset 1 of block 0x40 and gives (0x40 >>
// 16) & 0xFF = 0x00. 0x43 gives the block's low byte, 0x40.
char patternByte(qint64 address)
{
    const qint64 offset = address % kBlock;
    if (offset >= 4)
        return static_cast<char>(address & 0xFF);
    const qint64 block = address - offset;
    return static_cast<char>((block >> (8 * (3 - offset))) & 0xFF);
}

} // namespace

QByteArray MemoryImage::pattern(qint64 size)
{
    return resized({}, size);
}

QByteArray MemoryImage::resized(const QByteArray& image, qint64 size)
{
    // Filling starts at out.size(), so the appended bytes get the pattern of their own addresses
    // and line up with a full pattern image.
    QByteArray out = image.left(size);
    out.reserve(size);
    for (qint64 a = out.size(); a < size; ++a)
        out.append(patternByte(a));
    return out;
}

bool MemoryImage::load(const QString& path, qint64 maxSize, QByteArray* image, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Reading one byte more than the largest exported file lets an oversized raw file, or an
    // exported file with trailing bytes, show up in the size checks below.
    const QByteArray bytes = file.read(maxSize + kMagic.size() + 5 + 1);
    if (!bytes.startsWith(kMagic)) {
        if (bytes.size() > maxSize) {
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize);
            return false;
        }
        *image = bytes;
        return true;
    }
    const auto byteAt = [&bytes](qsizetype i) {
        return static_cast<quint32>(static_cast<quint8>(bytes.at(i)));
    };
    // The 12 header bytes are the 8 magic bytes and the 4 length bytes, read as bytes 8 to 11.
    const qsizetype header = kMagic.size() + 4;
    if (bytes.size() < header + 1) {
        *error = QStringLiteral("%1 is cut short").arg(path);
        return false;
    }
    const quint32 length = byteAt(8) | byteAt(9) << 8 | byteAt(10) << 16 | byteAt(11) << 24;
    // The file size must equal the header, the announced body and one checksum byte exactly, so a
    // truncated or padded file is rejected.
    if (length > maxSize || bytes.size() != header + static_cast<qsizetype>(length) + 1) {
        *error = QStringLiteral("%1 does not hold the %2 image bytes it announces").arg(path).arg(length);
        return false;
    }
    const QByteArray body = bytes.mid(header, length);
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<quint8>(c);
    if ((sum & 0xFF) != byteAt(bytes.size() - 1)) {
        *error = QStringLiteral("%1 has a bad checksum").arg(path);
        return false;
    }
    *image = body;
    return true;
}
