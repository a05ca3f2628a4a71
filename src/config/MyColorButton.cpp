/*
 * Paints the stored colour over the whole button and, on a click, lets the chooser replace it.
 */
#include "MyColorButton.h"

#include "Choosers.h"
#include "CommonConfig.h"

#include <QPainter>

CMyColorButton::CMyColorButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &CMyColorButton::pick);
}

void CMyColorButton::setColorRef(quint32 colorRef)
{
    // Keeps only the three colour bytes: 0x12345678 becomes 0x345678.
    m_colorRef = colorRef & 0xFFFFFF;
    update();
}

void CMyColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(colorFromRef(m_colorRef));
    // The one-pixel inset keeps the right and bottom outline inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void CMyColorButton::pick()
{
    const std::optional<QColor> chosen = Choosers::colour(this, colorFromRef(m_colorRef));
    if (!chosen)
        return;
    // Red goes in the low byte: red 255, green 0, blue 128 gives 0x8000FF.
    const quint32 ref = static_cast<quint32>(chosen->red()) | static_cast<quint32>(chosen->green()) << 8 |
                        static_cast<quint32>(chosen->blue()) << 16;
    setColorRef(ref);
    emit colourPicked();
}
