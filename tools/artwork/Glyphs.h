#pragma once

#include <QColor>
#include <QRectF>
#include <QStringList>

class QPainter;

// The line drawings on the button faces, as antialiased vector paths.
namespace Glyphs {

bool exists(const QString& name);
QStringList names();

// Draws the glyph inside box in ink with lines stroke pixels wide. A halo
// above 0 widens every line and outline by that many pixels; drawn first in
// another colour, it rings the glyph so that it reads on any background.
void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink, qreal stroke,
          qreal halo = 0);

// The service bell emblem filling box: the bell in ink, the ringing lines in
// accent (left out when the box is too small for them to read).
void drawBell(QPainter& painter, const QRectF& box, const QColor& ink, const QColor& accent);

} // namespace Glyphs
