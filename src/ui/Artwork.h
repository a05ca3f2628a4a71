#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// The program's own pictures by resource number, drawn by the artwork tool
// at build time from resources/artwork and compiled into the program.
namespace Artwork {

// The picture as premultiplied ARGB32; a null image when there is none.
QImage png(int id);
QPixmap pixmap(int id);
// The application icon (resource 128) with every size drawn for it.
QIcon applicationIcon();

} // namespace Artwork
