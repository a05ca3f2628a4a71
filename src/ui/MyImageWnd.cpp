/*
 * Shows one image centred in a grey box at a display size kept between 16 pixels and the widget's
 * current size, or a centred one-line prompt while there is no image. A left double-click opens
 * the file chooser; a file that decodes replaces the image, marks it as picked and emits
 * picturePicked. SetImage replaces the image from code and clears that mark.
 */
#include "MyImageWnd.h"

#include "Choosers.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "Picture.h"

#include <QFontDatabase>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int TooLargeText = 695;

} // namespace

CMyImageWnd::CMyImageWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imageWnd"));
    // paintEvent fills the whole rectangle before drawing, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CMyImageWnd::setDisplaySize(int width, int height)
{
    // The clamp uses the widget's size at the time of the call: in a 200 x 150 box, 640 x 480
    // becomes 200 x 150 and 8 x 8 becomes 16 x 16. A later resize of the box does not change it.
    m_display = QSize(std::max(MinDisplay, std::min(this->width(), width)),
                      std::max(MinDisplay, std::min(this->height(), height)));
    update();
}

void CMyImageWnd::SetImage(const QImage& image, int width, int height)
{
    m_image = CopyImage(image);
    m_picked = false;
    setDisplaySize(width, height);
}

bool CMyImageWnd::pickFile(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    // On failure m_image and m_picked keep their old values.
    if (image.isNull()) {
        // Too large for the decoder's allocation limit, or no picture at all.
        ShowMessage(TooLargeText, 103, CMsgDlg::MB_OK, this);
        return false;
    }
    PremultiplyAlpha(image);
    m_image = image;
    m_picked = true;
    setDisplaySize(image.width(), image.height());
    return true;
}

void CMyImageWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(220, 220, 220));
    if (m_image.isNull()) {
        painter.setPen(Qt::white);
        painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, uiString(114));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Integer halves centre the picture: a 200-pixel box with a 150-pixel display width draws it
    // at x 25.
    const QRect at((width() - m_display.width()) / 2, (height() - m_display.height()) / 2, m_display.width(),
                   m_display.height());
    painter.drawImage(at, m_image);
}

void CMyImageWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QString path = Choosers::openFileName(this, uiString(115), QString(),
                                                QStringLiteral("Pictures (*.jpg *.jpeg *.png)"), QString(),
                                                Choosers::StartIn::Pictures);
    // An empty path means the chooser was cancelled; the signal follows only a successful load.
    if (!path.isEmpty() && pickFile(path))
        emit picturePicked();
}
