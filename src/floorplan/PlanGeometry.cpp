/*
 * Maps a floor-plan picture and its icons between picture pixels and panel pixels. The state is
 * the picture size, the panel size, the scale and the view centre; each setter runs computeView(),
 * which derives the destination rectangle (where the picture lands in the panel) and the source
 * rectangle (which part of it is shown) and clamps the centre. iconRect() and storedCentre()
 * convert an icon between its stored centre and its screen rectangle through those two rectangles.
 * zoom() and pan() change the scale or the centre and report whether anything moved.
 */
#include "PlanGeometry.h"

namespace {

// trunc(value * scale) in single precision.
int scaled(int value, float scale)
{
    // Truncates toward zero: scaled(1001, 0.5f) is 500.
    return static_cast<int>(static_cast<float>(value) * scale);
}

// trunc(value / scale) in single precision.
int unscaled(int value, float scale)
{
    return static_cast<int>(static_cast<float>(value) / scale);
}

// A view centre kept so that the shown span of `span` pixels stays inside
// `extent` picture pixels.
int clampCentre(int centre, int span, int extent)
{
    // With span 400 and extent 1000, centre 100 becomes 200 and centre 950 becomes 800.
    if (centre - span / 2 < 0)
        return span / 2;
    if (extent < centre + span / 2)
        return extent - span / 2;
    return centre;
}

// The destination span along one axis: centred when the scaled picture is
// narrower than the panel, the whole panel otherwise.
void placeSpan(int scaledSize, int clientSize, int* first, int* last)
{
    // A picture scaled to 400 in a 600-pixel panel gives first 100 and last 500.
    if (scaledSize < clientSize) {
        *first = (clientSize - scaledSize) / 2;
        *last = *first + scaledSize;
    } else {
        *first = 0;
        *last = clientSize;
    }
}

QRect fromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

float PlanGeometry::fitScale(QSize picture, QSize client)
{
    // A picture smaller than the panel both ways is never enlarged. For picture 2000x1000 and
    // panel 1000x800 the ratios are 0.5 and 0.8, and 0.5 is returned.
    if (picture.width() < client.width() && picture.height() < client.height())
        return 1.0f;
    if (picture.isEmpty() || client.isEmpty())
        return 0.0f;
    const float byWidth = static_cast<float>(client.width()) / static_cast<float>(picture.width());
    const float byHeight = static_cast<float>(client.height()) / static_cast<float>(picture.height());
    return byWidth < byHeight ? byWidth : byHeight;
}

QPoint PlanGeometry::pulledIn(QPoint centre, QSize icon, QSize picture, bool* changed)
{
    auto pull = [](int c, int size, int extent) {
        // For an icon 32 wide in a picture 1000 wide: x 5 becomes 17, and x 990 becomes 983, since
        // 990 + 16 reaches 1000.
        if (c < size / 2 + 1)
            return size / 2 + 1;
        if (c + size / 2 >= extent)
            return extent - size / 2 - 1;
        return c;
    };
    const QPoint result(pull(centre.x(), icon.width(), picture.width()),
                        pull(centre.y(), icon.height(), picture.height()));
    if (changed)
        *changed = result != centre;
    return result;
}

float PlanGeometry::zoomStep(float scale, int direction)
{
    // The limit is tested before the step, so the step that crosses it is taken: 7.5 goes to 8.5,
    // which then stays. Exactly 2.0 still steps by 0.02, to 2.02, and the next step goes to 3.02.
    if (direction > 0 && scale < MaxScale)
        return scale > 2.0f ? scale + 1.0f : scale + 0.02f;
    if (direction < 0 && scale > MinScale)
        return scale > 2.0f ? scale - 1.0f : scale - 0.02f;
    return scale;
}

void PlanGeometry::setPicture(QSize picture)
{
    m_picture = picture;
    m_centre = QPoint(picture.width() / 2, picture.height() / 2);
    // Until fit() or setScale(), ready() is false and both rectangles stay empty.
    m_scale = 0.0f;
    computeView();
}

void PlanGeometry::setClient(QSize client)
{
    m_client = client;
    computeView();
}

void PlanGeometry::fit()
{
    m_scale = fitScale(m_picture, m_client);
    computeView();
}

void PlanGeometry::setScale(float scale)
{
    m_scale = scale;
    computeView();
}

void PlanGeometry::setCentre(QPoint centre)
{
    m_centre = centre;
    computeView();
}

bool PlanGeometry::ready() const
{
    return m_scale > 0.0f && !m_picture.isEmpty() && !m_client.isEmpty();
}

void PlanGeometry::computeView()
{
    if (!ready()) {
        m_destination = QRect();
        m_source = QRect();
        return;
    }
    int left = 0, right = 0, top = 0, bottom = 0;
    // For picture 2000x1000, panel 1000x800 and scale 0.5: x spans 0..1000 and y 150..650, so the
    // source is 2000 by 1000 picture pixels around the centre.
    placeSpan(scaled(m_picture.width(), m_scale), m_client.width(), &left, &right);
    placeSpan(scaled(m_picture.height(), m_scale), m_client.height(), &top, &bottom);
    m_destination = fromEdges(left, top, right, bottom);

    const int sourceWidth = unscaled(right - left, m_scale);
    const int sourceHeight = unscaled(bottom - top, m_scale);
    m_centre.setX(clampCentre(m_centre.x(), sourceWidth, m_picture.width()));
    m_centre.setY(clampCentre(m_centre.y(), sourceHeight, m_picture.height()));
    // Both edges use half the span, so an odd source span loses one pixel.
    m_source = fromEdges(m_centre.x() - sourceWidth / 2, m_centre.y() - sourceHeight / 2,
                         m_centre.x() + sourceWidth / 2, m_centre.y() + sourceHeight / 2);
}

PlanGeometry::IconRect PlanGeometry::iconRect(QPoint centre, QSize size) const
{
    IconRect result;
    if (!ready())
        return result;
    const QPoint c = pulledIn(centre, size, m_picture);
    // The centre's offset from the source's corner is scaled and moved to the destination, then
    // the icon is centred on it; with source left 0, destination left 0, scale 0.5 and x 400, a
    // 32-wide icon starts at 184.
    const int left = scaled(c.x() - m_source.left(), m_scale) + m_destination.left() - size.width() / 2;
    const int top = scaled(c.y() - m_source.top(), m_scale) + m_destination.top() - size.height() / 2;
    result.rect = QRect(left, top, size.width(), size.height());
    // Visible wherever any of it lies on the drawn picture.
    result.visible = result.rect.intersects(m_destination);
    return result;
}

QPoint PlanGeometry::storedCentre(const QRect& rect, bool* pulledIn) const
{
    if (!ready()) {
        if (pulledIn)
            *pulledIn = false;
        return rect.center();
    }
    const int w = rect.width();
    const int h = rect.height();
    // Undoes iconRect(): the middle of the rectangle, less the destination corner, divided by the
    // scale, plus the source corner, truncated.
    const float x = static_cast<float>(m_source.left()) +
                    static_cast<float>(rect.left() + w / 2 - m_destination.left()) / m_scale;
    const float y = static_cast<float>(m_source.top()) +
                    static_cast<float>(rect.top() + h / 2 - m_destination.top()) / m_scale;
    return PlanGeometry::pulledIn(QPoint(static_cast<int>(x), static_cast<int>(y)), rect.size(), m_picture,
                                  pulledIn);
}

bool PlanGeometry::zoom(int notches)
{
    const float before = m_scale;
    // No zoom before a scale has been set.
    if (m_scale <= 0.0f)
        return false;
    for (; notches > 0; --notches)
        m_scale = zoomStep(m_scale, 1);
    for (; notches < 0; ++notches)
        m_scale = zoomStep(m_scale, -1);
    if (m_scale == before)
        return false;
    computeView();
    return true;
}

bool PlanGeometry::pan(int dx, int dy)
{
    if (!ready())
        return false;
    const QPoint before = m_centre;
    // An axis moves only where the picture covers the panel; the movement is divided by the scale
    // and subtracted, so at scale 0.5 a drag of 10 pixels to the right moves the centre 20 picture
    // pixels left.
    if (dx != 0 && m_destination.width() >= m_client.width())
        m_centre.setX(
            clampCentre(static_cast<int>(static_cast<float>(m_centre.x()) - static_cast<float>(dx) / m_scale),
                        m_source.width(), m_picture.width()));
    if (dy != 0 && m_destination.height() >= m_client.height())
        m_centre.setY(
            clampCentre(static_cast<int>(static_cast<float>(m_centre.y()) - static_cast<float>(dy) / m_scale),
                        m_source.height(), m_picture.height()));
    if (m_centre == before)
        return false;
    computeView();
    return true;
}
