#pragma once

#include <QByteArray>
#include <QImage>

// Premultiplies a 32-bit picture for alpha drawing: blue, green and red each
// become trunc(channel * alpha / 255). Pictures of any other depth are left
// as they are. The result is marked as premultiplied ARGB32.
void PremultiplyAlpha(QImage& image);

// Decodes an encoded picture file held in memory (PNG, JPEG, ...) and
// premultiplies it; an empty image when the bytes do not decode.
QImage decodePicture(const QByteArray& bytes);

// The picture as a PNG file in memory.
QByteArray encodePng(const QImage& image);

// Deep copy of a picture.
QImage CopyImage(const QImage& image);
