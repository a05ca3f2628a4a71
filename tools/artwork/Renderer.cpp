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
    static const QSet<QString> set{QStringLiteral("normal"),  QStringLiteral("hot"),
                                   QStringLiteral("pressed"), QStringLiteral("disabled"),
                                   QStringLiteral("checked"), QStringLiteral("strip")};
    return set;
}

// Caption and title-bar glyphs: 10 pixels square, the same in every window.
constexpr int captionGlyph = 10;

qreal strokeOf(const PictureSpec& spec)
{
    return spec.stroke > 0 ? spec.stroke : faces().value(spec.face).stroke;
}

// The glyph with its halo, if any, under it.
void drawGlyph(QPainter& p, const PictureSpec& spec, const QRectF& box, const QColor& ink)
{
    const qreal stroke = strokeOf(spec);
    if (spec.has(QStringLiteral("halo")))
        Glyphs::draw(p, spec.glyph, box, spec.colour(QStringLiteral("halo")), stroke, 2);
    Glyphs::draw(p, spec.glyph, box, ink, stroke);
}

// A captionGlyph square centred in row on whole pixels.
QRectF captionBox(const QRect& row, bool pressed)
{
    return QRectF(row.left() + (row.width() - captionGlyph) / 2,
                  row.top() + (row.height() - captionGlyph) / 2 + (pressed ? 1 : 0), captionGlyph,
                  captionGlyph);
}

void drawCaption(QPainter& p, const PictureSpec& spec)
{
    const int rowHeight = spec.size.height() / 4;
    for (int row = 0; row < 4; ++row) {
        const QRect rect(0, row * rowHeight, spec.size.width(), rowHeight);
        if (row == 1)
            p.fillRect(rect, spec.colour(QStringLiteral("hot")));
        if (row == 2)
            p.fillRect(rect, spec.colour(QStringLiteral("pressed")));
        const QColor ink = spec.colour(row == 3 ? QStringLiteral("muted") : QStringLiteral("ink"));
        drawGlyph(p, spec, captionBox(rect, row == 2), ink);
    }
}

void drawBar(QPainter& p, const PictureSpec& spec)
{
    const QRect rect(QPoint(0, 0), spec.size);
    if (spec.has(QStringLiteral("plate")))
        p.fillRect(rect, spec.colour(QStringLiteral("plate")));
    drawGlyph(p, spec, captionBox(rect, spec.state == QLatin1String("pressed")),
              spec.colour(QStringLiteral("ink")));
}

void drawTab(QPainter& p, const PictureSpec& spec)
{
    const qreal w = spec.size.width();
    const qreal h = spec.size.height();
    const qreal radius = 6;
    // Open at the bottom, where the tab meets the view under it.
    QPainterPath tab;
    tab.moveTo(0.5, h);
    tab.lineTo(0.5, 2.5 + radius);
    tab.arcTo(QRectF(0.5, 2.5, 2 * radius, 2 * radius), 180, -90);
    tab.lineTo(w - 0.5 - radius, 2.5);
    tab.arcTo(QRectF(w - 0.5 - 2 * radius, 2.5, 2 * radius, 2 * radius), 90, -90);
    tab.lineTo(w - 0.5, h);
    if (spec.has(QStringLiteral("plate")))
        p.fillPath(tab, spec.colour(QStringLiteral("plate")));
    if (spec.has(QStringLiteral("edge")))
        p.strokePath(tab, QPen(spec.colour(QStringLiteral("edge")), 1));
    if (spec.has(QStringLiteral("accent")))
        p.fillRect(QRectF(radius, h - 3, w - 2 * radius, 3), spec.colour(QStringLiteral("accent")));
}

void drawPage(QPainter& p, const PictureSpec& spec)
{
    const int side = std::min(spec.size.width(), spec.size.height());
    const QRectF disc((spec.size.width() - side) / 2.0, (spec.size.height() - side) / 2.0, side, side);
    QPainterPath plate;
    plate.addEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillPath(plate, spec.colour(QStringLiteral("plate")));
    const int glyph = side / 2;
    const QRectF box((spec.size.width() - glyph) / 2, (spec.size.height() - glyph) / 2, glyph, glyph);
    drawGlyph(p, spec, box, spec.colour(QStringLiteral("ink")));
}

void drawPlain(QPainter& p, const PictureSpec& spec)
{
    drawGlyph(p, spec, QRectF(QPointF(0, 0), spec.size), spec.colour(QStringLiteral("ink")));
}

void drawEmblem(QPainter& p, const PictureSpec& spec)
{
    const QRectF rect(QPointF(0, 0), spec.size);
    if (spec.has(QStringLiteral("plate"))) {
        const qreal side = std::min(rect.width(), rect.height());
        const qreal inset = side / 32;
        QPainterPath plate;
        plate.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), side * 0.2, side * 0.2);
        p.fillPath(plate, spec.colour(QStringLiteral("plate")));
    }
    Glyphs::drawBell(p, rect, spec.colour(QStringLiteral("ink")), spec.colour(QStringLiteral("accent")));
}

} // namespace

QString Renderer::check(const PictureSpec& spec)
{
    const auto face = faces().constFind(spec.face);
    if (face == faces().cend())
        return QStringLiteral("unknown face \"%1\"").arg(spec.face);
    if (!states().contains(spec.state))
        return QStringLiteral("unknown state \"%1\"").arg(spec.state);
    if ((spec.face == QLatin1String("caption")) != (spec.state == QLatin1String("strip")))
        return QStringLiteral("the caption face, and only it, takes state \"strip\"");
    if (spec.face == QLatin1String("caption") && spec.size.height() % 4 != 0)
        return QStringLiteral("a caption strip's height must divide into four rows");
    if (spec.face == QLatin1String("tab")) {
        if (spec.glyph != QLatin1String("-"))
            return QStringLiteral("a tab carries no glyph (\"-\")");
    } else if (spec.face == QLatin1String("emblem")) {
        if (spec.glyph != QLatin1String("bell"))
            return QStringLiteral("unknown emblem \"%1\"").arg(spec.glyph);
    } else if (!Glyphs::exists(spec.glyph)) {
        return QStringLiteral("unknown glyph \"%1\"; known: %2").arg(spec.glyph, Glyphs::names().join(u' '));
    }
    for (auto key = spec.colours.keyBegin(); key != spec.colours.keyEnd(); ++key) {
        if (!face->keys.contains(*key))
            return QStringLiteral("the %1 face has no colour \"%2\"").arg(spec.face, *key);
    }
    for (const QString& key : face->needed) {
        if (!spec.has(key))
            return QStringLiteral("the %1 face needs colour \"%2\"").arg(spec.face, key);
    }
    return {};
}

QImage Renderer::render(const PictureSpec& spec)
{
    QImage image(spec.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (spec.face == QLatin1String("caption"))
        drawCaption(p, spec);
    else if (spec.face == QLatin1String("bar"))
        drawBar(p, spec);
    else if (spec.face == QLatin1String("tab"))
        drawTab(p, spec);
    else if (spec.face == QLatin1String("page"))
        drawPage(p, spec);
    else if (spec.face == QLatin1String("plain"))
        drawPlain(p, spec);
    else if (spec.face == QLatin1String("emblem"))
        drawEmblem(p, spec);
    return image;
}
