#pragma once

#include "ReferenceItems.h"

#include <QRect>

class QPainter;

// The icon column of the icon lists (the icon page, the layer and the
// call-button dialogs of the layout editor): the icon at its default size,
// centred in the cell, or scaled down with its proportions when that does
// not fit.
namespace IconCell {

// Where the icon lands in a cell; empty when nothing is drawn.
QRect iconRect(const QRect& cell, int width, int height);
void draw(QPainter& painter, const QRect& cell, const RESOURCE_ITEM& icon);
// The text cells of an icon list: column 1 the name, 2 the width, 3 the
// height.
QString text(const RESOURCE_ITEM& icon, int column);

} // namespace IconCell
