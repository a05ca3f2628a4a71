/*
 * Places and draws an icon inside a list cell with a margin of one pixel on each side. iconRect()
 * centres the icon at its own size when it fits, and otherwise scales it by the smaller of the two
 * ratios. draw() paints the icon there, and text() supplies the other columns.
 */
#include "IconCell.h"

#include <QPainter>

#include <algorithm>

namespace IconCell {

QRect iconRect(const QRect& cell, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // Taking 2 away leaves a margin of one pixel on each side.
    const int availableWidth = cell.width() - 2;
    const int availableHeight = cell.height() - 2;
    if (width <= availableWidth && height <= availableHeight) {
        return QRect(cell.left() + (availableWidth - width) / 2, cell.top() + (availableHeight - height) / 2,
                     width, height);
    }
    // For a 64 x 32 icon in a 34 x 34 cell, the room is 32 x 32 and k = min(0.5, 1) = 0.5. The
    // icon becomes 32 x 16 at cell.left(), cell.top() + 8.
    const float k = std::min(static_cast<float>(availableWidth) / static_cast<float>(width),
                             static_cast<float>(availableHeight) / static_cast<float>(height));
    const int left =
        static_cast<int>(static_cast<float>(cell.left()) +
                         (static_cast<float>(availableWidth) - static_cast<float>(width) * k) / 2);
    const int top =
        static_cast<int>(static_cast<float>(cell.top()) +
                         (static_cast<float>(availableHeight) - static_cast<float>(height) * k) / 2);
    // The casts truncate, so a very thin icon can get a side of 0, and draw() then skips it as
    // empty.
    return QRect(left, top, static_cast<int>(static_cast<float>(width) * k),
                 static_cast<int>(static_cast<float>(height) * k));
}

void draw(QPainter& painter, const QRect& cell, const RESOURCE_ITEM& icon)
{
    if (icon.image.isNull())
        return;
    const QRect at = iconRect(cell, icon.Width, icon.Height);
    if (at.isEmpty())
        return;
    // save() and restore() keep the smoothing hint out of the rest of the caller's painting.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(at, icon.image);
    painter.restore();
}

QString text(const RESOURCE_ITEM& icon, int column)
{
    switch (column) {
    case 1:
        return icon.ResName;
    case 2:
        return QString::number(icon.Width);
    case 3:
        return QString::number(icon.Height);
    // Any other column, the icon's own included, has no text.
    default:
        return {};
    }
}

} // namespace IconCell
