/*
 * A vertically scrolling list of single-line text rows of height ItemHeight, drawn by hand on the
 * viewport. m_items owns the items, and each keeps its own index equal to its position; m_selected
 * and m_hot point into the list and are cleared when their item goes. Every change of items, size
 * or scroll position recomputes the scroll range and each row's viewport rectangle, which painting
 * and hit-testing rely on. Selections and deletions are reported to the handler, which can refuse
 * a selection.
 */
#include "MyButtonList.h"

#include "LanguageManager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

const QColor kHotFill(112, 146, 190);
const QColor kHotBorder(110, 130, 180);
const QColor kSelectedFill(112, 146, 190);
const QColor kSelectedText(236, 0, 77);

} // namespace

CMyButtonList::CMyButtonList(int controlId, QWidget* parent)
    : QAbstractScrollArea(parent), m_controlId(controlId)
{
    setWindowTitle(QStringLiteral("RecordFileList"));
    setObjectName(QStringLiteral("buttonList%1").arg(controlId));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tracking lets mouseMoveEvent update the hot row without a pressed button.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(ItemHeight);
    // Taken by a click or Tab, so that the arrow keys move the selection.
    setFocusPolicy(Qt::StrongFocus);
    updateScrollRange();
}

CMyButtonList::~CMyButtonList()
{
    deleteAll();
}

int CMyButtonList::addItem(int textId, qint32 itemData, void* extra, quint8 flag)
{
    return addItemText(uiString(textId), itemData, extra, flag);
}

int CMyButtonList::addItemText(const QString& text, qint32 itemData, void* extra, quint8 flag)
{
    auto item = std::make_unique<BUTTONLIST_ITEM>();
    item->index = count();
    item->data = itemData;
    item->extra = extra;
    item->flag = flag;
    item->text = text;
    m_items.push_back(std::move(item));
    updateScrollRange();
    viewport()->update();
    return m_items.back()->index;
}

const BUTTONLIST_ITEM* CMyButtonList::item(int index) const
{
    return (index >= 0 && index < count()) ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

int CMyButtonList::selectedIndex() const
{
    return m_selected ? m_selected->index : -1;
}

int CMyButtonList::hotIndex() const
{
    return m_hot ? m_hot->index : -1;
}

int CMyButtonList::scrollPosition() const
{
    return verticalScrollBar()->value();
}

int CMyButtonList::itemAt(const QPoint& pos) const
{
    if (pos.x() < 0 || pos.x() >= viewport()->width())
        return -1;
    // Converts to content coordinates; e.g. scrolled by one row, a point on the viewport's top
    // edge gives index 1.
    const int y = pos.y() + scrollPosition();
    const int index = y >= 0 ? y / ItemHeight : -1;
    return index < count() ? index : -1;
}

int CMyButtonList::notify(Notification::Code code, const BUTTONLIST_ITEM& item)
{
    if (!m_handler)
        return 0;
    // Without a handler every notification returns 0, which trySelect takes as consent.
    return m_handler({this, m_controlId, code, item.index, item.data, item.extra});
}

void CMyButtonList::trySelect(BUTTONLIST_ITEM* item)
{
    if (!item || item == m_selected)
        return;
    // A non-zero answer refuses the selection; choosing the row already selected sends no
    // notification.
    if (notify(Notification::SelectionWanted, *item) != 0)
        return;
    m_selected = item;
    viewport()->update();
}

void CMyButtonList::selectItem(int index)
{
    if (index >= 0 && index < count())
        trySelect(m_items[static_cast<size_t>(index)].get());
}

void CMyButtonList::keyPressEvent(QKeyEvent* event)
{
    const int last = count() - 1;
    const int current = selectedIndex();
    // Rows that fit in the viewport, at least one so paging always moves.
    const int page = std::max(1, viewport()->height() / ItemHeight);
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        // With nothing selected, Up starts from the last row and Down from the first; PageUp then
        // lands on row 0 and PageDown on row page.
        next = current < 0 ? last : std::max(0, current - 1);
        break;
    case Qt::Key_Down:
        next = current < 0 ? 0 : std::min(last, current + 1);
        break;
    case Qt::Key_PageUp:
        next = std::max(0, current - page);
        break;
    case Qt::Key_PageDown:
        next = std::min(last, std::max(0, current) + page);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // On an empty list Up, PageDown and End give -1; the other keys give 0, which selectItem
    // ignores.
    if (next < 0)
        return;
    selectItem(next);
    // The selected item comes into view.
    const int top = next * ItemHeight;
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + ItemHeight > bar->value() + viewport()->height())
        bar->setValue(top + ItemHeight - viewport()->height());
}

bool CMyButtonList::deleteItem(int index)
{
    if (index < 0 || index >= count())
        return false;
    auto it = m_items.begin() + index;
    // The item leaves the vector before the notification, so the handler sees the shorter list
    // while the item, with its old index, is still alive.
    std::unique_ptr<BUTTONLIST_ITEM> removed = std::move(*it);
    if (m_selected == removed.get())
        m_selected = nullptr;
    if (m_hot == removed.get())
        m_hot = nullptr;
    m_items.erase(it);
    notify(Notification::ItemDeleted, *removed);
    removed.reset();
    // Items after the removed one move up a place and are renumbered, keeping index equal to
    // position.
    for (size_t i = static_cast<size_t>(index); i < m_items.size(); ++i)
        m_items[i]->index = static_cast<int>(i);
    updateScrollRange();
    viewport()->update();
    return true;
}

void CMyButtonList::deleteAll()
{
    m_selected = nullptr;
    m_hot = nullptr;
    // Moving the vector out first means the handler sees an empty list while each item is
    // reported, in order.
    std::vector<std::unique_ptr<BUTTONLIST_ITEM>> items = std::move(m_items);
    m_items.clear();
    for (const auto& item : items)
        notify(Notification::ItemDeleted, *item);
    items.clear();
    updateScrollRange();
    viewport()->update();
}

void CMyButtonList::updateScrollRange()
{
    const int total = count() * ItemHeight;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // Content shorter than the viewport gives the range 0..0, so nothing scrolls.
    verticalScrollBar()->setRange(0, std::max(0, total - page));
    layoutItems();
}

void CMyButtonList::layoutItems()
{
    const int top = -scrollPosition();
    for (const auto& item : m_items)
        item->rect = QRect(0, top + item->index * ItemHeight, viewport()->width(), ItemHeight);
}

void CMyButtonList::scrollContentsBy(int, int)
{
    // The offsets are ignored; layoutItems rebuilds every rectangle from the scroll bar's value.
    layoutItems();
    viewport()->update();
}

void CMyButtonList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void CMyButtonList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = m_theme->treeSelectionEdge;
    painter.fillRect(viewport()->rect(), background);
    painter.setFont(m_theme->listFont);
    for (const auto& item : m_items) {
        if (!item->rect.intersects(event->rect()))
            continue;
        QColor text = Qt::white;
        if (item.get() == m_selected) {
            painter.fillRect(item->rect, kSelectedFill);
            text = kSelectedText;
        } else if (item.get() == m_hot) {
            painter.setPen(kHotBorder);
            painter.setBrush(kHotFill);
            painter.drawRect(item->rect.adjusted(0, 0, -1, -1));
        }
        painter.setPen(text);
        painter.drawText(item->rect.adjusted(20, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->text);
    }
}

void CMyButtonList::mouseMoveEvent(QMouseEvent* event)
{
    const int index = itemAt(event->position().toPoint());
    BUTTONLIST_ITEM* under = index >= 0 ? m_items[static_cast<size_t>(index)].get() : nullptr;
    if (under != m_hot) {
        m_hot = under;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CMyButtonList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = itemAt(event->position().toPoint());
        if (index >= 0) {
            // A left press also makes the row hot; a left press on empty space does nothing and is
            // not passed on.
            m_hot = m_items[static_cast<size_t>(index)].get();
            trySelect(m_hot);
        }
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CMyButtonList::leaveEvent(QEvent* event)
{
    if (m_hot) {
        m_hot = nullptr;
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

void CMyButtonList::wheelEvent(QWheelEvent* event)
{
    // When all rows fit, the wheel is consumed without scrolling.
    if (count() * ItemHeight <= viewport()->height()) {
        event->accept();
        return;
    }
    const int delta = event->angleDelta().y();
    QScrollBar* bar = verticalScrollBar();
    // Each event scrolls exactly one row whatever the size of its delta, clamped to the scroll
    // range.
    if (delta < 0)
        bar->setValue(std::min(bar->maximum(), bar->value() + ItemHeight));
    else if (delta > 0)
        bar->setValue(std::max(0, bar->value() - ItemHeight));
    // Rows have moved under the pointer, so the hot row is found again.
    const int index = itemAt(event->position().toPoint());
    m_hot = index >= 0 ? m_items[static_cast<size_t>(index)].get() : nullptr;
    viewport()->update();
    event->accept();
}
