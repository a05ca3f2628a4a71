/*
 * Lists the open calls in a grouped list control: each row's item data is the address of a copy of
 * its call, kept in m_calls, and the cell callback draws the text from that copy at each paint.
 * The row methods change only the copies; Refresh then moves rows whose State changed into the
 * matching group. Column widths come in two steps: fitColumnsToHeaders sets each wanted width, and
 * fitColumnsToWidth shares the viewport's width again at each viewport resize. A header dragged by
 * hand fixes that column's width for both steps.
 */
#include "ReportViewDlg.h"

#include "CommonConfig.h"
#include "DateText.h"
#include "LanguageManager.h"
#include "MyHeaderCtrl.h"
#include "MyListCtrl.h"
#include "ReferenceLists.h"
#include "WidgetHelpers.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

struct ColumnSpec
{
    int textId;
    int width;
};

// Per column, in Column order: the text id of its header and its starting width in pixels, the
// least width fitColumnsToHeaders gives it.
constexpr ColumnSpec kColumns[CReportViewDlg::ColumnCount] = {
    {214, 160}, {215, 160}, {216, 250}, {217, 250}, {218, 180}, {219, 180}, {221, 150},
};

struct GroupSpec
{
    qint32 state;
    int textId;
};

// The groups in the order they are shown; state 2 (completed) never has a
// row, because a call leaves the list when it completes.
constexpr GroupSpec kGroups[] = {{1, 225}, {3, 226}, {4, 227}, {5, 228}};

constexpr int GroupHeaderHeight = 30;
constexpr int ListMargin = 2;
constexpr int TextMargin = 5;
// No column is made narrower than this to share the width.
constexpr int LeastColumnWidth = 60;

CALL_ITEM* callOf(quintptr itemData)
{
    return reinterpret_cast<CALL_ITEM*>(itemData);
}

} // namespace

CReportViewDlg::CReportViewDlg(const COMMON_CONFIG& config, const ReferenceLists& lists, QWidget* parent)
    : QWidget(parent), m_config(config), m_lists(lists), m_list(new CMyListCtrl(this))
{
    setObjectName(QStringLiteral("reportView"));
    m_list->setObjectName(QStringLiteral("reportList"));
    m_list->header()->setObjectName(QStringLiteral("reportHeader"));
    m_list->setFont(LanguageManager::packFont(15));

    // A row without a call, or an empty cell, draws nothing; text wider than the cell less its
    // margins ends in an ellipsis.
    m_list->setCellCallback([this](QPainter& painter, int column, const QRect& cell, quintptr itemData) {
        const CALL_ITEM* call = callOf(itemData);
        if (!call)
            return;
        const QString text = cellText(*call, column);
        if (text.isEmpty())
            return;
        const QRect area = cell.adjusted(TextMargin, 0, -2, 0);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
    });
    for (int column = 0; column < ColumnCount; ++column)
        m_list->insertColumn(column, uiString(kColumns[column].textId), kColumns[column].width);
    fitColumnsToHeaders();
    // The viewport narrows when a vertical scroll bar comes: the columns
    // share its width anew.
    m_list->viewport()->installEventFilter(this);
    // Only drags are meant to count here; widths set by this class are told apart by m_fitting.
    connect(m_list->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { columnResized(column, newWidth); });
    for (const GroupSpec& group : kGroups)
        m_list->insertGroup(group.state, uiString(group.textId));
    m_list->setGroupHeaderHeight(GroupHeaderHeight);
    m_list->setStateColours(&m_config);
    m_list->setGroupViewEnabled(true);
}

CReportViewDlg::~CReportViewDlg() = default;

void CReportViewDlg::AddRow(const CALL_ITEM& call)
{
    // A CallId already listed only updates its copy, so no call gets two rows.
    if (m_calls.count(call.CallId)) {
        UpdateRow(call);
        return;
    }
    // The copy sits behind a unique_ptr, so its address, stored as the row's item data, stays the
    // same when the map rehashes.
    auto copy = std::make_unique<CALL_ITEM>(call);
    CALL_ITEM* shown = copy.get();
    m_calls.emplace(call.CallId, std::move(copy));
    m_list->insertRow(m_list->rowCount(), QString(), reinterpret_cast<quintptr>(shown), shown->State);
    ReSort();
}

void CReportViewDlg::UpdateRow(const CALL_ITEM& call)
{
    const auto it = m_calls.find(call.CallId);
    if (it != m_calls.end())
        *it->second = call;
}

void CReportViewDlg::RemoveRow(quint64 callId)
{
    const auto it = m_calls.find(callId);
    if (it == m_calls.end())
        return;
    // The row goes before its copy, so the list never holds the address of a freed call.
    const int row = m_list->findRow(reinterpret_cast<quintptr>(it->second.get()));
    if (row >= 0)
        m_list->deleteRow(row);
    m_calls.erase(it);
}

void CReportViewDlg::SetNow(qint64 nowMs)
{
    // Whole seconds since startTick, rounded down; a start later than nowMs counts as 0. E.g.
    // nowMs 65500 and startTick 5000 give 60.
    for (auto& [id, call] : m_calls)
        call->ResponseTime = static_cast<quint32>(std::max<qint64>(0, nowMs - call->startTick) / 1000);
}

void CReportViewDlg::Refresh()
{
    const int rows = m_list->rowCount();
    for (int row = 0; row < rows; ++row) {
        const CALL_ITEM* call = callOf(m_list->itemData(row));
        // Only rows whose group differs are moved; the one repaint also shows the new elapsed
        // times when no group changed.
        if (call && m_list->rowGroup(row) != call->State)
            m_list->setRowGroup(row, call->State);
    }
    if (rows > 0)
        m_list->viewport()->update();
}

void CReportViewDlg::ReSort()
{
    if (m_config.SortOrder == 0) {
        m_list->sortRows([](quintptr a, quintptr b) { return callOf(a)->CallTime < callOf(b)->CallTime; });
    } else {
        m_list->sortRows([](quintptr a, quintptr b) { return callOf(b)->CallTime < callOf(a)->CallTime; });
    }
}

void CReportViewDlg::ReloadTexts()
{
    m_list->setFont(LanguageManager::packFont(15));
    for (int column = 0; column < ColumnCount; ++column)
        m_list->setColumnText(column, uiString(kColumns[column].textId));
    for (const GroupSpec& group : kGroups)
        m_list->setGroupText(group.state, uiString(group.textId));
    fitColumnsToHeaders();
    if (isVisible())
        fitColumnsToWidth();
}

void CReportViewDlg::fitColumnsToHeaders()
{
    // A column is as wide as it was made, or wider where its header text in
    // the current language needs it (with the header's 5-pixel insets).
    const QFontMetrics metrics(m_list->header()->font());
    // While m_fitting is set, columnResized ignores the sectionResized signals that setColumnWidth
    // raises, so these widths are not taken for drags.
    m_fitting = true;
    for (int column = 0; column < ColumnCount; ++column) {
        const auto at = static_cast<std::size_t>(column);
        // E.g. a header text 90 pixels wide needs 90 + 10 + 4 = 104 pixels, so a column starting
        // at 160 keeps 160.
        const int needed = metrics.horizontalAdvance(m_list->columnText(column)) + 2 * TextMargin + 4;
        // A column dragged by hand keeps its dragged width, even when the header in the new
        // language needs more.
        if (!m_widenedByHand[at])
            m_wanted[at] = std::max(kColumns[column].width, needed);
        m_list->setColumnWidth(column, m_wanted[at]);
    }
    m_fitting = false;
}

void CReportViewDlg::columnResized(int column, int newWidth)
{
    if (m_fitting || column < 0 || column >= ColumnCount)
        return;
    const auto at = static_cast<std::size_t>(column);
    m_wanted[at] = newWidth;
    m_widenedByHand[at] = true;
}

void CReportViewDlg::fitColumnsToWidth()
{
    const int available = m_list->viewport()->width();
    if (available <= 0)
        return;
    // The room is what the viewport leaves after the hand-set columns; when they take it all, the
    // rest share 0 and fall to their least widths.
    int room = available;
    for (int column = 0; column < ColumnCount; ++column) {
        if (m_widenedByHand[static_cast<std::size_t>(column)])
            room -= m_wanted[static_cast<std::size_t>(column)];
    }
    room = std::max(0, room);
    // A column wanted narrower than LeastColumnWidth keeps its wanted width as its least.
    const auto leastOf = [this](std::size_t at) { return std::min(m_wanted[at], LeastColumnWidth); };
    // The columns the operator left alone share the room in proportion to
    // their wanted widths; one whose share is below its least width keeps
    // that, and the others share what is left.
    std::array<bool, ColumnCount> atLeast{};
    std::array<int, ColumnCount> widths = m_wanted;
    // Each pass shares what the columns held at their least width leave among the rest; a column
    // newly falling below its least is held there and forces another pass. E.g. 700 pixels over
    // the starting widths (1330 in all) give 160·700/1330 = 84 to a 160 column and 131 to a 250
    // one, all above 60, so one pass ends it.
    for (bool changed = true; changed;) {
        changed = false;
        int left = room;
        qint64 shrinking = 0;
        for (std::size_t at = 0; at < widths.size(); ++at) {
            if (m_widenedByHand[at])
                continue;
            if (atLeast[at])
                left -= leastOf(at);
            else
                shrinking += m_wanted[at];
        }
        for (std::size_t at = 0; at < widths.size(); ++at) {
            if (m_widenedByHand[at] || atLeast[at])
                continue;
            // The product is taken in 64 bits, and a negative remainder counts as 0.
            const int share =
                shrinking > 0 ? static_cast<int>(m_wanted[at] * qint64{std::max(0, left)} / shrinking) : 0;
            if (share < leastOf(at)) {
                atLeast[at] = true;
                changed = true;
            }
            // A column never grows past its wanted width, so a wide viewport leaves space at the
            // right.
            widths[at] = std::min(m_wanted[at], share);
        }
    }
    m_fitting = true;
    for (std::size_t at = 0; at < widths.size(); ++at)
        m_list->setColumnWidth(static_cast<int>(at), atLeast[at] ? leastOf(at) : widths[at]);
    m_fitting = false;
}

void CReportViewDlg::ReloadColours()
{
    m_list->setStateColours(&m_config);
    m_list->viewport()->update();
}

int CReportViewDlg::columnWidth(int column) const
{
    return m_list->columnWidth(column);
}

int CReportViewDlg::rowCount() const
{
    return m_list->rowCount();
}

const CALL_ITEM* CReportViewDlg::rowCall(int row) const
{
    return callOf(m_list->itemData(row));
}

int CReportViewDlg::rowGroup(int row) const
{
    return m_list->rowGroup(row);
}

QString CReportViewDlg::cellText(int row, int column) const
{
    const CALL_ITEM* call = rowCall(row);
    return call ? cellText(*call, column) : QString();
}

QString CReportViewDlg::cellText(const CALL_ITEM& call, int column) const
{
    switch (column) {
    case CallDate:
        return DateText::date(call.CallDate, m_config.DateFormat);
    case CallTime:
        return DateText::duration(call.CallTime);
    case CallZone:
        return call.LayerName;
    case CallPosition:
        return call.CallerName;
    case ServiceType:
        return m_lists.serviceTypeText(call.SERType);
    case ServicePerson:
        return call.SERPersonnel;
    case AverageTime:
        return DateText::duration(call.ResponseTime);
    default:
        return {};
    }
}

void CReportViewDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The list fills the widget except for a 2-pixel margin on each side; a widget narrower than 4
    // pixels gives it width 0.
    m_list->setGeometry(ListMargin, 0, std::max(0, width() - 2 * ListMargin), height());
}

bool CReportViewDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport's size is watched rather than the widget's, because a vertical scroll bar
    // narrows only the viewport.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitColumnsToWidth();
    return QWidget::eventFilter(watched, event);
}

void CReportViewDlg::keyPressEvent(QKeyEvent* event)
{
    if (!swallowEnterOrEscape(event))
        QWidget::keyPressEvent(event);
}
