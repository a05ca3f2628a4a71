/*
 * Turns one PictureEntry into an image. check tests the entry's face, state, glyph and colour keys
 * against the tables here and returns a message for the first problem it finds. render picks a
 * drawing function by face name and paints on a transparent, antialiased image. The faces table
 * gives each face the colour keys it allows, the keys it requires and a default stroke, which
 * strokeOf uses when the entry gives none. Glyphs are drawn through drawGlyph, which puts a halo
 * pass under the ink. render expects an entry that check has accepted.
 */
#include "Renderer.h"

#include "Glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

namespace {

struct Face
{
    QStringList keys;   // colours the face reads
    QStringList needed; // of those, the ones it cannot do without
    qreal stroke;       // default line width
};

// The emblem face's stroke of 0 is never read, because emblems draw the bell rather than a table
// glyph.
const QHash<QString, Face>& faces()
{
    static const QHash<QString, Face> table{
        {QStringLiteral("caption"),
         {{QStringLiteral("ink"), QStringLiteral("hot"), QStringLiteral("pressed"), QStringLiteral("muted"),
           QStringLiteral("halo")},
          {QStringLiteral("ink"), QStringLiteral("hot"), QStringLiteral("pressed"), QStringLiteral("muted")},
          1.0}},
        {QStringLiteral("bar"),
         {{QStringLiteral("ink"), QStringLiteral("plate"), QStringLiteral("halo")},
          {QStringLiteral("ink")},
          1.0}},
        {QStringLiteral("tab"),
         {{QStringLiteral("plate"), QStringLiteral("edge"), QStringLiteral("accent")}, {}, 1.0}},
        {QStringLiteral("page"),
         {{QStringLiteral("ink"), QStringLiteral("plate")},
          {QStringLiteral("ink"), QStringLiteral("plate")},
          2.0}},
        {QStringLiteral("plain"),
         {{QStringLiteral("ink"), QStringLiteral("halo")}, {QStringLiteral("ink")}, 1.5}},
        {QStringLiteral("emblem"),
         {{QStringLiteral("ink"), QStringLiteral("accent"), QStringLiteral("plate")},
          {QStringLiteral("ink"), QStringLiteral("accent")},
          0}},
    };
    return table;
}

const QSet<QString>& states()
{
    // The states check accepts. Only "pressed" changes drawing here (in drawBar), and check allows
    // "strip" on the caption face alone.
    static const QSet<QString> set{QStringLiteral("normal"),  QStringLiteral("hot"),
                                   QStringLiteral("pressed"), QStringLiteral("disabled"),
                                   QStringLiteral("checked"), QStringLiteral("strip")};
    return set;
}

// Caption and title-bar glyphs: 10 pixels square, the same in every window.
constexpr int captionGlyph = 10;

qreal strokeOf(const PictureEntry& entry)
{
    // An entry stroke of 0 or less means the face default; a page entry without a stroke, for
    // example, gets 2.
    return entry.stroke > 0 ? entry.stroke : faces().value(entry.face).stroke;
}

// The glyph with its halo, if any, under it.
void drawGlyph(QPainter& p, const PictureEntry& entry, const QRectF& box, const QColor& ink)
{
    const qreal stroke = strokeOf(entry);
    // The halo pass comes first, in the halo colour, 2 pixels wider, so the ink lies on top with a
    // 1-pixel ring showing on each side.
    if (entry.has(QStringLiteral("halo")))
        Glyphs::draw(p, entry.glyph, box, entry.colour(QStringLiteral("halo")), stroke, 2);
    Glyphs::draw(p, entry.glyph, box, ink, stroke);
}

// A captionGlyph square centred in row on whole pixels.
QRectF captionBox(const QRect& row, bool pressed)
{
    // Integer division puts the box on whole pixels. A 32x24 row gives left 11 and top 7, and a
    // pressed row adds 1 to the top.
    return QRectF(row.left() + (row.width() - captionGlyph) / 2,
                  row.top() + (row.height() - captionGlyph) / 2 + (pressed ? 1 : 0), captionGlyph,
                  captionGlyph);
}

void drawCaption(QPainter& p, const PictureEntry& entry)
{
    // check requires the height to be a multiple of four, so the rows tile the strip exactly; a
    // height of 96 gives four 24-pixel rows.
    const int rowHeight = entry.size.height() / 4;
    for (int row = 0; row < 4; ++row) {
        const QRect rect(0, row * rowHeight, entry.size.width(), rowHeight);
        // Row 0 keeps a transparent background; rows 1 and 2 get the hot and pressed plates.
        if (row == 1)
            p.fillRect(rect, entry.colour(QStringLiteral("hot")));
        if (row == 2)
            p.fillRect(rect, entry.colour(QStringLiteral("pressed")));
        const QColor ink = entry.colour(row == 3 ? QStringLiteral("muted") : QStringLiteral("ink"));
        // Only row 2, the pressed row, is shifted down a pixel.
        drawGlyph(p, entry, captionBox(rect, row == 2), ink);
    }
}

void drawBar(QPainter& p, const PictureEntry& entry)
{
    const QRect rect(QPoint(0, 0), entry.size);
    // The bar face's plate is optional and covers the whole picture.
    if (entry.has(QStringLiteral("plate")))
        p.fillRect(rect, entry.colour(QStringLiteral("plate")));
    drawGlyph(p, entry, captionBox(rect, entry.state == QLatin1String("pressed")),
              entry.colour(QStringLiteral("ink")));
}

void drawTab(QPainter& p, const PictureEntry& entry)
{
    const qreal w = entry.size.width();
    const qreal h = entry.size.height();
    const qreal radius = 6;
    // Open at the bottom, where the tab meets the view under it.
    QPainterPath tab;
    // Coordinates sit on half pixels so the 1-pixel edge stroke covers whole pixels. The top edge
    // runs at y 2.5, leaving room above it.
    tab.moveTo(0.5, h);
    tab.lineTo(0.5, 2.5 + radius);
    // The left arc sweeps from 180 to 90 degrees, turning the side into the top edge; the right
    // arc sweeps from 90 to 0 and turns back down.
    tab.arcTo(QRectF(0.5, 2.5, 2 * radius, 2 * radius), 180, -90);
    tab.lineTo(w - 0.5 - radius, 2.5);
    tab.arcTo(QRectF(w - 0.5 - 2 * radius, 2.5, 2 * radius, 2 * radius), 90, -90);
    tab.lineTo(w - 0.5, h);
    if (entry.has(QStringLiteral("plate")))
        p.fillPath(tab, entry.colour(QStringLiteral("plate")));
    if (entry.has(QStringLiteral("edge")))
        p.strokePath(tab, QPen(entry.colour(QStringLiteral("edge")), 1));
    if (entry.has(QStringLiteral("accent")))
        p.fillRect(QRectF(radius, h - 3, w - 2 * radius, 3), entry.colour(QStringLiteral("accent")));
}

void drawPage(QPainter& p, const PictureEntry& entry)
{
    const int side = std::min(entry.size.width(), entry.size.height());
    // The plate is the largest centred circle, inset half a pixel. For 33x32 the side is 32 and
    // the disc starts at x 0.5.
    const QRectF disc((entry.size.width() - side) / 2.0, (entry.size.height() - side) / 2.0, side, side);
    QPainterPath plate;
    plate.addEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillPath(plate, entry.colour(QStringLiteral("plate")));
    // The glyph box is half the disc's side and is centred by integer division: 33x32 gives a
    // 16-pixel box at (8, 8).
    const int glyph = side / 2;
    const QRectF box((entry.size.width() - glyph) / 2, (entry.size.height() - glyph) / 2, glyph, glyph);
    drawGlyph(p, entry, box, entry.colour(QStringLiteral("ink")));
}

void drawPlain(QPainter& p, const PictureEntry& entry)
{
    drawGlyph(p, entry, QRectF(QPointF(0, 0), entry.size), entry.colour(QStringLiteral("ink")));
}

void drawEmblem(QPainter& p, const PictureEntry& entry)
{
    const QRectF rect(QPointF(0, 0), entry.size);
    if (entry.has(QStringLiteral("plate"))) {
        const qreal side = std::min(rect.width(), rect.height());
        // The inset is side/32 and the corner radius 0.2 of the side; 64x64 gives a 2-pixel inset
        // and a 12.8 radius.
        const qreal inset = side / 32;
        QPainterPath plate;
        plate.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), side * 0.2, side * 0.2);
        p.fillPath(plate, entry.colour(QStringLiteral("plate")));
    }
    Glyphs::drawBell(p, rect, entry.colour(QStringLiteral("ink")), entry.colour(QStringLiteral("accent")));
}

} // namespace

QString Renderer::check(const PictureEntry& entry)
{
    // The tests run in a fixed order and stop at the first failure: face, state, the caption/strip
    // pairing, caption height, glyph, then colours.
    const auto face = faces().constFind(entry.face);
    if (face == faces().cend())
        return QStringLiteral("unknown face \"%1\"").arg(entry.face);
    if (!states().contains(entry.state))
        return QStringLiteral("unknown state \"%1\"").arg(entry.state);
    // An error when exactly one of the two holds: a caption without "strip", or "strip" on any
    // other face.
    if ((entry.face == QLatin1String("caption")) != (entry.state == QLatin1String("strip")))
        return QStringLiteral("the caption face, and only it, takes state \"strip\"");
    if (entry.face == QLatin1String("caption") && entry.size.height() % 4 != 0)
        return QStringLiteral("a caption strip's height must divide into four rows");
    // The tab face takes "-" and the emblem face "bell"; every other face must name a glyph from
    // the Glyphs table.
    if (entry.face == QLatin1String("tab")) {
        if (entry.glyph != QLatin1String("-"))
            return QStringLiteral("a tab carries no glyph (\"-\")");
    } else if (entry.face == QLatin1String("emblem")) {
        if (entry.glyph != QLatin1String("bell"))
            return QStringLiteral("unknown emblem \"%1\"").arg(entry.glyph);
    } else if (!Glyphs::exists(entry.glyph)) {
        // The message lists every known glyph name, sorted, separated by spaces.
        return QStringLiteral("unknown glyph \"%1\"; known: %2").arg(entry.glyph, Glyphs::names().join(u' '));
    }
    // Every colour given must be one the face reads; after that, each colour the face needs must
    // be present. The tab face needs none.
    for (auto key = entry.colours.keyBegin(); key != entry.colours.keyEnd(); ++key) {
        if (!face->keys.contains(*key))
            return QStringLiteral("the %1 face has no colour \"%2\"").arg(entry.face, *key);
    }
    for (const QString& key : face->needed) {
        if (!entry.has(key))
            return QStringLiteral("the %1 face needs colour \"%2\"").arg(entry.face, key);
    }
    return {};
}

QImage Renderer::render(const PictureEntry& entry)
{
    // A newly made QImage holds undefined pixels, so it is cleared to transparent; whatever a face
    // leaves unpainted stays see-through.
    QImage image(entry.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // These names match the faces table; a face not listed here leaves the image transparent.
    if (entry.face == QLatin1String("caption"))
        drawCaption(p, entry);
    else if (entry.face == QLatin1String("bar"))
        drawBar(p, entry);
    else if (entry.face == QLatin1String("tab"))
        drawTab(p, entry);
    else if (entry.face == QLatin1String("page"))
        drawPage(p, entry);
    else if (entry.face == QLatin1String("plain"))
        drawPlain(p, entry);
    else if (entry.face == QLatin1String("emblem"))
        drawEmblem(p, entry);
    return image;
}
