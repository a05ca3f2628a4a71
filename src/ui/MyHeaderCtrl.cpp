/*
 * Paints a horizontal column header itself: a grey-to-white vertical gradient, white lines at top,
 * bottom and each section's right edge, and black one-line titles elided on the right. Titles and
 * their horizontal alignment are read per section from the model's header data, walking sections
 * in visual order. The height is m_height when positive, otherwise the style's own size hint.
 */
#include "MyHeaderCtrl.h"

#include <QPainter>

namespace {

const QColor kGradientTop(211, 211, 211);

} // namespace

CMyHeaderCtrl::CMyHeaderCtrl(QWidget* parent, int height)
    : QHeaderView(Qt::Horizontal, parent), m_height(height)
{
    setObjectName(QStringLiteral("listHeader"));
    // Columns keep their order and ignore clicks, but the user can still drag their widths, down
    // to 10 pixels.
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(10);
}

void CMyHeaderCtrl::setHeaderHeight(int height)
{
    m_height = height;
    // updateGeometry makes layouts ask sizeHint again; a widget placing the header by hand must
    // read sizeHint itself.
    updateGeometry();
}

QSize CMyHeaderCtrl::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (m_height > 0)
        size.setHeight(m_height);
    return size;
}

void CMyHeaderCtrl::paintEvent(QPaintEvent*)
{
    // A header view is a scroll area, so painting goes to its viewport.
    QPainter painter(viewport());
    const QRect area = viewport()->rect();

    QLinearGradient gradient(0, area.top(), 0, area.bottom());
    gradient.setColorAt(0, kGradientTop);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(area, gradient);

    painter.setPen(Qt::white);
    painter.drawLine(area.left(), area.top(), area.right(), area.top());
    painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());

    QAbstractItemModel* columns = model();
    if (!columns)
        return;
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Sections are visited in visual order and mapped to logical ones; hidden sections, and
    // sections scrolled wholly out of the viewport, are skipped.
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        // The section's rectangle sits 2 pixels low, as the text looks
        // better a little under the centre of the gradient.
        const QRect section(sectionViewportPosition(logical), area.top() + 2, sectionSize(logical),
                            area.height());
        if (section.right() < area.left() || section.left() > area.right())
            continue;
        painter.setPen(Qt::white);
        painter.drawLine(section.right(), area.top(), section.right(), section.bottom());

        const QString text = columns->headerData(logical, orientation(), Qt::DisplayRole).toString();
        // Only the horizontal part of the stored alignment counts; vertical centring is always
        // added when drawing.
        const Qt::Alignment horizontal =
            Qt::Alignment(columns->headerData(logical, orientation(), Qt::TextAlignmentRole).toInt()) &
            Qt::AlignHorizontal_Mask;
        Qt::Alignment alignment = Qt::AlignLeft;
        QRect textRect = section.adjusted(5, 0, -5, 0);
        // Centred titles get 1-pixel insets, left and right ones 5; an alignment stored as
        // AlignRight | AlignVCenter is masked to AlignRight and draws right-aligned.
        if (horizontal & Qt::AlignHCenter) {
            alignment = Qt::AlignHCenter;
            textRect = section.adjusted(1, 0, -1, 0);
        } else if (horizontal & Qt::AlignRight) {
            alignment = Qt::AlignRight;
        }
        painter.setPen(Qt::black);
        painter.drawText(textRect, alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
}
