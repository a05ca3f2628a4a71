#pragma once

#include "CallStatistics.h"
#include "MyDialog.h"
#include "ReadConnection.h"
#include "StatisticChart.h"

#include <functional>

class BusyBar;
class CMyListCtrl;
class CStatisticChartView;
class Clock;
class DataContext;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QVBoxLayout;

// Calls served in time per staff member, per call position, per day for one
// member or position, per day of a month and per month of a year; each
// statistic is chosen from the "Statistic" popup on a right click of the
// list and can be exported to a workbook. Statistics are read, and
// exports written, on a second connection off the window thread, one at a
// time, under a bar that tells what is being done, for how long, and offers
// Cancel; meanwhile the popup starts nothing. A statistic whose reading
// fails or is cancelled leaves the previous one shown, with its caption.
//
// The staff statistics count each call for its person in charge; a call no
// one took (closed at the final warning) counts for the staff on duty of
// its button. The window and the export say so under the table.
//
// Beside the table a chart draws the statistic's rows, or the rows selected
// in the table; the workbook carries it as a picture beside its table.
class CStatisticsDlg : public CMyDialog
{
    Q_OBJECT

public:
    // `statisticMenu` is the main menu's "Statistic" popup; it may be null
    // (no context menu).
    CStatisticsDlg(DataContext& context, const Clock& clock, QMenu* statisticMenu, QWidget* parent = nullptr);
    ~CStatisticsDlg() override;

    // A command of the popup (32786 export, 32787-32797 statistics); the
    // selector windows ask first where the command has one. True when its
    // read (or, for 32786, the writing) started; readFinished() follows.
    bool runCommand(int command);

    // The statistics with their selectors answered.
    bool showStaff(int from, int to, const QString& person);
    bool showPositions(int from, int to, const QString& zone, const QString& position);
    bool showDaysOfMonth(int yyyymm);
    bool showMonthsOfYear(int year);
    bool exportStatistic();
    // Stops the read or export running; the window shows what it showed before.
    void cancelRead();
    bool busy() const;

    bool statisticShown() const { return m_shown; }
    // Greys "Export to Excel file" of the popup while no statistic is shown;
    // returns that item (null without one).
    QAction* prepareMenu();
    CMyListCtrl* list() const { return m_list; }
    CStatisticChartView* chart() const { return m_chart; }
    BusyBar* busyBar() const { return m_busy; }
    // The rule the staff statistic follows, shown under it; empty for others.
    QString ruleText() const;

signals:
    // A read or export has ended; `done` is false when it was cancelled or failed.
    void readFinished(bool done);

private:
    struct Column
    {
        int header;
        int width;
    };
    using Reader = std::function<QList<CallStatistics::Row>(Database&)>;
    using KeyCells = std::function<QStringList(const CallStatistics::Row&)>;
    // The charts a statistic offers and the finest period of its rows.
    struct Charts
    {
        QList<StatisticChart::Kind> kinds;
        StatisticChart::Period finest = StatisticChart::Period::Day;
    };
    static Charts perName();
    static Charts perPeriod(StatisticChart::Period finest);
    bool showStatistic(const QList<Column>& columns, const Reader& read, const KeyCells& keys,
                       const QString& title, const Charts& charts, bool staffRule = false);
    void showRows(const QList<Column>& columns, const QList<CallStatistics::Row>& rows, const KeyCells& keys,
                  const QString& title, const Charts& charts, bool staffRule);
    void followSelection();
    bool startRead(const QString& what, ReadConnection::Read read, std::function<void()> done);
    void updateControls();
    void showMenu(const QPoint& pos);
    void showMenuAt(const QPoint& globalPos);
    QString date(int yyyymmdd) const;
    QString rangeText(int from, int to) const;

    DataContext& m_data;
    const Clock& m_clock;
    QMenu* m_menu;
    ReadConnection m_reader;
    QVBoxLayout* m_layout;
    QSplitter* m_split;
    CMyListCtrl* m_list;
    CStatisticChartView* m_chart;
    int m_rowCount = 0;
    QPushButton* m_choose;
    QLabel* m_hint;
    QLabel* m_rule;
    BusyBar* m_busy;
    bool m_shown = false;
};
