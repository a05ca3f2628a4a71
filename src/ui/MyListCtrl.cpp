/*
 * Owner-drawn list on a scroll area. Rows are owned Row objects in m_rows, with the multimap
 * m_byData from item data to row for lookups, while a CMyHeaderCtrl over a column-only
 * QStandardItemModel holds the column titles, widths and positions. Changing rows marks the cached
 * row indexes and the band layout stale; both are rebuilt lazily on the next query, and the scroll
 * ranges are updated by one queued call. A band is a vertical strip of content: one per shown row,
 * plus, in group view, one header band before each group's rows. Selection is a flag per row with
 * a running count, and the current, anchor, press and drag rows are raw pointers that forgetRow
 * clears when a row goes.
 */
#include "MyListCtrl.h"

#include "Artwork.h"
#include "CommonConfig.h"
#include "MyHeaderCtrl.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <climits>

const QColor& CMyListCtrl::gridColour()
{
    // Built on first call and shared by every list.
    static const QColor grid(241, 241, 241);
    return grid;
}

const QColor& CMyListCtrl::selectedRowColour()
{
    static const QColor selected(0, 64, 128);
    return selected;
}

CMyListCtrl::CMyListCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("listCtrl"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    QPalette white = viewport()->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(white);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    // The model has columns but no rows: its header data carries the titles and alignments the
    // header paints.
    m_columns = new QStandardItemModel(0, 0, this);
    m_header = new CMyHeaderCtrl(this);
    m_header->setModel(m_columns);
    // A new width changes the content width, so the scroll range and the painted cells must
    // follow.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateScrollBars();
        viewport()->update();
    });
    // Horizontal scrolling shifts the header sections with the cells below them.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_header, &QHeaderView::setOffset);
    placeHeader();
}

CMyListCtrl::~CMyListCtrl() = default;

void CMyListCtrl::setCellCallback(CellCallback callback)
{
    m_cellCallback = std::move(callback);
    viewport()->update();
}

void CMyListCtrl::setRowHeight(int height)
{
    // Kept at least 1 so every row band has a height.
    m_rowHeight = std::max(1, height);
    layoutChanged();
}

// --- Columns ---------------------------------------------------------------

int CMyListCtrl::insertColumn(int column, const QString& text, int width, Qt::Alignment alignment)
{
    // Out-of-range positions are clamped: -3 gives 0, and 99 with two columns appends at 2.
    column = std::clamp(column, 0, columnCount());
    m_columns->insertColumn(column);
    m_columns->setHeaderData(column, Qt::Horizontal, text, Qt::DisplayRole);
    m_columns->setHeaderData(column, Qt::Horizontal, static_cast<int>(alignment.toInt()),
                             Qt::TextAlignmentRole);
    m_header->resizeSection(column, width);
    // Rows whose texts reach the new column shift their later texts right: {a, b, c} with an
    // insert at 1 becomes {a, "", b, c}; {a} stays as is, since missing texts read as empty.
    for (const auto& row : m_rows) {
        if (column < row->texts.size())
            row->texts.insert(column, QString());
    }
    updateScrollBars();
    viewport()->update();
    return column;
}

int CMyListCtrl::columnCount() const
{
    return m_columns->columnCount();
}

void CMyListCtrl::setColumnText(int column, const QString& text)
{
    if (column >= 0 && column < columnCount()) {
        m_columns->setHeaderData(column, Qt::Horizontal, text, Qt::DisplayRole);
        m_header->viewport()->update();
    }
}

QString CMyListCtrl::columnText(int column) const
{
    return m_columns->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

void CMyListCtrl::setColumnWidth(int column, int width)
{
    if (column >= 0 && column < columnCount())
        m_header->resizeSection(column, width);
}

int CMyListCtrl::columnWidth(int column) const
{
    return (column >= 0 && column < columnCount()) ? m_header->sectionSize(column) : 0;
}

// --- Rows ------------------------------------------------------------------

CMyListCtrl::Row* CMyListCtrl::rowPtr(int row) const
{
    // Out-of-range rows give null, which callers here test before use.
    return (row >= 0 && row < rowCount()) ? m_rows[static_cast<size_t>(row)].get() : nullptr;
}

void CMyListCtrl::refreshIndexes() const
{
    // Renumbering is lazy: rowsChanged only sets the flag, so many inserts or deletions cost one
    // pass at the next index lookup. The members are mutable so const lookups can refresh.
    if (!m_indexesStale)
        return;
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->index = static_cast<int>(i);
    m_indexesStale = false;
}

int CMyListCtrl::indexOf(const Row* row) const
{
    if (!row)
        return -1;
    refreshIndexes();
    // Row::index is only up to date after the refresh, which is why lookups go through here.
    return row->index;
}

int CMyListCtrl::insertRow(int row, const QString& text, quintptr itemData, int groupId)
{
    // A new row holds a text for the first column only; other columns read empty until setText.
    row = std::clamp(row, 0, rowCount());
    auto added = std::make_unique<Row>();
    added->data = itemData;
    added->texts = QStringList{text};
    added->group = groupId;
    // Several rows may share item data; findRow then gives the lowest index.
    m_byData.emplace(itemData, added.get());
    m_rows.insert(m_rows.begin() + row, std::move(added));
    rowsChanged();
    return row;
}

void CMyListCtrl::forgetRow(const Row* row)
{
    // Only this row's entry is erased, so other rows with the same data stay findable.
    auto [first, last] = m_byData.equal_range(row->data);
    for (auto it = first; it != last; ++it) {
        if (it->second == row) {
            m_byData.erase(it);
            break;
        }
    }
    // Keeps m_selectedCount equal to the number of selected rows.
    if (row->selected)
        --m_selectedCount;
    if (m_anchor == row)
        m_anchor = nullptr;
    // A pending press or a drag on the row is dropped, so no later mouse handling reaches the
    // freed row.
    if (m_pressRow == row) {
        m_pressRow = nullptr;
        m_pressPending = false;
    }
    if (m_dragRow == row) {
        m_dragRow = nullptr;
        m_dragImage = QPixmap();
    }
}

bool CMyListCtrl::deleteRow(int row)
{
    Row* doomed = rowPtr(row);
    if (!doomed)
        return false;
    // The row stays alive in owned until the method returns, so forgetRow and the deletion handler
    // can still read it after it left the list.
    std::unique_ptr<Row> owned = std::move(m_rows[static_cast<size_t>(row)]);
    m_rows.erase(m_rows.begin() + row);
    forgetRow(doomed);
    const bool wasSelected = doomed->selected;
    const bool wasCurrent = m_current == doomed;
    if (wasCurrent)
        m_current = nullptr;
    rowsChanged();
    // The handler runs after the row is gone from the list and from lookups, and before the
    // signals.
    if (m_deletionHandler)
        m_deletionHandler(owned->data);
    if (wasSelected)
        emit selectionChanged();
    if (wasCurrent)
        emit currentRowChanged(-1);
    return true;
}

void CMyListCtrl::deleteAllRows()
{
    // After the move, clear leaves m_rows a known empty vector.
    std::vector<std::unique_ptr<Row>> doomed = std::move(m_rows);
    m_rows.clear();
    m_byData.clear();
    const bool hadSelection = m_selectedCount > 0;
    const bool hadCurrent = m_current != nullptr;
    m_selectedCount = 0;
    m_current = nullptr;
    m_anchor = nullptr;
    m_pressRow = nullptr;
    m_pressPending = false;
    m_dragRow = nullptr;
    m_dragImage = QPixmap();
    rowsChanged();
    // The handler runs for each old row in list order while the list is already empty.
    if (m_deletionHandler) {
        for (const auto& row : doomed)
            m_deletionHandler(row->data);
    }
    if (hadSelection)
        emit selectionChanged();
    if (hadCurrent)
        emit currentRowChanged(-1);
}

QString CMyListCtrl::text(int row, int column) const
{
    const Row* r = rowPtr(row);
    return r ? r->texts.value(column) : QString();
}

void CMyListCtrl::setText(int row, int column, const QString& text)
{
    Row* r = rowPtr(row);
    // Column 0 is allowed even with no columns; shorter text lists are padded with empty strings
    // up to the column.
    if (!r || column < 0 || column >= std::max(1, columnCount()))
        return;
    while (r->texts.size() <= column)
        r->texts.append(QString());
    r->texts[column] = text;
    viewport()->update();
}

quintptr CMyListCtrl::itemData(int row) const
{
    const Row* r = rowPtr(row);
    return r ? r->data : 0;
}

void CMyListCtrl::setItemData(int row, quintptr itemData)
{
    Row* r = rowPtr(row);
    if (!r || r->data == itemData)
        return;
    // Re-keys the row in the multimap, leaving other rows with the old data in place.
    auto [first, last] = m_byData.equal_range(r->data);
    for (auto it = first; it != last; ++it) {
        if (it->second == r) {
            m_byData.erase(it);
            break;
        }
    }
    r->data = itemData;
    m_byData.emplace(itemData, r);
    viewport()->update();
}

int CMyListCtrl::findRow(quintptr itemData) const
{
    int found = -1;
    auto [first, last] = m_byData.equal_range(itemData);
    for (auto it = first; it != last; ++it) {
        // The lowest index among rows sharing the data wins: rows 3 and 7 give 3; none gives -1.
        const int index = indexOf(it->second);
        if (found < 0 || index < found)
            found = index;
    }
    return found;
}

void CMyListCtrl::sortRows(const std::function<bool(quintptr, quintptr)>& less)
{
    // The stable sort keeps rows with equal data in their present order; the comparator sees item
    // data only.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&less](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
                         return less(a->data, b->data);
                     });
    rowsChanged();
}

bool CMyListCtrl::moveRow(int row, int target)
{
    if (!rowPtr(row))
        return false;
    target = std::clamp(target, 0, rowCount());
    // target is an insertion point before the row now at that index, so row and row + 1 both leave
    // the row where it is. With five rows, moving row 1 to target 4 erases it, then inserts at 3,
    // before the old row 4.
    if (target == row || target == row + 1)
        return false;
    // The same as inserting a copy of the row before the target and deleting
    // the original, except that the row keeps its selection and group.
    std::unique_ptr<Row> moving = std::move(m_rows[static_cast<size_t>(row)]);
    m_rows.erase(m_rows.begin() + row);
    const int to = target > row ? target - 1 : target;
    m_rows.insert(m_rows.begin() + to, std::move(moving));
    rowsChanged();
    return true;
}

// --- Selection -------------------------------------------------------------

bool CMyListCtrl::isRowSelected(int row) const
{
    const Row* r = rowPtr(row);
    return r && r->selected;
}

void CMyListCtrl::setRowSelected(int row, bool selected)
{
    Row* r = rowPtr(row);
    if (!r || r->selected == selected)
        return;
    r->selected = selected;
    m_selectedCount += selected ? 1 : -1;
    viewport()->update();
    emit selectionChanged();
}

void CMyListCtrl::selectOnly(int row)
{
    Row* chosen = rowPtr(row);
    bool changed = false;
    // One row selected and every other cleared; an out-of-range row clears them all, keeps the
    // anchor and leaves no current row.
    for (const auto& r : m_rows) {
        const bool selected = r.get() == chosen;
        if (r->selected != selected) {
            r->selected = selected;
            changed = true;
        }
    }
    m_selectedCount = chosen ? 1 : 0;
    if (chosen)
        m_anchor = chosen;
    // The current row follows even when the selection flags did not change.
    setCurrent(chosen);
    if (changed) {
        viewport()->update();
        emit selectionChanged();
    }
}

void CMyListCtrl::clearSelection()
{
    if (m_selectedCount == 0)
        return;
    for (const auto& r : m_rows)
        r->selected = false;
    m_selectedCount = 0;
    viewport()->update();
    emit selectionChanged();
}

QList<int> CMyListCtrl::selectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < rowCount(); ++i) {
        if (m_rows[static_cast<size_t>(i)]->selected)
            rows.append(i);
    }
    return rows;
}

int CMyListCtrl::currentRow() const
{
    return indexOf(m_current);
}

void CMyListCtrl::setCurrent(Row* row)
{
    if (m_current == row)
        return;
    m_current = row;
    // The signal carries the row's index, -1 for no row.
    emit currentRowChanged(indexOf(row));
}

void CMyListCtrl::selectRange(int fromRow, int toRow)
{
    // The range runs over band order, the order rows are shown in, not over m_rows; in group view
    // it covers what lies between the two rows on screen. selectionChanged is emitted even if
    // nothing changed.
    ensureLayout();
    if (!rowPtr(fromRow) || !rowPtr(toRow))
        return;
    const int a = m_rowBand[static_cast<size_t>(fromRow)];
    const int b = m_rowBand[static_cast<size_t>(toRow)];
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    int count = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int band = m_rowBand[i];
        // If an end row has no band, low is -1, and the band >= 0 test keeps rows without a band
        // out: from a hidden row to band 5 selects bands 0 to 5.
        m_rows[i]->selected = band >= 0 && band >= low && band <= high;
        count += m_rows[i]->selected ? 1 : 0;
    }
    m_selectedCount = count;
    viewport()->update();
    emit selectionChanged();
}

// --- Groups ----------------------------------------------------------------

void CMyListCtrl::setGroupViewEnabled(bool enabled)
{
    if (m_groupView == enabled)
        return;
    m_groupView = enabled;
    layoutChanged();
}

void CMyListCtrl::insertGroup(int groupId, const QString& text)
{
    // An existing id only gets a new title; new groups are appended, and m_groups order is the
    // order groups appear in.
    for (Group& group : m_groups) {
        if (group.id == groupId) {
            group.text = text;
            viewport()->update();
            return;
        }
    }
    m_groups.push_back({groupId, text});
    layoutChanged();
}

void CMyListCtrl::setGroupText(int groupId, const QString& text)
{
    for (Group& group : m_groups) {
        if (group.id == groupId) {
            group.text = text;
            viewport()->update();
        }
    }
}

QString CMyListCtrl::groupText(int groupId) const
{
    for (const Group& group : m_groups) {
        if (group.id == groupId)
            return group.text;
    }
    return {};
}

void CMyListCtrl::setGroupHeaderHeight(int height)
{
    m_groupHeaderHeight = std::max(0, height);
    layoutChanged();
}

int CMyListCtrl::rowGroup(int row) const
{
    const Row* r = rowPtr(row);
    return r ? r->group : NoGroup;
}

void CMyListCtrl::setRowGroup(int row, int groupId)
{
    Row* r = rowPtr(row);
    if (!r || r->group == groupId)
        return;
    r->group = groupId;
    layoutChanged();
}

void CMyListCtrl::setStateColours(const COMMON_CONFIG* config)
{
    m_config = config;
    m_stateBack = {};
    // States 1 to 5 are cached; entry 0, and every entry with no config, stay as default QColor.
    for (int state = 1; config && state <= 5; ++state)
        m_stateBack[static_cast<size_t>(state)] = colorFromRef(stateColors(*config, state)->back);
    viewport()->update();
}

std::optional<CMyListCtrl::GroupColours> CMyListCtrl::groupColours(int groupId) const
{
    // The group id is used as the state number; without a config or colours for it there are none.
    // The background comes from the cache, the text colour is read each call.
    const auto colours = m_config ? stateColors(*m_config, groupId) : std::nullopt;
    if (!colours)
        return std::nullopt;
    return GroupColours{m_stateBack[static_cast<size_t>(groupId)], colorFromRef(colours->text)};
}

void CMyListCtrl::drawCheckMark(QPainter& painter, const QRect& cell)
{
    // Loaded once for all lists; drawn unscaled, centred on the cell.
    static const QImage mark = Artwork::png(218);
    if (mark.isNull())
        return;
    QRect target(QPoint(0, 0), mark.size());
    target.moveCenter(cell.center());
    painter.drawImage(target, mark);
}

// --- Layout ----------------------------------------------------------------

void CMyListCtrl::rowsChanged()
{
    // Row order changed, so both the cached indexes and the layout are stale.
    m_indexesStale = true;
    layoutChanged();
}

void CMyListCtrl::layoutChanged()
{
    m_layoutStale = true;
    // Many changes in one event-loop turn queue a single call; a direct updateScrollBars clears
    // the flag first, so the queued call then does nothing.
    if (!m_scrollBarsPending) {
        m_scrollBarsPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_scrollBarsPending)
                    updateScrollBars();
            },
            Qt::QueuedConnection);
    }
    viewport()->update();
}

void CMyListCtrl::ensureLayout() const
{
    if (!m_layoutStale)
        return;
    m_layoutStale = false;
    m_bands.clear();
    // m_rowBand maps each row to its band, -1 for a row that is not shown.
    m_rowBand.assign(m_rows.size(), -1);
    int top = 0;
    auto addRow = [&](size_t index) {
        m_rowBand[index] = static_cast<int>(m_bands.size());
        m_bands.push_back({top, m_rowHeight, static_cast<int>(index), m_rows[index]->group});
        top += m_rowHeight;
    };
    if (!m_groupView) {
        for (size_t i = 0; i < m_rows.size(); ++i)
            addRow(i);
    } else {
        // Rows are bucketed by group in list order, and groups are laid out in m_groups order,
        // each a header band and then its rows. Groups without rows get no header, and rows whose
        // group is not in m_groups get no band. Groups A, B with rows r0 (B), r1 (A), r2 (B) give:
        // A header, r1, B header, r0, r2.
        std::unordered_map<int, std::vector<size_t>> members;
        for (size_t i = 0; i < m_rows.size(); ++i)
            members[m_rows[i]->group].push_back(i);
        for (const Group& group : m_groups) {
            auto it = members.find(group.id);
            if (it == members.end())
                continue;
            m_bands.push_back({top, m_groupHeaderHeight, -1, group.id});
            top += m_groupHeaderHeight;
            for (size_t index : it->second)
                addRow(index);
            // Erasing the bucket means a repeated group id finds nothing and adds no second
            // header.
            members.erase(it);
        }
    }
    m_contentHeight = top;
}

int CMyListCtrl::bandAt(int contentY) const
{
    ensureLayout();
    if (contentY < 0 || contentY >= m_contentHeight)
        return -1;
    // upper_bound finds the first band starting below y, and the one before it holds y: with tops
    // 0, 30, 50, y = 40 gives band 1. Bands are built top down, so their tops are sorted.
    auto it = std::upper_bound(m_bands.begin(), m_bands.end(), contentY,
                               [](int y, const Band& band) { return y < band.top; });
    return static_cast<int>(it - m_bands.begin()) - 1;
}

int CMyListCtrl::contentWidth() const
{
    // The header's length is the sum of its section widths.
    return m_header->length();
}

int CMyListCtrl::contentHeight() const
{
    ensureLayout();
    return m_contentHeight;
}

int CMyListCtrl::rowAt(const QPoint& pos) const
{
    if (pos.x() < 0 || pos.x() >= viewport()->width())
        return -1;
    // y is shifted into content coordinates; a group header band gives row -1, and x only has to
    // be inside the viewport, as rows span its full width.
    const int band = bandAt(pos.y() + verticalScrollBar()->value());
    return band < 0 ? -1 : m_bands[static_cast<size_t>(band)].row;
}

QRect CMyListCtrl::rowRect(int row) const
{
    if (!rowPtr(row))
        return {};
    ensureLayout();
    const int band = m_rowBand[static_cast<size_t>(row)];
    if (band < 0)
        return {};
    const Band& b = m_bands[static_cast<size_t>(band)];
    // Viewport coordinates: both scroll values are subtracted, and the width is that of all
    // columns.
    return {-horizontalScrollBar()->value(), b.top - verticalScrollBar()->value(), contentWidth(), b.height};
}

QRect CMyListCtrl::cellRect(int row, int column) const
{
    const QRect r = rowRect(row);
    if (r.isEmpty() || column < 0 || column >= columnCount())
        return {};
    // sectionPosition ignores scrolling, which rowRect's left edge already holds.
    return {r.left() + m_header->sectionPosition(column), r.top(), m_header->sectionSize(column), r.height()};
}

QRect CMyListCtrl::groupHeaderRect(int groupId) const
{
    ensureLayout();
    for (const Band& band : m_bands) {
        if (band.row < 0 && band.group == groupId)
            return {0, band.top - verticalScrollBar()->value(), viewport()->width(), band.height};
    }
    return {};
}

void CMyListCtrl::updateScrollBars()
{
    m_scrollBarsPending = false;
    ensureLayout();
    const QSize page = viewport()->size();
    verticalScrollBar()->setSingleStep(m_rowHeight);
    verticalScrollBar()->setPageStep(page.height());
    // The range ends where the last page begins: 1000 pixels of content in a 300-pixel viewport
    // give a maximum of 700, and content that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - page.height()));
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setPageStep(page.width());
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - page.width()));
}

void CMyListCtrl::placeHeader()
{
    const int height = m_header->sizeHint().height();
    // The header takes the top viewport margin and sits right above the viewport, at its width, so
    // sections line up with cells.
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - height, area.width(), height);
}

void CMyListCtrl::scrollToRow(int row)
{
    // A queued update still pending is run now, so the range matches the current layout before
    // setValue.
    if (m_scrollBarsPending)
        updateScrollBars();
    const QRect r = rowRect(row);
    if (r.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The list scrolls the least needed: a row above the top comes to the top, one below the
    // bottom to the bottom. In a 300-pixel viewport, a row spanning 280 to 309 moves the bar by
    // 10.
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top());
    else if (r.bottom() >= viewport()->height())
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
}

void CMyListCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A resize changes the header width and the page sizes.
    placeHeader();
    updateScrollBars();
}

void CMyListCtrl::scrollContentsBy(int, int)
{
    // Painting reads the scroll values directly, so a repaint is all a scroll needs.
    viewport()->update();
}

// --- Painting --------------------------------------------------------------
