/*
 * Builds one image that shows every rendered picture. compose works in two passes. The first lays
 * entries out left to right in rows that wrap at a fixed sheet width, which gives the sheet's
 * height. The second paints each picture three times side by side, once on each background,
 * enlarged by a whole-number scale, with its stem drawn underneath from segment rectangles.
 * entrySize and the paint loop both use scaleOf and the same padding, so the two passes agree on
 * every tile's size.
 */
#include "ContactSheet.h"

#include <QPainter>

namespace {

constexpr int sheetWidth = 1400;
constexpr int pad = 6;
constexpr int gap = 14;
constexpr int labelHeight = 18;

// The three tile backgrounds, in the left-to-right order in which each picture is repeated; the
// factor 3 in entrySize and the loop bound in compose both match this count.
const QColor backgrounds[] = {QColor(255, 255, 255), QColor(25, 61, 217), QColor(210, 210, 210)};

// Segments a to g of a seven-segment digit, one bit each.
int segmentsOf(QChar c)
{
    static const int digits[] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    // Characters other than digits and '-' give a mask of 0, so they draw nothing but still take a
    // character's advance.
    if (c.isDigit())
        return digits[c.digitValue()];
    return c == QLatin1Char('-') ? 0x40 : 0;
}

void drawLabel(QPainter& p, QPoint at, const QString& text)
{
    const int w = 7;
    const int h = 12;
    const int t = 2;
    for (const QChar c : text) {
        const int bits = segmentsOf(c);
        // Index s of this array answers to bit s of the mask; the rectangles are rebuilt for each
        // character because at moves right after each one.
        const QRect segments[] = {
            {at.x(), at.y(), w, t},                     // a
            {at.x() + w - t, at.y(), t, h / 2},         // b
            {at.x() + w - t, at.y() + h / 2, t, h / 2}, // c
            {at.x(), at.y() + h - t, w, t},             // d
            {at.x(), at.y() + h / 2, t, h / 2},         // e
            {at.x(), at.y(), t, h / 2},                 // f
            {at.x(), at.y() + h / 2 - t / 2, w, t},     // g
        };
        for (int s = 0; s < 7; ++s) {
            if (bits & (1 << s))
                p.fillRect(segments[s], QColor(40, 40, 40));
        }
        // Each character advances 11 pixels: its 7-pixel width plus a 4-pixel space.
        at.rx() += w + 4;
    }
}

// A whole-number scale keeps enlarged pixels as square blocks. A 16x16 picture gets 3 (48x48),
// 64x32 gets 2, and anything wider than 140 or taller than 100 stays at 1.
int scaleOf(const QImage& image)
{
    if (image.width() > 140 || image.height() > 100)
        return 1;
    return image.width() > 40 || image.height() > 40 ? 2 : 3;
}

QSize entrySize(const QImage& image)
{
    const int s = scaleOf(image);
    // The width covers three background tiles and the height adds the label strip. For 16x16 at
    // scale 3 the tile is 48+12=60, so the entry is 180 wide and 60+12+18=90 tall.
    return {3 * (image.width() * s + 2 * pad), image.height() * s + 2 * pad + labelHeight};
}

} // namespace

QImage ContactSheet::compose(const QList<Entry>& entries)
{
    // Lay out in rows first to know the height.
    QList<QPoint> places;
    int x = gap;
    int y = gap;
    int rowHeight = 0;
    for (const Entry& entry : entries) {
        const QSize size = entrySize(entry.image);
        // Wraps only when the row already holds an entry (x > gap). An entry wider than the sheet
        // therefore takes a row of its own instead of leaving empty rows behind it.
        if (x > gap && x + size.width() > sheetWidth) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        places.append(QPoint(x, y));
        x += size.width() + gap;
        rowHeight = std::max(rowHeight, size.height());
    }

    // The height comes from the layout pass: the last row's top, plus its tallest entry, plus a
    // bottom margin. With no entries it is 2*gap.
    QImage sheet(sheetWidth, y + rowHeight + gap, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(245, 245, 245));
    QPainter p(&sheet);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QImage& image = entries[i].image;
        const int s = scaleOf(image);
        // Works out the tile as entrySize does, minus the label strip, so the painting lands on
        // the places found above.
        const QSize tile(image.width() * s + 2 * pad, image.height() * s + 2 * pad);
        for (int b = 0; b < 3; ++b) {
            const QPoint corner = places[i] + QPoint(b * tile.width(), 0);
            p.fillRect(QRect(corner, tile), backgrounds[b]);
            // The target rectangle is the image size times s, so drawImage enlarges the picture by
            // the same whole factor used in the layout.
            p.drawImage(QRect(corner + QPoint(pad, pad), image.size() * s), image);
        }
        // The label starts 4 pixels below the tiles, inside the labelHeight strip that entrySize
        // reserved.
        drawLabel(p, places[i] + QPoint(0, tile.height() + 4), entries[i].stem);
    }
    return sheet;
}
