#pragma once

#include "ArtworkSource.h"

#include <QImage>

// Draws one picture of the artwork source. The face says what carries the
// glyph:
//   caption  four rows of a window caption button stacked top to bottom:
//            normal, hot (plate "hot"), pressed (plate "pressed"), unused
//            (ink "muted"); state "strip"
//   bar      a title-bar button: glyph centred, optional "plate" over the
//            whole picture
//   tab      a view selector: tab with rounded top corners, "plate" fill,
//            "edge" outline, "accent" bar along the bottom; no glyph ("-")
//   page     a page button: "plate" disc with the glyph in "ink"
//   plain    the glyph alone, filling the picture
//   emblem   the service bell ("bell") in "ink" with "accent" ringing lines,
//            on an optional rounded "plate"
// A "halo" colour rings the glyph. States: normal, hot, pressed, disabled,
// checked; a pressed glyph sits one pixel lower.
namespace Renderer {

// Empty when the picture can be drawn, otherwise what is wrong with it.
QString check(const PictureEntry& entry);

// The picture as premultiplied ARGB32 of the given size.
QImage render(const PictureEntry& entry);

} // namespace Renderer
