/*
 * Packs a device-memory image into the file layout the header describes, and unpacks it with each
 * field checked before the next is trusted. encode writes the magic, the little-endian length, the
 * image and its sum byte. decode runs checkHeader on a whole buffer and then checks the sum. read
 * first compares the header against the file's size on disk, then reads the rest and passes the
 * whole buffer to decode. write encodes the image and replaces the file through QSaveFile.
 */
#include "DeviceMemoryFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QByteArray Magic = QByteArrayLiteral("QRZTDMEM");

quint8 sumOf(const char* bytes, qsizetype count)
{
    unsigned sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += static_cast<quint8>(bytes[i]);
    // Only the low 8 bits are kept, so the sum is modulo 256: bytes 0xFF and 0x02 add up to 0x101
    // and give 0x01.
    return static_cast<quint8>(sum);
}

// The image length a header announces; the header is HeaderSize bytes.
quint32 announcedLength(const char* header)
{
    quint32 length = 0;
    // The length sits in bytes 8 to 11 with the lowest byte first; reading from byte 11 down
    // builds it: 20 00 00 00 gives 32.
    for (int i = 3; i >= 0; --i)
        length = length << 8 | static_cast<quint8>(header[8 + i]);
    return length;
}

DeviceMemoryFile::Problem checkHeader(const char* header, qint64 fileSize)
{
    using DeviceMemoryFile::Problem;
    // Under 13 bytes there is no room for even one image byte and the checksum.
    if (fileSize < DeviceMemoryFile::Overhead)
        return Problem::TooShort;
    if (QByteArray::fromRawData(header, Magic.size()) != Magic)
        return Problem::Magic;
    // 64-bit: a length near 4 GiB must not wrap around to a short file.
    const qint64 length = announcedLength(header);
    // Every byte must be accounted for: a 32-byte image needs a file of exactly 45 bytes, so
    // trailing or missing bytes give Length.
    if (length == 0 || length > DeviceMemoryFile::MaxImageSize ||
        fileSize != length + DeviceMemoryFile::Overhead)
        return Problem::Length;
    return Problem::None;
}

} // namespace

QByteArray DeviceMemoryFile::encode(const QByteArray& image)
{
    QByteArray file = Magic;
    // Written lowest byte first, the order announcedLength reads back.
    const auto length = static_cast<quint32>(image.size());
    for (int i = 0; i < 4; ++i)
        file.append(static_cast<char>(length >> (8 * i)));
    file.append(image);
    // The checksum covers only the image, not the magic or the length bytes.
    file.append(static_cast<char>(sumOf(image.constData(), image.size())));
    return file;
}

QByteArray DeviceMemoryFile::decode(const QByteArray& file, Problem* problem)
{
    *problem = file.size() < HeaderSize ? Problem::TooShort : checkHeader(file.constData(), file.size());
    if (*problem != Problem::None)
        return {};
    // After checkHeader the file is exactly the announced length plus 13, so this is the image
    // length.
    const qsizetype length = file.size() - Overhead;
    if (sumOf(file.constData() + HeaderSize, length) != static_cast<quint8>(file.back())) {
        *problem = Problem::Checksum;
        return {};
    }
    return file.mid(HeaderSize, length);
}

QByteArray DeviceMemoryFile::read(const QString& path, Problem* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = Problem::Unreadable;
        return {};
    }
    const qint64 size = file.size();
    // Only the header is read at first, so a file whose size disagrees with it is refused before
    // its body is loaded.
    const QByteArray header = file.read(HeaderSize);
    if (header.size() < HeaderSize) {
        *problem = header.size() < 0 ? Problem::Unreadable : Problem::TooShort;
        return {};
    }
    *problem = checkHeader(header.constData(), size);
    if (*problem != Problem::None)
        return {};
    // checkHeader has bounded size by MaxImageSize + 13, so this read is bounded too.
    QByteArray whole = header + file.read(size - HeaderSize);
    // A short read here, for example a file that changed meanwhile, counts as unreadable.
    if (whole.size() != size) {
        *problem = Problem::Unreadable;
        return {};
    }
    // decode checks the header again and then the checksum.
    return decode(whole, problem);
}

bool DeviceMemoryFile::write(const QString& path, const QByteArray& image, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = encode(image);
    // Any failed step leaves commit() uncalled, so QSaveFile drops its temporary file and the old
    // file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
