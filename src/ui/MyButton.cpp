/*
 * An image button whose picture and text colour follow its enabled, checked and hot state, with
 * optional text beside or over the image. m_hot is kept by the enter and leave events;
 * currentImage and paintEvent read it. sizeHint and paintEvent share one layout: image at the
 * left, a 6-pixel gap, then the text.
 */
#include "MyButton.h"

#include "Artwork.h"

#include <QPainter>

CMyButton::CMyButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void CMyButton::setImages(int normal, int hot, int disabled)
{
    m_normal = Artwork::png(normal);
    m_hotImage = hot ? Artwork::png(hot) : QImage();
    m_disabled = disabled ? Artwork::png(disabled) : QImage();
    // Only the normal image enters sizeHint, so this setter updates the geometry and
    // setCheckedImages does not.
    updateGeometry();
    update();
}

void CMyButton::setCheckedImages(int normal, int hot)
{
    m_checkedNormal = Artwork::png(normal);
    m_checkedHot = hot ? Artwork::png(hot) : QImage();
    update();
}

void CMyButton::setTextColor(const QColor& colour)
{
    m_textColor = colour;
    update();
}

void CMyButton::setHotTextColor(const QColor& colour)
{
    m_hotTextColor = colour;
    update();
}

void CMyButton::setCheckedTextColor(const QColor& colour)
{
    m_checkedTextColor = colour;
    update();
}

void CMyButton::setTextOverImage(bool over)
{
    m_textOver = over;
    update();
}

const QImage& CMyButton::currentImage() const
{
    // Precedence is disabled, then checked (its hot variant while hovered), then hot, then normal;
    // a missing image drops to the next rule.
    if (!isEnabled() && !m_disabled.isNull())
        return m_disabled;
    if (isChecked() && !m_checkedNormal.isNull())
        return (m_hot && !m_checkedHot.isNull()) ? m_checkedHot : m_checkedNormal;
    if (m_hot && !m_hotImage.isNull())
        return m_hotImage;
    return m_normal;
}

QSize CMyButton::sizeHint() const
{
    const QSize image = m_normal.size();
    if (m_textOver || text().isEmpty())
        return image.isEmpty() ? QSize(24, 24) : image;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // E.g. a 32×20 image with 50 pixels of text and a 16-pixel line gives 32 + 6 + 50 = 88 by 20.
    return {image.width() + 6 + textWidth, std::max(image.height(), fontMetrics().height())};
}

void CMyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& image = currentImage();
    QRect imageRect;
    if (!image.isNull()) {
        // Over text, the image is stretched to the whole button; beside text, it keeps its size
        // and is centred vertically at the left edge.
        if (m_textOver) {
            imageRect = rect();
        } else {
            imageRect = QRect(QPoint(0, (height() - image.height()) / 2), image.size());
        }
        painter.drawImage(imageRect, image);
    }
    if (text().isEmpty())
        return;

    QColor colour = m_textColor;
    // The checked colour wins over the hot colour, and disabled grey overrides both; unset colours
    // are invalid and skipped.
    if (isChecked() && m_checkedTextColor.isValid())
        colour = m_checkedTextColor;
    else if (m_hot && m_hotTextColor.isValid())
        colour = m_hotTextColor;
    if (!isEnabled())
        colour = QColor(150, 150, 150);
    painter.setPen(colour);
    painter.setFont(font());
    // With no image, imageRect is empty, so the text still starts 6 pixels in.
    const QRect textRect = m_textOver ? rect() : rect().adjusted(imageRect.width() + 6, 0, 0, 0);
    painter.drawText(textRect,
                     (m_textOver ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)) | Qt::TextSingleLine,
                     text());
}

void CMyButton::enterEvent(QEnterEvent* event)
{
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CMyButton::leaveEvent(QEvent* event)
{
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}
