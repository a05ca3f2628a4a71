#pragma once

#include "CallItem.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <unordered_map>

class CMyListCtrl;
class ReferenceLists;
struct COMMON_CONFIG;

// The report view: every open call as one row of a list grouped by call
// state ("No answer", "1st Warning", "2nd Warning", "Final Warning"), sorted
// by call time in the configured order. The view keeps its own copy of each
// call it lists, told by its owner what changed (the call board's signals),
// and draws the cells from the copies at each paint.
class CReportViewDlg : public QWidget
{
    Q_OBJECT

public:
    enum Column
    {
        CallDate,
        CallTime,
        CallZone,
        CallPosition,
        ServiceType,
        ServicePerson,
        AverageTime,
        ColumnCount
    };

    CReportViewDlg(const COMMON_CONFIG& config, const ReferenceLists& lists, QWidget* parent = nullptr);
    ~CReportViewDlg() override;

    // A row for a new call (by its CallId), in the group of its State; then
    // the rows are sorted again. A call already listed is updated instead.
    void AddRow(const CALL_ITEM& call);
    // The listed call's new state and fields; nothing when it is not listed.
    void UpdateRow(const CALL_ITEM& call);
    // Deletes the call's row; nothing when it has none.
    void RemoveRow(quint64 callId);
    // The elapsed times count to `nowMs` on the board's clock.
    void SetNow(qint64 nowMs);
    // Moves the rows whose call changed state into the call's group, and
    // repaints the rows (their elapsed times).
    void Refresh();
    // Sorts by CallTime: ascending for SortOrder 0, descending otherwise.
    void ReSort();
    // Column headers and group titles in the current language.
    void ReloadTexts();
    // The settings changed: the group headers take the state colours anew.
    void ReloadColours();
    int columnWidth(int column) const;
    // The width a column has when the view is wide enough: its own, its
    // header text's, or what the operator dragged it to.
    int wantedWidth(int column) const { return m_wanted[static_cast<std::size_t>(column)]; }

    CMyListCtrl* list() const { return m_list; }
    int rowCount() const;
    const CALL_ITEM* rowCall(int row) const;
    int rowGroup(int row) const;
    // The text a cell shows.
    QString cellText(int row, int column) const;
    QString cellText(const CALL_ITEM& call, int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumnsToHeaders();
    // Shares the list's width among the columns: each has its wanted width
    // when they all fit, otherwise the columns the operator did not widen
    // give up width in proportion, down to a least width, so that every
    // column shows. A column widened by hand keeps its width; a scroll bar
    // then shows what does not fit.
    void fitColumnsToWidth();
    void columnResized(int column, int newWidth);

    const COMMON_CONFIG& m_config;
    const ReferenceLists& m_lists;
    CMyListCtrl* m_list;
    std::array<int, ColumnCount> m_wanted{};
    std::array<bool, ColumnCount> m_widenedByHand{};
    bool m_fitting = false; // the widths being set here, not by a drag
    // The copies the rows show, by CallId.
    std::unordered_map<quint64, std::unique_ptr<CALL_ITEM>> m_calls;
};
