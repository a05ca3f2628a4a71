/*
 * Decodes stored picture bytes into premultiplied 32-bit images, encodes images as PNG bytes and
 * makes deep copies.
 */
#include "Picture.h"

#include <QBuffer>

// Converts a 32-bit image in place to premultiplied ARGB32 and leaves other depths as they are.
// Example: (200, 100, 50) at alpha 128 becomes (100, 50, 25), each channel times alpha divided by
// 255, rounded down.
void PremultiplyAlpha(QImage& image)
{
    if (image.isNull() || image.depth() != 32)
        return;
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const unsigned a = static_cast<unsigned>(qAlpha(p));
            line[x] = qRgba(static_cast<int>(static_cast<unsigned>(qRed(p)) * a / 255),
                            static_cast<int>(static_cast<unsigned>(qGreen(p)) * a / 255),
                            static_cast<int>(static_cast<unsigned>(qBlue(p)) * a / 255), static_cast<int>(a));
        }
    }
    // Only relabels the format, since the pixels were already premultiplied above.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decodePicture(const QByteArray& bytes)
{
    QImage image;
    // Empty or undecodable bytes give a null image.
    if (bytes.isEmpty() || !image.loadFromData(bytes))
        return {};
    PremultiplyAlpha(image);
    return image;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage CopyImage(const QImage& image)
{
    return image.copy();
}
