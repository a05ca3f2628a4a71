#pragma once

#include <QByteArray>
#include <QString>

// A device-memory file, as Export writes it and Import reads it: "QRZTDMEM",
// the image length N as 32-bit little-endian, the N image bytes, and one
// checksum byte, the sum of the image bytes modulo 256. A valid file is
// exactly N + 13 bytes long and N is at least 1.
namespace DeviceMemoryFile {

constexpr qint64 HeaderSize = 12;
constexpr qint64 Overhead = HeaderSize + 1;
// The largest image a device reports and a file may hold.
constexpr qint64 MaxImageSize = 16 * 1024 * 1024;

enum class Problem
{
    None,
    Unreadable, // the file could not be opened or read
    TooShort,   // shorter than the header and one checksum byte
    Magic,      // does not start with "QRZTDMEM"
    Length,     // its length is not N + 13, or N is 0 or too large
    Checksum,   // the last byte is not the sum of the image bytes
};

QByteArray encode(const QByteArray& image);
// The image a whole file holds; empty with *problem set when it holds none.
QByteArray decode(const QByteArray& file, Problem* problem);

// Reads the file at `path`: its length is checked against its header
// before anything else is read.
QByteArray read(const QString& path, Problem* problem);
// Replaces the file at `path` all at once: either the new file is there
// whole, or the old one is untouched. False with *error on failure.
bool write(const QString& path, const QByteArray& image, QString* error);

} // namespace DeviceMemoryFile
