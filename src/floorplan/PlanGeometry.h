#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a floor-plan picture and its icons land in a panel, and back.
//
// The scale is screen pixels per picture pixel, in single precision; 0 means
// "not computed yet", and nothing is drawn or hit while it is 0. Icon centres
// are picture pixels, icon sizes screen pixels (they do not change with the
// zoom). Rectangles are half-open: they hold left <= x < left + width.
class PlanGeometry
{
public:
    static constexpr float MaxScale = 8.0f;
    static constexpr float MinScale = 0.12f;

    struct IconRect
    {
        QRect rect;           // panel pixels
        bool visible = false; // overlaps the drawn picture
    };

    // 1.0 when the picture is smaller than the panel both ways, otherwise the
    // smaller of the two ratios panel / picture.
    static float fitScale(QSize picture, QSize client);
    // A centre pulled inside the picture so that the icon keeps a one-pixel
    // margin: w/2 + 1 <= x and x + w/2 < picture width, the same for y.
    static QPoint pulledIn(QPoint centre, QSize icon, QSize picture, bool* changed = nullptr);
    // One wheel notch: +1 zooms in, -1 out; 0.02 a notch up to 2.0, 1.0 a
    // notch above it; no step beyond 8.0 or below 0.12.
    static float zoomStep(float scale, int direction);

    // A new picture: the view centre goes to its middle and the scale back
    // to 0 (fit() or setScale() sets it).
    void setPicture(QSize picture);
    void setClient(QSize client);
    void fit();
    void setScale(float scale);
    void setCentre(QPoint centre);

    QSize picture() const { return m_picture; }
    QSize client() const { return m_client; }
    float scale() const { return m_scale; }
    QPoint centre() const { return m_centre; }
    // Where the picture is drawn (panel pixels) and which part of it
    // (picture pixels).
    QRect destination() const { return m_destination; }
    QRect source() const { return m_source; }
    // A scale, a picture and a panel to draw it in.
    bool ready() const;

    // An icon's rectangle on screen from its stored centre and size. The
    // centre is pulled inside the picture for drawing only.
    IconRect iconRect(QPoint centre, QSize size) const;
    // The centre to store for an icon rectangle set on screen, pulled inside
    // the picture; *pulledIn tells whether it had to be.
    QPoint storedCentre(const QRect& rect, bool* pulledIn = nullptr) const;
    // Applies `notches` wheel steps; false when the scale did not change.
    bool zoom(int notches);
    // Moves the view by a mouse movement in panel pixels (the picture follows
    // the mouse). An axis moves only when the picture fills the panel in it.
    // False when the centre did not change.
    bool pan(int dx, int dy);

private:
    void computeView();

    QSize m_picture{0, 0};
    QSize m_client{0, 0};
    float m_scale = 0.0f;
    QPoint m_centre;
    QRect m_destination;
    QRect m_source;
};
