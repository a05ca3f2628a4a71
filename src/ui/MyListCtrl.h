#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CMyHeaderCtrl;
class QStandardItemModel;
struct COMMON_CONFIG;

// The report-style list of the program: white rows with light grid lines, a
// dark-blue selection, a CMyHeaderCtrl header, cells that the owner can draw
// through a callback, and rows that the operator reorders by dragging one of
// them. Every row carries one item-data value (usually a pointer to the
// owner's record) and optionally a group ID; in group view the rows are shown
// under a header per group, coloured by call state for IDs 1 to 5.
//
// Rows are addressed by index in the list's own order. In group view they are
// shown group by group (in the order the groups were inserted), each group in
// index order; groups without rows and rows of no inserted group are not
// shown.
class CMyListCtrl : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int DefaultRowHeight = 30;
    static constexpr int NoGroup = -1;
    static const QColor& gridColour();
    static const QColor& selectedRowColour();

    // Draws one cell. The painter is clipped to the cell and carries the
    // list's font and the row's text colour (white on a selected row, black
    // otherwise); the row background and grid lines are already drawn.
    using CellCallback =
        std::function<void(QPainter& painter, int column, const QRect& cell, quintptr itemData)>;
    // Told about every row the list deletes, with the row's item data, so that
    // the owner can release its record. Not called for the row a drag moves,
    // nor when the list itself is destroyed.
    using DeletionHandler = std::function<void(quintptr itemData)>;

    explicit CMyListCtrl(QWidget* parent = nullptr);
    ~CMyListCtrl() override;

    CMyHeaderCtrl* header() const { return m_header; }
    void setCellCallback(CellCallback callback);
    void setDeletionHandler(DeletionHandler handler) { m_deletionHandler = std::move(handler); }
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    // Rows can be reordered by drag and drop (on by default).
    void setRowDragEnabled(bool enabled) { m_dragEnabled = enabled; }

    // Columns. The alignment is that of the header text.
    int insertColumn(int column, const QString& text, int width, Qt::Alignment alignment = Qt::AlignLeft);
    int columnCount() const;
    void setColumnText(int column, const QString& text);
    QString columnText(int column) const;
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;

    // Rows. insertRow() clamps the index to 0..rowCount() and returns it.
    int insertRow(int row, const QString& text, quintptr itemData = 0, int groupId = NoGroup);
    bool deleteRow(int row);
    void deleteAllRows();
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    QString text(int row, int column) const;
    void setText(int row, int column, const QString& text);
    quintptr itemData(int row) const;
    void setItemData(int row, quintptr itemData);
    // The first row carrying the item data, -1 when none does.
    int findRow(quintptr itemData) const;
    // Orders the rows by their item data; rows that compare equal keep their order.
    void sortRows(const std::function<bool(quintptr, quintptr)>& less);
    // Moves a row as a drop before `target` does (target rowCount() = the end).
    // A target on the row itself or right after it changes nothing. Returns
    // whether the row moved.
    bool moveRow(int row, int target);

    // Selection and the current row.
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    void selectOnly(int row);
    void clearSelection();
    QList<int> selectedRows() const;
    int selectedCount() const { return m_selectedCount; }
    int currentRow() const;

    // Groups.
    void setGroupViewEnabled(bool enabled);
    bool isGroupViewEnabled() const { return m_groupView; }
    // Appends a group; an existing ID only gets the new text.
    void insertGroup(int groupId, const QString& text);
    void setGroupText(int groupId, const QString& text);
    QString groupText(int groupId) const;
    // Height of the band above each group that holds its header.
    void setGroupHeaderHeight(int height);
    int groupHeaderHeight() const { return m_groupHeaderHeight; }
    int rowGroup(int row) const;
    void setRowGroup(int row, int groupId);
    // Group headers 1 to 5 take the call states' colours from the settings:
    // the background colours as they are now, the text colours at each paint.
    // Without settings no group header is filled.
    void setStateColours(const COMMON_CONFIG* config);
    struct GroupColours
    {
        QColor back;
        QColor text;
    };
    // The colours of the header of a group, none for an unfilled header.
    std::optional<GroupColours> groupColours(int groupId) const;

    // Draws the shared check mark centred in a cell, for cells that show a flag.
    static void drawCheckMark(QPainter& painter, const QRect& cell);

    // Geometry in viewport coordinates.
    int rowAt(const QPoint& pos) const; // -1 on a group header or empty space
    QRect rowRect(int row) const;       // empty for a row not shown
    QRect cellRect(int row, int column) const;
    QRect groupHeaderRect(int groupId) const; // empty for a group not shown
    int contentWidth() const;
    int contentHeight() const;
    void scrollToRow(int row);

    bool isDragging() const { return m_dragRow != nullptr; }

signals:
    void currentRowChanged(int row);
    void selectionChanged();
    void rowDoubleClicked(int row);
    // A drag and drop moved a row from one index to another.
    void rowMoved(int from, int to);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row
    {
        quintptr data = 0;
        QStringList texts;
        int group = NoGroup;
        bool selected = false;
        int index = 0; // valid while the indexes are not stale
    };
    struct Group
    {
        int id = NoGroup;
        QString text;
    };
    // One band of the display: a group header (row < 0) or a row.
    struct Band
    {
        int top = 0;
        int height = 0;
        int row = -1;
        int group = NoGroup;
    };

    Row* rowPtr(int row) const;
    int indexOf(const Row* row) const;
    void refreshIndexes() const;
    void rowsChanged();
    void layoutChanged();
    void ensureLayout() const;
    int bandAt(int contentY) const;
    void updateScrollBars();
    void placeHeader();
    void forgetRow(const Row* row);
    void setCurrent(Row* row);
    void selectRange(int fromRow, int toRow);
    void moveCurrentBy(int displaySteps);

    void paintRow(QPainter& painter, const Row& row, const QRect& rect) const;
    void paintGroupHeader(QPainter& painter, const Group& group, const QRect& rect) const;
    void startDrag(Row* row, const QPoint& pos);
    void finishDrag(const QPoint& pos, bool drop);

    CMyHeaderCtrl* m_header = nullptr;
    QStandardItemModel* m_columns = nullptr;
    CellCallback m_cellCallback;
    DeletionHandler m_deletionHandler;
    int m_rowHeight = DefaultRowHeight;
    int m_groupHeaderHeight = DefaultRowHeight;
    bool m_groupView = false;
    bool m_dragEnabled = true;
    std::vector<Group> m_groups;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_selectedCount = 0;
    Row* m_current = nullptr;
    Row* m_anchor = nullptr;
    const COMMON_CONFIG* m_config = nullptr;
    std::array<QColor, 6> m_stateBack{};

    // Item data to rows, for findRow().
    std::unordered_multimap<quintptr, Row*> m_byData;

    mutable bool m_indexesStale = false;
    mutable bool m_layoutStale = true;
    mutable std::vector<Band> m_bands;
    mutable std::vector<int> m_rowBand; // band of each row, -1 when not shown
    mutable int m_contentHeight = 0;
    bool m_scrollBarsPending = false;

    // Mouse and drag state.
    Row* m_pressRow = nullptr;
    QPoint m_pressPos;
    bool m_pressPending = false; // collapse the selection on release
    bool m_gestureUsed = false;  // the press moved far enough to be a drag
    Row* m_dragRow = nullptr;
    QPixmap m_dragImage;
    QPoint m_dragHotSpot;
    QPoint m_dragPos;
};
