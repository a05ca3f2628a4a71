/*
 * Draws a single-column tree whose rows are painted entirely by drawRow. The selected row and the
 * row under the mouse get a vertical gradient, other rows get the flat theme background, and items
 * with children get the theme's expand glyph to the left of the elided text. The hot row is a
 * persistent index: mouse moves set it, a Leave event on the viewport clears it, and each change
 * repaints the viewport. textRect and glyphRect go through the same geometry helpers as painting,
 * so callers hit-test exactly what is drawn. Item data lives in column 0 under Qt::UserRole, and
 * pure deselection is turned into no update.
 */
#include "MyTreeCtrl.h"

#include "WidgetHelpers.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Space between the left end of an item's cell and its text.
constexpr int TextIndent = 4;
// Pixels per tree level; the expand glyph is drawn inside this indentation, to the left of the
// text.
constexpr int Indentation = 19;
} // namespace

CMyTreeCtrl::CMyTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("treeCtrl"));
    setFrameShape(QFrame::NoFrame);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setIndentation(Indentation);
    setUniformRowHeights(true);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row takes the theme's tree item height, which matches the uniform row heights set
    // above.
    setItemDelegate(new FixedHeightDelegate(m_theme->treeItemHeight, this));
    // Without tracking, mouse moves arrive only while a button is held, and the hot row would not
    // follow the pointer.
    viewport()->setMouseTracking(true);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, m_theme->treeBackground);
    colours.setColor(QPalette::Window, m_theme->treeBackground);
    colours.setColor(QPalette::Text, m_theme->treeText);
    setPalette(colours);
    // The viewport fills itself with the palette's Base colour, so the area below the last row
    // shows the tree background too.
    viewport()->setAutoFillBackground(true);
}

CMyTreeCtrl::~CMyTreeCtrl() = default;

void CMyTreeCtrl::setItemData(QTreeWidgetItem* item, quintptr itemData)
{
    // A null item is ignored; the value is stored on column 0, the only column.
    if (item)
        item->setData(0, Qt::UserRole, QVariant::fromValue(itemData));
}

quintptr CMyTreeCtrl::itemData(const QTreeWidgetItem* item)
{
    // A null item, or one that never got data, reads as 0 because an empty QVariant converts to 0.
    return item ? item->data(0, Qt::UserRole).value<quintptr>() : 0;
}

QTreeWidgetItem* CMyTreeCtrl::hotItem() const
{
    // m_hot is persistent, so it turns invalid when its row is removed, and the result is then
    // nullptr.
    return m_hot.isValid() ? itemFromIndex(m_hot) : nullptr;
}

QRect CMyTreeCtrl::textRectOf(const QModelIndex& index) const
{
    QRect rect = visualRect(index);
    // visualRect is empty for an index that is not shown, for example a row inside a collapsed
    // parent; callers treat an empty text rect as nothing to draw.
    if (rect.isEmpty())
        return {};
    rect.setLeft(rect.left() + TextIndent);
    // The text runs to the viewport's right edge: a visual rect starting at x=38 in a 200-pixel
    // viewport gives text from 42 to 199. The max keeps the width from going negative in a narrow
    // viewport.
    rect.setRight(std::max(rect.left(), viewport()->width() - 1));
    return rect;
}

QRect CMyTreeCtrl::glyphRectOf(const QModelIndex& index, const QRect& text) const
{
    // No glyph for an item without children, or when the item is not shown.
    if (text.isEmpty() || !model()->hasChildren(index))
        return {};
    const QImage& glyph = isExpanded(index) ? m_theme->expandedGlyph : m_theme->collapsedGlyph;
    // A missing image still reserves a GlyphMaxWidth square. A wider image is scaled down in
    // proportion, so 32x20 becomes 16x10.
    QSize size = glyph.isNull() ? QSize(GlyphMaxWidth, GlyphMaxWidth) : glyph.size();
    if (size.width() > GlyphMaxWidth)
        size = QSize(GlyphMaxWidth, size.height() * GlyphMaxWidth / size.width());
    QRect rect(QPoint(0, 0), size);
    // The glyph ends GlyphGap pixels before the text: with text at x=23 and a 16-pixel glyph, it
    // spans x=2 to x=17.
    rect.moveRight(text.left() - GlyphGap - 1);
    // Centred vertically on the text rect.
    rect.moveTop(text.top() + (text.height() - size.height()) / 2);
    return rect;
}

QRect CMyTreeCtrl::textRect(const QTreeWidgetItem* item) const
{
    return item ? textRectOf(indexFromItem(item)) : QRect();
}

QRect CMyTreeCtrl::glyphRect(const QTreeWidgetItem* item) const
{
    if (!item)
        return {};
    const QModelIndex index = indexFromItem(item);
    return glyphRectOf(index, textRectOf(index));
}

void CMyTreeCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    // The row runs from x=0 across the whole viewport, so the highlight also covers the
    // indentation and the glyph.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    // Selection wins over hot: a row under the mouse that is selected keeps the selection look.
    const bool hot = !selected && index == m_hot;

    QColor textColour = m_theme->treeText;
    if (selected || hot) {
        const QColor edge = selected ? m_theme->treeSelectionEdge : m_theme->treeHotEdge;
        const QColor middle = selected ? m_theme->treeSelectionMiddle : m_theme->treeHotMiddle;
        // The colours go edge, middle, edge from top to bottom, shading the row symmetrically.
        QLinearGradient gradient(0, row.top(), 0, row.bottom() + 1);
        gradient.setColorAt(0, edge);
        gradient.setColorAt(0.5, middle);
        gradient.setColorAt(1, edge);
        painter->fillRect(row, gradient);
        textColour = selected ? m_theme->treeSelectionText : m_theme->treeHotText;
    } else {
        painter->fillRect(row, m_theme->treeBackground);
    }

    QRect text = textRectOf(index);
    // An empty text rect leaves the background painted and draws no text or glyph.
    if (text.isEmpty())
        return;
    // The text rect is aligned with the row rectangle that the view passed in for this paint.
    text.moveTop(row.top());
    const QRect glyph = glyphRectOf(index, text);
    if (!glyph.isEmpty()) {
        const QImage& image = isExpanded(index) ? m_theme->expandedGlyph : m_theme->collapsedGlyph;
        painter->drawImage(glyph, image);
    }

    // Font and pen are restored so the next row, and the base class, start from the painter's own
    // state.
    painter->save();
    painter->setFont(font());
    painter->setPen(textColour);
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

void CMyTreeCtrl::drawBranches(QPainter*, const QRect&, const QModelIndex&) const
{
    // The glyphs are part of drawRow(); there are no branch lines.
}

void CMyTreeCtrl::setHot(const QModelIndex& index)
{
    // The comparison is done as QModelIndex. Moving within the same row returns here and causes no
    // repaint.
    if (QModelIndex(m_hot) == index)
        return;
    m_hot = index;
    // The whole viewport is repainted, which clears the old hot row and draws the new one.
    viewport()->update();
}

void CMyTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Over empty space below the rows, indexAt gives an invalid index, which clears the hot row.
    setHot(indexAt(event->position().toPoint()));
    // The base class still runs, so drag selection and other mouse handling keep working.
    QTreeWidget::mouseMoveEvent(event);
}

bool CMyTreeCtrl::viewportEvent(QEvent* event)
{
    // Only the viewport's Leave clears the hot row; moves between rows are handled in
    // mouseMoveEvent.
    if (event->type() == QEvent::Leave)
        setHot({});
    return QTreeWidget::viewportEvent(event);
}

QItemSelectionModel::SelectionFlags CMyTreeCtrl::selectionCommand(const QModelIndex& index,
                                                                  const QEvent* event) const
{
    // Like every tree of the program, once an item is selected one stays
    // selected: a control-click does not take the selection away.
    const QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    // Only a pure Deselect is refused. A Toggle (Select|Deselect) and a ClearAndSelect pass
    // through unchanged.
    if ((flags & QItemSelectionModel::Deselect) && !(flags & QItemSelectionModel::Select))
        return QItemSelectionModel::NoUpdate;
    return flags;
}
