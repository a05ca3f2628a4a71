// Painting, mouse, drag-and-drop and keyboard of CMyListCtrl.
#include "MyListCtrl.h"

#include "CommonConfig.h"
#include "MyHeaderCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

// Left inset of the default cell text; the right side is inset by 2 pixels.
constexpr int CellTextMargin = 5;
// Opacity of the row image that follows the pointer during a drag.
constexpr qreal DragImageOpacity = 0.6;

} // namespace

// Bands are laid out in content coordinates, and the scroll bar values map them into the viewport.
// Painting starts at the band under the top of the dirty area and stops at the first band whose
// top lies below its bottom.
void CMyListCtrl::paintEvent(QPaintEvent* event)
{
    ensureLayout();
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.setClipRect(area);
    painter.fillRect(area, Qt::white);
    painter.setFont(font());

    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    int first = bandAt(area.top() + dy);
    // No band at that height: above the content, painting starts at band 0; below it, the index is
    // past the end and the loop paints nothing.
    if (first < 0)
        first = area.top() + dy < 0 ? 0 : static_cast<int>(m_bands.size());
    for (size_t i = static_cast<size_t>(first); i < m_bands.size(); ++i) {
        const Band& band = m_bands[i];
        const int top = band.top - dy;
        if (top > area.bottom())
            break;
        if (band.row >= 0) {
            // Rows scroll sideways (left edge at -dx, full content width), while group headers
            // below span the viewport width and stay put.
            paintRow(painter, *m_rows[static_cast<size_t>(band.row)],
                     QRect(-dx, top, contentWidth(), band.height));
        } else {
            for (const Group& group : m_groups) {
                if (group.id == band.group) {
                    paintGroupHeader(painter, group, QRect(0, top, viewport()->width(), band.height));
                    break;
                }
            }
        }
    }

    // The drag image is drawn last, over the rows, and placed so that its hot spot sits under the
    // pointer.
    if (m_dragRow && !m_dragImage.isNull()) {
        painter.setOpacity(DragImageOpacity);
        painter.drawPixmap(m_dragPos - m_dragHotSpot, m_dragImage);
    }
}

void CMyListCtrl::paintRow(QPainter& painter, const Row& row, const QRect& rect) const
{
    const QColor textColour = row.selected ? QColor(Qt::white) : QColor(Qt::black);
    painter.fillRect(rect, row.selected ? selectedRowColour() : QColor(Qt::white));
    painter.setPen(gridColour());
    // Bottom grid line across the whole row; each cell adds its own right line below.
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());

    const QFontMetrics metrics(painter.font());
    // Columns are walked in visual order, so reordered header sections paint where they show, and
    // sectionPosition() gives each one's place.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(column))
            continue;
        const QRect cell(rect.left() + m_header->sectionPosition(column), rect.top(),
                         m_header->sectionSize(column), rect.height());
        // Cells outside the clip are skipped, so the callback only runs for cells that need
        // drawing.
        if (!painter.clipBoundingRect().intersects(cell))
            continue;
        painter.setPen(gridColour());
        painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());

        // Saving around each cell keeps the callback's pen, brush and clip changes from reaching
        // the next cell.
        painter.save();
        painter.setClipRect(cell, Qt::IntersectClip);
        painter.setPen(textColour);
        // When a callback is set it draws the whole cell, and the row's texts are not used.
        if (m_cellCallback) {
            m_cellCallback(painter, column, cell, row.data);
        } else {
            // value() gives an empty string for a column past the end of the row's texts, so such
            // cells stay blank.
            const QString text = row.texts.value(column);
            if (!text.isEmpty()) {
                const QRect textRect = cell.adjusted(CellTextMargin, 0, -2, 0);
                painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 metrics.elidedText(text, Qt::ElideRight, textRect.width()));
            }
        }
        painter.restore();
    }
}

void CMyListCtrl::paintGroupHeader(QPainter& painter, const Group& group, const QRect& rect) const
{
    QColor textColour(Qt::black);
    // A group with no colours keeps the white background that paintEvent filled and gets black
    // text.
    if (const auto colours = groupColours(group.id)) {
        painter.fillRect(rect, colours->back);
        textColour = colours->text;
    }
    painter.setPen(gridColour());
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter.setPen(textColour);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(group.text, Qt::ElideRight, rect.width()));
}

// --- Mouse, keyboard and drag ----------------------------------------------

void CMyListCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The press state is reset on every press, so a stale press row never survives into a later
    // gesture.
    m_pressRow = nullptr;
    m_pressPending = false;
    m_gestureUsed = false;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int row = rowAt(pos);
    Row* pressed = rowPtr(row);
    // A press on empty space or a group header clears the selection unless Ctrl or Shift is held.
    if (!pressed) {
        if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            clearSelection();
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        setRowSelected(row, !pressed->selected);
        m_anchor = pressed;
        setCurrent(pressed);
    } else if (modifiers & Qt::ShiftModifier) {
        // Without an anchor, Shift selects from the pressed row to itself; the anchor stays where
        // it was.
        selectRange(m_anchor ? indexOf(m_anchor) : row, row);
        setCurrent(pressed);
    } else if (pressed->selected && m_selectedCount > 1) {
        // A press on a row of a multiple selection keeps the selection until
        // the release, so that the press can begin a drag.
        m_pressPending = true;
        setCurrent(pressed);
    } else {
        selectOnly(row);
    }
    // Only a left press can start a drag or a deferred collapse; a right press just selects.
    if (event->button() == Qt::LeftButton) {
        m_pressRow = pressed;
        m_pressPos = pos;
    }
}

void CMyListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragRow) {
        m_dragPos = pos;
        viewport()->update();
        return;
    }
    if (!m_pressRow || m_gestureUsed || !(event->buttons() & Qt::LeftButton))
        return;
    // Moves shorter than the platform drag distance, measured as Manhattan length, are not yet a
    // gesture.
    if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_gestureUsed = true;
    m_pressPending = false;
    // A drag starts only when the pressed row is the sole selected row; a move on a multiple
    // selection just keeps that selection instead of collapsing it on release.
    if (m_dragEnabled && m_selectedCount == 1 && m_pressRow->selected)
        startDrag(m_pressRow, pos);
}

void CMyListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (m_dragRow) {
        // Releasing outside the viewport cancels the drag without moving the row.
        finishDrag(pos, viewport()->rect().contains(pos));
    } else if (m_pressPending && m_pressRow) {
        // The collapse deferred by the press on a row of a multiple selection.
        selectOnly(indexOf(m_pressRow));
    }
    m_pressRow = nullptr;
    m_pressPending = false;
    m_gestureUsed = false;
}

void CMyListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0)
        emit rowDoubleClicked(row);
}

void CMyListCtrl::startDrag(Row* row, const QPoint& pos)
{
    const QRect rect = rowRect(indexOf(row));
    if (rect.isEmpty())
        return;
    m_dragRow = row;
    m_dragPos = pos;
    // The row image is drawn at the row's viewport x, so the hot spot's x is the press x and its y
    // is measured from the row's top.
    m_dragHotSpot = QPoint(m_pressPos.x(), m_pressPos.y() - rect.top());

    // The row as it shows on the screen, cut to the visible width.
    const int width = std::clamp(rect.right() + 1, 1, viewport()->width());
    const qreal ratio = devicePixelRatioF();
    m_dragImage = QPixmap(QSize(width, rect.height()) * ratio);
    m_dragImage.setDevicePixelRatio(ratio);
    m_dragImage.fill(Qt::white);
    QPainter painter(&m_dragImage);
    painter.setClipRect(QRect(0, 0, width, rect.height()));
    painter.setFont(font());
    paintRow(painter, *row, QRect(rect.left(), 0, rect.width(), rect.height()));
    painter.end();
    viewport()->update();
}

void CMyListCtrl::finishDrag(const QPoint& pos, bool drop)
{
    // The drag state is cleared before the move, so a repaint during it draws no image.
    Row* dragged = m_dragRow;
    m_dragRow = nullptr;
    m_dragImage = QPixmap();
    viewport()->update();
    if (!dragged || !drop)
        return;
    int target = rowAt(pos);
    // A drop on a group header or empty space moves the row to the end.
    if (target < 0)
        target = rowCount();
    const int from = indexOf(dragged);
    if (moveRow(from, target))
        emit rowMoved(from, indexOf(dragged));
}

// Steps follow the display order of the bands, so in group view they walk group by group and skip
// rows that are not shown.
void CMyListCtrl::moveCurrentBy(int displaySteps)
{
    ensureLayout();
    std::vector<int> order;
    order.reserve(m_rows.size());
    for (const Band& band : m_bands) {
        if (band.row >= 0)
            order.push_back(band.row);
    }
    if (order.empty())
        return;
    // Without a current row, stepping down starts above the first row and
    // stepping up below the last.
    long long position = displaySteps > 0 ? -1 : static_cast<long long>(order.size());
    const int current = currentRow();
    // A current row that is not shown counts as no current row.
    if (current >= 0 && m_rowBand[static_cast<size_t>(current)] >= 0)
        position = std::find(order.begin(), order.end(), current) - order.begin();
    const long long wanted = position + displaySteps;
    // E.g. 10 shown rows, position 3, a step of 9 gives 12, clamped to the last row; Home and End
    // steps clamp to the first and last.
    const int next = order[static_cast<size_t>(
        std::clamp<long long>(wanted, 0, static_cast<long long>(order.size()) - 1))];
    selectOnly(next);
    scrollToRow(next);
}

void CMyListCtrl::keyPressEvent(QKeyEvent* event)
{
    // Rows per page, minus one, at least 1: with a 300-pixel viewport and 30-pixel rows it is 9.
    const int pageRows = std::max(1, viewport()->height() / std::max(1, m_rowHeight) - 1);
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_dragRow) {
            // Escape cancels a running drag; without one it goes to the base class.
            finishDrag({}, false);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
        moveCurrentBy(-1);
        return;
    case Qt::Key_Down:
        moveCurrentBy(1);
        return;
    case Qt::Key_PageUp:
        moveCurrentBy(-pageRows);
        return;
    case Qt::Key_PageDown:
        moveCurrentBy(pageRows);
        return;
    case Qt::Key_Home:
        moveCurrentBy(INT_MIN / 2);
        return;
    case Qt::Key_End:
        moveCurrentBy(INT_MAX / 2);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
