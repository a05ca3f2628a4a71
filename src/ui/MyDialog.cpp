/*
 * Draws a frameless dialog's own border, title bar and caption buttons from the shared theme, and
 * handles the mouse on them itself. The content margins follow the same border and title sizes as
 * clientRect, so child layouts stay inside the drawn frame. buttonRect places the close, maximise
 * and minimise buttons right to left from the top-right corner, and painting, hit-testing and
 * repainting all go through it. m_hot follows the pointer and m_pressed remembers a press, so a
 * button acts on release; presses on a frame edge or the title bar hand resizing and moving to the
 * window system. On a normal window's first show, the dialog is sized and kept inside its screen's
 * work area.
 */
#include "MyDialog.h"

#include "LanguageManager.h"
#include "WidgetHelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// Each caption-button image is a vertical strip of this many equal rows; buttonRect uses one row's
// height and drawButton picks row 0 (normal), 1 (hot) or 2 (pressed and hot).
constexpr int kImageRows = 4;
} // namespace

CMyDialog::CMyDialog(QWidget* parent) : QDialog(parent)
{
    // With no system frame, paintFrame and the mouse handlers below supply the border, the title
    // bar and the caption buttons.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    // Without tracking, mouseMoveEvent would only arrive while a button is held, and the hot
    // caption button could not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The margins must match the default style, which has a caption, before any layout is added,
    // or child widgets would sit under the title bar.
    updateMargins();
}

CMyDialog::~CMyDialog() = default;

void CMyDialog::setFrameStyle(bool caption, bool systemMenu, bool maximiseBox, bool minimiseBox,
                              bool sizingBorder)
{
    m_caption = caption;
    m_systemMenu = systemMenu;
    m_maximiseBox = maximiseBox;
    m_minimiseBox = minimiseBox;
    m_sizingBorder = sizingBorder;
    // Both the margins and the painted frame derive from these flags, so both are refreshed.
    updateMargins();
    update();
}

int CMyDialog::borderWidth() const
{
    // A window with neither caption nor sizing border gets width 0, and its client area is then
    // its whole rectangle.
    return (m_caption || m_sizingBorder) ? m_theme->borderWidth : 0;
}

int CMyDialog::titleHeight() const
{
    // For example, a caption height of 24 and a border of 4 give 28: the title bar includes the
    // top border.
    return m_caption ? m_theme->captionHeight + m_theme->borderWidth : 0;
}

QRect CMyDialog::clientRect() const
{
    const int b = borderWidth();
    // The top inset is the title height with a caption and just the border without one; a 400 x
    // 300 window with border 4 and title 28 gives a client area at (4, 28), 392 x 268.
    return rect().adjusted(b, m_caption ? titleHeight() : b, -b, -b);
}

void CMyDialog::updateMargins()
{
    const int b = borderWidth();
    setContentsMargins(b, m_caption ? titleHeight() : b, b, b);
}

const QImage& CMyDialog::maximiseButtonImage() const
{
    return isMaximized() ? m_theme->restoreImage : m_theme->maximiseImage;
}

QRect CMyDialog::buttonRect(CaptionButton button) const
{
    // Buttons exist only with both a caption and a system menu; the empty rect returned otherwise
    // contains no point, so buttonAt never matches it and drawButton draws nothing.
    if (!m_caption || !m_systemMenu || button == NoButton)
        return {};
    const UI_THEME& theme = *m_theme;
    const int closeWidth = theme.closeImage.width();
    const int rowHeight = theme.closeImage.height() / kImageRows;
    // The close button sits 2 pixels from the right edge and 1 from the top; with a width of 400
    // and a 30-pixel-wide image its left edge is 368.
    const QRect close(width() - closeWidth - 2, 1, closeWidth, rowHeight);
    if (button == CloseButton)
        return close;
    // The minimise button is placed only left of the maximise button, so without a maximise box
    // this returns empty for both, whatever m_minimiseBox says.
    if (!m_maximiseBox)
        return {};
    const int maxWidth = theme.maximiseImage.width();
    const QRect maximise(close.left() - maxWidth, 1, maxWidth, rowHeight);
    if (button == MaximiseButton)
        return maximise;
    if (!m_minimiseBox)
        return {};
    const int minWidth = theme.minimiseImage.width();
    return QRect(maximise.left() - minWidth, 1, minWidth, rowHeight);
}

CMyDialog::CaptionButton CMyDialog::buttonAt(const QPoint& pos) const
{
    for (CaptionButton b : {CloseButton, MinimiseButton, MaximiseButton}) {
        if (buttonRect(b).contains(pos))
            return b;
    }
    return NoButton;
}

void CMyDialog::setStayActive(bool stay)
{
    m_stayActive = stay;
    updateActive();
}

void CMyDialog::updateActive()
{
    // A disabled dialog always looks inactive; setStayActive keeps the active look only while
    // enabled. Repainting happens only when the look changes.
    const bool active = isEnabled() && (isActiveWindow() || m_stayActive);
    if (active != m_active) {
        m_active = active;
        update();
    }
}

void CMyDialog::paintFrame(QPainter& painter)
{
    const UI_THEME& theme = *m_theme;
    const int b = borderWidth();
    // Matches borderWidth returning 0: there is no frame to draw.
    if (!m_caption && !m_sizingBorder)
        return;
    const QColor border = m_active ? theme.activeBorder : theme.inactiveBorder;
    const QColor caption = m_active ? theme.activeCaption : theme.inactiveCaption;
    const QRect client = clientRect();

    // The frame, and the title bar above the client area.
    painter.fillRect(QRect(0, 0, width(), client.top()), caption);
    // These fills cover the title bar and the left, right and bottom strips in the caption colour;
    // the outline below is drawn over their outer edge.
    painter.fillRect(QRect(0, client.top(), b, height() - client.top()), caption);
    painter.fillRect(QRect(client.right() + 1, client.top(), b, height() - client.top()), caption);
    painter.fillRect(QRect(0, client.bottom() + 1, width(), b), caption);
    painter.setPen(QPen(border, b));
    painter.setBrush(Qt::NoBrush);
    // A pen b wide is centred on its path, so insetting the rectangle by b / 2 keeps the whole
    // stroke inside the window; with b = 4 the stroke covers pixels 0 to 3 on each side.
    painter.drawRect(QRectF(b / 2.0, b / 2.0, width() - b, height() - b));
    if (!m_caption)
        return;

    const QIcon icon = windowIcon();
    if (!icon.isNull())
        icon.paint(&painter, QRect(5, 5, 16, 16));
    painter.setPen(m_active ? theme.activeCaptionText : theme.inactiveCaptionText);
    painter.setFont(theme.captionFont);
    const QRect titleArea(client.left() + 5, 0, client.width() - 5, client.top());
    painter.drawText(titleArea, Qt::AlignCenter | Qt::TextSingleLine, windowTitle());

    // drawButton returns on an empty rect, so the loop serves every frame style.
    for (CaptionButton button : {CloseButton, MaximiseButton, MinimiseButton})
        drawButton(painter, button);
}

void CMyDialog::drawButton(QPainter& painter, CaptionButton button) const
{
    const QRect r = buttonRect(button);
    if (r.isEmpty())
        return;
    const UI_THEME& theme = *m_theme;
    painter.fillRect(r, m_active ? theme.activeCaption : theme.inactiveCaption);
    const QImage& image = button == CloseButton      ? theme.closeImage
                          : button == MinimiseButton ? theme.minimiseImage
                                                     : maximiseButtonImage();
    if (image.isNull())
        return;
    // The pressed row shows only while the pointer is still over the pressed button; moving off it
    // shows the normal row until it comes back.
    const int row = (button == m_pressed && button == m_hot) ? 2 : button == m_hot ? 1 : 0;
    const int rowHeight = image.height() / kImageRows;
    // One row of the strip is scaled into the button rectangle.
    painter.drawImage(r, image, QRect(0, row * rowHeight, image.width(), rowHeight));
}

void CMyDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter);
}

Qt::Edges CMyDialog::edgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    // Maximised windows and windows without a sizing border never resize from the edge.
    if (!m_sizingBorder || isMaximized())
        return edges;
    // The grip is at least 4 pixels even for a thinner border. Near a corner two edges combine: a
    // press at (1, 1) gives left and top, a diagonal resize.
    const int grip = std::max(4, borderWidth());
    if (pos.x() < grip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - grip)
        edges |= Qt::RightEdge;
    if (pos.y() < grip)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - grip)
        edges |= Qt::BottomEdge;
    return edges;
}

void CMyDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Caption buttons are tested first because the close button lies within the top and right
    // grips.
    if (const CaptionButton button = buttonAt(pos); button != NoButton) {
        m_pressed = button;
        m_hot = button;
        // Only the button is repainted; the action waits for the release.
        update(buttonRect(button));
        return;
    }
    // windowHandle can be null before the native window exists; the press then falls through to
    // QDialog.
    if (const Qt::Edges edges = edgesAt(pos); edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return;
    }
    if (m_caption && pos.y() < titleHeight() && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CMyDialog::mouseMoveEvent(QMouseEvent* event)
{
    // The hot button follows the pointer even during a press, which lets drawButton drop the
    // pressed look when the pointer leaves the pressed button.
    const CaptionButton under = buttonAt(event->position().toPoint());
    if (under != m_hot) {
        const QRect old = buttonRect(m_hot);
        m_hot = under;
        update(old);
        update(buttonRect(under));
    }
    QDialog::mouseMoveEvent(event);
}

void CMyDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressed == NoButton) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    // The action is that of the button under the pointer at release, not necessarily the one
    // pressed; releasing off every button only cancels the press.
    const CaptionButton released = buttonAt(event->position().toPoint());
    const QRect pressedRect = buttonRect(m_pressed);
    m_pressed = NoButton;
    update(pressedRect);
    switch (released) {
    case MinimiseButton:
        showMinimized();
        break;
    case MaximiseButton:
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        break;
    case CloseButton:
        close();
        break;
    case NoButton:
        break;
    }
}

void CMyDialog::leaveEvent(QEvent* event)
{
    // Leaving the window clears the hot look; m_pressed stays until the release.
    if (m_hot != NoButton) {
        const QRect old = buttonRect(m_hot);
        m_hot = NoButton;
        update(old);
    }
    QDialog::leaveEvent(event);
}

void CMyDialog::changeEvent(QEvent* event)
{
    // These two events are the inputs of updateActive; a state change repaints because the
    // maximise button swaps to the restore image.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange)
        updateActive();
    if (event->type() == QEvent::WindowStateChange)
        update();
    QDialog::changeEvent(event);
}

void CMyDialog::showEvent(QShowEvent* event)
{
    const int height = m_theme->comboItemHeight;
    // Only direct-child combo boxes get the theme's item height; each delegate is parented to its
    // combo, so it goes with it.
    for (QComboBox* combo : findChildren<QComboBox*>(Qt::FindDirectChildrenOnly))
        combo->setItemDelegate(new FixedHeightDelegate(height, combo));
    // Activation may have changed while the dialog was hidden.
    updateActive();
    QDialog::showEvent(event);
}

QRect CMyDialog::screenArea() const
{
    const QWidget* shownBy = parentWidget() ? parentWidget()->window() : nullptr;
    // The parent window counts only while visible; with no screen at all the empty rect makes
    // fitToScreen do nothing.
    const QScreen* on = shownBy && shownBy->isVisible() ? shownBy->screen() : screen();
    return on ? on->availableGeometry() : QRect();
}

void CMyDialog::setVisible(bool visible)
{
    // Hiding, re-showing a visible window, child widgets, and maximised or full-screen windows
    // pass straight through; only the first show of a normal top-level window is sized and fitted.
    if (!visible || isVisible() || !isWindow() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        QDialog::setVisible(visible);
        return;
    }
    // Sized before Qt places it, so that it centres the size it shows; a
    // window sized by its layout alone goes on following it, as Qt's own
    // first sizing leaves it.
    if (!testAttribute(Qt::WA_Resized)) {
        adjustSize();
        setAttribute(Qt::WA_Resized, false);
    }
    // Fitting before the show lets Qt centre a size that already fits; fitting again afterwards
    // pulls back a window that Qt's placement left past an edge.
    fitToScreen();
    QDialog::setVisible(visible);
    fitToScreen();
}

void CMyDialog::fitToScreen()
{
    const QRect area = screenArea();
    if (area.isEmpty() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // A 900 x 1200 window on a 1920 x 1040 work area becomes 900 x 1040; a minimum size larger
    // than the area still wins, so such a window stays larger than the screen.
    const QSize size = this->size().boundedTo(area.size()).expandedTo(minimumSize());
    if (size != this->size())
        resize(size);
    // The frame is the window's own: its geometry is all there is of it.
    QPoint at = pos();
    // QRect::right is inclusive, hence the + 1: on an area spanning x 0 to 1919, an 800-wide
    // window at x 1500 moves to 1120. A window wider than the area is pinned to its left edge by
    // the outer max.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    if (at != pos())
        move(at);
}

QDialogButtonBox* CMyDialog::addOkCancel()
{
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(uiString(106), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    // The default button is triggered by Enter, so Enter accepts the form.
    ok->setDefault(true);
    buttons->addButton(uiString(107), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    // The box's signals go to the dialog's own accept and reject, which end the dialog with its
    // result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return buttons;
}
