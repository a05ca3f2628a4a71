/*
 * Keeps a table of named line drawings and draws them into a box. draw looks the name up and
 * shrinks the box by half the stroke on every side. It then calls the glyph's function with an Ink
 * and a Frame. The Ink holds the painter, colour, width, halo and pen style, and the Frame turns
 * fractions of the shrunken box into points. Glyphs marked crisp get square caps and mitred joins,
 * and most of them place their points with snap. drawBell draws its emblem straight onto the
 * painter, without the table or Ink.
 */
#include "Glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <initializer_list>

namespace {

// Strokes and fills in one colour. Crisp pens (square caps, mitred joins)
// suit glyphs made of straight lines on whole pixels.
class Ink
{
public:
    // Holds the painter by reference, so an Ink must not outlive it; draw makes a fresh one for
    // each call.
    Ink(QPainter& painter, const QColor& colour, qreal width, qreal halo, bool crisp)
        : m_painter(painter), m_colour(colour), m_width(width), m_halo(halo), m_crisp(crisp)
    {
    }

    qreal width() const { return m_width; }

    void stroke(const QPainterPath& path, qreal scale = 1) const
    {
        // The halo widens the pen by the halo value itself, which adds half of it on each side.
        // scale lets a glyph draw thinner lines than its frame was inset for, as signal does with
        // 0.75.
        m_painter.strokePath(path, pen(m_width * scale + m_halo));
    }
    void fill(const QPainterPath& path) const
    {
        m_painter.fillPath(path, m_colour);
        // A fill has no line width of its own, so only a halo adds an outline, halo pixels wide,
        // around the filled shape.
        if (m_halo > 0)
            m_painter.strokePath(path, pen(m_halo));
    }
    void line(QPointF a, QPointF b) const { polyline({a, b}); }
    void polyline(std::initializer_list<QPointF> points) const
    {
        // The list must hold at least one point, because its first element is read
        // unconditionally.
        QPainterPath path(*points.begin());
        for (auto p = points.begin() + 1; p != points.end(); ++p)
            path.lineTo(*p);
        stroke(path);
    }

private:
    QPen pen(qreal width) const
    {
        // Crisp glyphs get square caps and mitred joins so that ends and corners stay rectangular;
        // all others get round caps and joins.
        return QPen(m_colour, width, Qt::SolidLine, m_crisp ? Qt::SquareCap : Qt::RoundCap,
                    m_crisp ? Qt::MiterJoin : Qt::RoundJoin);
    }

    QPainter& m_painter;
    QColor m_colour;
    qreal m_width;
    qreal m_halo;
    bool m_crisp;
};

// The area the lines' centres may use: the glyph box less half a line on
// every side. at() gives a point by fractions of it; snap() rounds the
// offset to whole pixels so that straight lines stay sharp.
struct Frame
{
    QRectF r;

    // Fractions 0 and 1 land on the edges of r, which are line centres. With a box from 0 to 10
    // and stroke 2, r runs from 1 to 9, so at(0.5, 0.5) gives (5, 5).
    QPointF at(qreal fx, qreal fy) const { return {r.left() + fx * r.width(), r.top() + fy * r.height()}; }
    QPointF snap(qreal fx, qreal fy) const
    {
        // Only the offset from r's corner is rounded. With a whole-pixel box and stroke 1, r
        // starts at 0.5, so snapped points fall on pixel centres, where a 1-pixel line covers
        // exactly one pixel column.
        return {r.left() + std::round(fx * r.width()), r.top() + std::round(fy * r.height())};
    }
    QPointF centre() const { return r.center(); }
    qreal w() const { return r.width(); }
};

QPainterPath arc(QPointF centre, qreal radius, qreal startDeg, qreal spanDeg)
{
    const QRectF bounds(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // arcMoveTo moves to the arc's start without drawing, so the path holds only the arc and no
    // line from the origin.
    path.arcMoveTo(bounds, startDeg);
    path.arcTo(bounds, startDeg, spanDeg);
    return path;
}

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// A chevron pointing left (direction -1) or right (+1) between fx0 and fx1.
void chevron(const Ink& ink, const Frame& f, qreal fx0, qreal fx1, int direction)
{
    // The tip sits on fx1 for a right-pointing chevron and on fx0 for a left-pointing one; the
    // arms reach from 0.06 to 0.94 of the height.
    const qreal tip = direction > 0 ? fx1 : fx0;
    const qreal back = direction > 0 ? fx0 : fx1;
    ink.polyline({f.at(back, 0.06), f.at(tip, 0.5), f.at(back, 0.94)});
}

void bar(const Ink& ink, const Frame& f, qreal fx)
{
    ink.line(f.at(fx, 0.06), f.at(fx, 0.94));
}

void checkMark(const Ink& ink, const Frame& f)
{
    // Shared by the entries "check" and "apply".
    ink.polyline({f.at(0, 0.55), f.at(0.36, 0.9), f.at(1, 0.12)});
}

using DrawGlyph = void (*)(const Ink&, const Frame&);

struct Glyph
{
    DrawGlyph draw;
    // Chooses the pen style that draw passes to this glyph's Ink.
    bool crisp;
};

const QHash<QString, Glyph>& glyphs()
{
    // Built once, on first use. Its keys are the names that exists, names and draw accept.
    static const QHash<QString, Glyph> table{
        // Window caption buttons.
        {QStringLiteral("close"),
         {[](const Ink& ink, const Frame& f) {
              ink.line(f.at(0, 0), f.at(1, 1));
              ink.line(f.at(1, 0), f.at(0, 1));
          },
          false}},
        {QStringLiteral("maximise"),
         {[](const Ink& ink, const Frame& f) {
              QPainterPath path;
              // Both corners are snapped, so the stroked sides sit on whole-pixel offsets.
              path.addRect(QRectF(f.snap(0, 0), f.snap(1, 1)));
              ink.stroke(path);
          },
          true}},
        {QStringLiteral("restore"),
         {[](const Ink& ink, const Frame& f) {
              QPainterPath front;
              // The front window fills the lower-left 70 percent. The back window is drawn only as
              // the polyline along its top and right, so the two outlines never cross.
              front.addRect(QRectF(f.snap(0, 0.3), f.snap(0.7, 1)));
              ink.stroke(front);
              ink.polyline(
                  {f.snap(0.3, 0.3), f.snap(0.3, 0), f.snap(1, 0), f.snap(1, 0.7), f.snap(0.7, 0.7)});
          },
          true}},
        {QStringLiteral("minimise"),
         {[](const Ink& ink, const Frame& f) { ink.line(f.snap(0, 0.5), f.snap(1, 0.5)); }, true}},
        {QStringLiteral("menu"),
         {[](const Ink& ink, const Frame& f) {
              // Top, middle and bottom lines; snap rounds the middle line's offset to a whole
              // pixel when the height is odd.
              for (qreal fy : {0.0, 0.5, 1.0})
                  ink.line(f.snap(0, fy), f.snap(1, fy));
          },
          true}},

        // Tree and list marks.
        {QStringLiteral("collapsed"),
         {[](const Ink& ink, const Frame& f) {
              ink.polyline({f.at(0.35, 0.18), f.at(0.68, 0.5), f.at(0.35, 0.82)});
          },
          false}},
        {QStringLiteral("expanded"),
         {[](const Ink& ink, const Frame& f) {
              ink.polyline({f.at(0.18, 0.35), f.at(0.5, 0.68), f.at(0.82, 0.35)});
          },
          false}},
        {QStringLiteral("check"), {checkMark, false}},

        // Page buttons.
        {QStringLiteral("plus"),
         {[](const Ink& ink, const Frame& f) {
              // Snapped like the caption glyphs, but drawn with round caps because crisp is false.
              ink.line(f.snap(0.5, 0), f.snap(0.5, 1));
              ink.line(f.snap(0, 0.5), f.snap(1, 0.5));
          },
          false}},
        {QStringLiteral("pencil"),
         {[](const Ink& ink, const Frame& f) {
              // Drawn along the x axis, then turned to point down-left.
              const qreal length = f.w() * 1.6;
              // All sizes follow the frame width. For a 20-wide frame: length 32, thickness 7.6,
              // gap max(0.8, 1.52) = 1.52.
              const qreal thick = f.w() * 0.38;
              // The gap never drops below 0.8 pixel, so the tip, body and end stay visibly apart
              // at small sizes.
              const qreal gap = std::max(0.8, thick * 0.2);
              const qreal x0 = -length / 2;
              // For the 20-wide example: x0 = -16, tipEnd = -16 + 7.22 = -8.78, bodyEnd = 16 -
              // 3.42 = 12.58.
              const qreal tipEnd = x0 + thick * 0.95;
              const qreal bodyEnd = length / 2 - thick * 0.45;
              QPainterPath path;
              path.moveTo(x0, 0);
              path.lineTo(tipEnd, -thick / 2);
              path.lineTo(tipEnd, thick / 2);
              path.closeSubpath();
              // The body sits between the tip and the end piece, with a gap on both sides; the
              // rounded end piece runs from bodyEnd to length/2.
              path.addRect(QRectF(tipEnd + gap, -thick / 2, bodyEnd - tipEnd - 2 * gap, thick));
              path.addRoundedRect(QRectF(bodyEnd, -thick / 2, length / 2 - bodyEnd, thick), thick * 0.2,
                                  thick * 0.2);
              QTransform turn;
              // The path was built around (0, 0). map applies the rotation first and then moves
              // the result to the frame centre, so the -45 degree turn sends the tip at negative x
              // to the lower left.
              turn.translate(f.centre().x(), f.centre().y());
              turn.rotate(-45);
              ink.fill(turn.map(path));
          },
          false}},
        {QStringLiteral("trash"),
         {[](const Ink& ink, const Frame& f) {
              // The lid line sits at 0.17 with the handle above it. The body is filled, so its
              // halo comes from Ink::fill.
              ink.line(f.at(0, 0.17), f.at(1, 0.17));
              ink.polyline({f.at(0.36, 0.17), f.at(0.36, 0), f.at(0.64, 0), f.at(0.64, 0.17)});
              QPainterPath body;
              body.moveTo(f.at(0.12, 0.36));
              body.lineTo(f.at(0.2, 1));
              body.lineTo(f.at(0.8, 1));
              body.lineTo(f.at(0.88, 0.36));
              body.closeSubpath();
              ink.fill(body);
          },
          false}},
        {QStringLiteral("key"),
         {[](const Ink& ink, const Frame& f) {
              // The ring's radius is 0.24 of the width and its centre is at 0.24, so it spans 0 to
              // 0.48 across; the shaft begins at 0.48.
              const QPointF ring = f.at(0.24, 0.5);
              ink.stroke(circle(ring, f.w() * 0.24));
              ink.line(f.at(0.48, 0.5), f.at(1, 0.5));
              ink.line(f.at(0.78, 0.5), f.at(0.78, 0.78));
              ink.line(f.at(1, 0.5), f.at(1, 0.72));
          },
          false}},
        {QStringLiteral("upload"),
         {[](const Ink& ink, const Frame& f) {
              // The shaft stops at 0.68, above the tray's bottom line at 1; the tray's sides rise
              // to 0.62.
              ink.line(f.at(0.5, 0.68), f.at(0.5, 0));
              ink.polyline({f.at(0.2, 0.3), f.at(0.5, 0), f.at(0.8, 0.3)});
              ink.polyline({f.at(0, 0.62), f.at(0, 1), f.at(1, 1), f.at(1, 0.62)});
          },
          false}},
        {QStringLiteral("clock"),
         {[](const Ink& ink, const Frame& f) {
              // A circle of radius w/2 about the centre touches the frame's sides. The hands run
              // up to 0.2 and down-right to (0.74, 0.64).
              ink.stroke(circle(f.centre(), f.w() / 2));
              ink.polyline({f.at(0.5, 0.2), f.at(0.5, 0.5), f.at(0.74, 0.64)});
          },
          false}},
        {QStringLiteral("signal"),
         {[](const Ink& ink, const Frame& f) {
              const QPointF c = f.centre();
              // The filled dot has radius 0.13 of the width. Each radius gets one arc from -38 to
              // 38 degrees on the right and one from 142 to 218 degrees on the left, at 0.75 of
              // the line width.
              ink.fill(circle(c, f.w() * 0.13));
              for (qreal radius : {0.36, 0.64}) {
                  ink.stroke(arc(c, f.w() * radius, -38, 76), 0.75);
                  ink.stroke(arc(c, f.w() * radius, 142, 76), 0.75);
              }
          },
          false}},
        {QStringLiteral("search"),
         {[](const Ink& ink, const Frame& f) {
              // The lens has radius 0.36 of the width and its centre is at (0.4, 0.4); the handle
              // runs from (0.68, 0.68) to the corner.
              ink.stroke(circle(f.at(0.4, 0.4), f.w() * 0.36));
              ink.line(f.at(0.68, 0.68), f.at(1, 1));
          },
          false}},
        {QStringLiteral("export"),
         {[](const Ink& ink, const Frame& f) {
              ink.polyline({f.at(0.5, 0), f.at(0, 0), f.at(0, 1), f.at(0.5, 1)});
              ink.line(f.at(0.3, 0.5), f.at(1, 0.5));
              ink.polyline({f.at(0.68, 0.18), f.at(1, 0.5), f.at(0.68, 0.82)});
          },
          false}},
        {QStringLiteral("apply"), {checkMark, false}},
        {QStringLiteral("first"),
         {[](const Ink& ink, const Frame& f) {
              // "first" and "last" mirror each other: a bar at 0.1 or 0.9, with the chevron
              // shifted away from it.
              bar(ink, f, 0.1);
              chevron(ink, f, 0.4, 0.85, -1);
          },
          false}},
        {QStringLiteral("previous"),
         {[](const Ink& ink, const Frame& f) { chevron(ink, f, 0.25, 0.7, -1); }, false}},
        {QStringLiteral("next"),
         {[](const Ink& ink, const Frame& f) { chevron(ink, f, 0.3, 0.75, 1); }, false}},
        {QStringLiteral("last"),
         {[](const Ink& ink, const Frame& f) {
              chevron(ink, f, 0.15, 0.6, 1);
              bar(ink, f, 0.9);
          },
          false}},
        {QStringLiteral("go"),
         {[](const Ink& ink, const Frame& f) {
              // A full-width shaft with an arrowhead whose tip meets the shaft's right end.
              ink.line(f.at(0, 0.5), f.at(1, 0.5));
              ink.polyline({f.at(0.55, 0.1), f.at(1, 0.5), f.at(0.55, 0.9)});
          },
          false}},
    };
    return table;
}

} // namespace

bool Glyphs::exists(const QString& name)
{
    return glyphs().contains(name);
}

QStringList Glyphs::names()
{
    // QHash keys come out in no fixed order, so the list is sorted to keep messages stable.
    QStringList list = glyphs().keys();
    list.sort();
    return list;
}

void Glyphs::draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink, qreal stroke,
                  qreal halo)
{
    const auto glyph = glyphs().constFind(name);
    // An unknown name draws nothing; Renderer::check rejects such names before anything is
    // rendered.
    if (glyph == glyphs().cend())
        return;
    // The inset makes a line's outer edge, rather than its centre, meet the box: a 10x10 box with
    // stroke 1 gives a frame from 0.5 to 9.5. A halo still spreads beyond the box.
    const Frame frame{box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2)};
    glyph->draw(Ink(painter, ink, stroke, halo, glyph->crisp), frame);
}

void Glyphs::drawBell(QPainter& painter, const QRectF& box, const QColor& ink, const QColor& accent)
{
    // Fits the largest square that the box allows, centred in it; every bell coordinate is a
    // fraction of that square's side s.
    const qreal s = std::min(box.width(), box.height());
    const bool waves = s >= 40;
    // Small sizes have no room for the ringing lines: the bell takes it.
    const qreal k = waves ? 1.0 : 1.12;
    const QPointF origin(box.center().x() - s / 2, box.center().y() - s / 2);
    auto at = [&](qreal fx, qreal fy) {
        // k scales about the point (0.5, 0.53). For s = 32 and k = 1.12, fx 0.24 maps to 32 * (0.5
        // - 0.2912) = 6.68 pixels from the origin.
        return origin + QPointF(s * (0.5 + (fx - 0.5) * k), s * (0.5 + (fy - 0.53) * k));
    };
    auto len = [&](qreal f) { return s * f * k; };

    QPainterPath bell;
    const QPointF rimLeft = at(0.24, 0.68);
    // The dome's rectangle starts at the rim's left end and is 0.52 wide, and its vertical middle
    // is the rim line. The -180 degree sweep from 180 degrees therefore runs over the top and ends
    // at the rim's right end.
    const QRectF dome(rimLeft.x(), rimLeft.y() - len(0.36), len(0.52), len(0.72));
    bell.moveTo(rimLeft);
    bell.arcTo(dome, 180, -180);
    bell.closeSubpath();
    const QPointF baseTop = at(0.16, 0.71);
    // The base reaches past the dome on both sides (0.16 to 0.84 before k) and starts just below
    // the rim.
    bell.addRoundedRect(QRectF(baseTop, QSizeF(len(0.68), len(0.08))), len(0.04), len(0.04));
    const QPointF stemTop = at(0.465, 0.25);
    bell.addRect(QRectF(stemTop, QSizeF(len(0.07), len(0.08))));
    bell.addEllipse(at(0.5, 0.22), len(0.06), len(0.06));
    // simplified() merges the overlapping dome, base, stem and knob into one outline, so
    // overlapping parts fill once rather than cancelling under the path's default odd-even rule.
    painter.fillPath(bell.simplified(), ink);

    if (!waves)
        return;
    const QPointF c = at(0.5, 0.4);
    const QPen pen(accent, len(0.045), Qt::SolidLine, Qt::RoundCap);
    // Two ring lines on each side, from 22 to 52 degrees and from 128 to 158 degrees, around a
    // centre above the bell's middle, in the accent colour with round caps.
    for (qreal radius : {0.3, 0.39}) {
        painter.strokePath(arc(c, len(radius), 22, 30), pen);
        painter.strokePath(arc(c, len(radius), 128, 30), pen);
    }
}
