#pragma once

#include <QByteArray>
#include <QString>

// The receiver's configuration memory as the simulator starts it.
namespace MemoryImage {

// The default image: every 32-byte block starts with its own address
// (4 bytes, big-endian); every other byte is the low byte of its address.
// A block that lands in the wrong place is easy to spot.
QByteArray pattern(qint64 size);

// Reads a memory file: an exported one ("QRZTDMEM", the image length as
// 32-bit little-endian, the image, the sum of its bytes modulo 256) gives
// its image; any other file is taken as the raw image.
bool load(const QString& path, qint64 maxSize, QByteArray* image, QString* error);

// The image at `size` bytes: cut, or extended with the pattern.
QByteArray resized(const QByteArray& image, qint64 size);

} // namespace MemoryImage
