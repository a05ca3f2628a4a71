/*
 * Hosts the statistics window, where a button or a right click on the list opens the Statistic
 * popup menu. runCommand turns the chosen action's data number into a statistic. Each statistic
 * goes through showStatistic and startRead, which hand a database read to m_reader and show the
 * busy bar. When the read is done, showRows replaces the list with a new one holding one row per
 * result plus a total row. exportStatistic uses the same path to write the shown list to a
 * workbook. While a read runs, menus, commands and export are refused, and m_shown records that a
 * statistic is on screen.
 */
#include "StatisticsDlg.h"

#include "BusyBar.h"
#include "Clock.h"
#include "DataContext.h"
#include "DateText.h"
#include "ExportTask.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "StatisticSelectors.h"
#include "Texts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// What a read does, for the busy bar.
constexpr int kReadingStatistic = 862;
constexpr int kWritingWorkbook = 863;
// How the staff statistic counts a call no one took.
constexpr int kStaffRule = 868;

// Collects the actions of a menu and of all its submenus, depth first, so prepareMenu can find the
// export item wherever it sits.
QList<QAction*> allActions(QMenu* menu)
{
    QList<QAction*> result;
    for (QAction* action : menu->actions()) {
        result << action;
        if (action->menu())
            result += allActions(action->menu());
    }
    return result;
}

} // namespace

CStatisticsDlg::CStatisticsDlg(DataContext& context, const Clock& clock, QMenu* statisticMenu,
                               QWidget* parent)
    : CMyDialog(parent), m_data(context), m_clock(clock), m_menu(statisticMenu), m_reader(context, this),
      m_layout(new QVBoxLayout(this)), m_list(new CMyListCtrl(this)), m_busy(new BusyBar(clock, this))
{
    setObjectName(QStringLiteral("statisticsWindow"));
    setWindowTitle(dialogString(133));
    setFrameStyle(true, true, true, true, true);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(10);
    // The statistics are chosen from the "Statistic" popup: by this button
    // or by a right click on the list.
    auto* bar = new QHBoxLayout();
    // The menu's title without its & accelerator marks labels the button; without a menu the
    // button has no text and stays disabled.
    m_choose = new QPushButton(m_menu ? m_menu->title().remove(QLatin1Char('&')) : QString(), this);
    m_choose->setObjectName(QStringLiteral("statisticButton"));
    m_choose->setEnabled(m_menu != nullptr);
    m_choose->setMinimumWidth(120);
    connect(m_choose, &QPushButton::clicked, this,
            [this] { showMenuAt(m_choose->mapToGlobal(QPoint(0, m_choose->height()))); });
    m_hint = new QLabel(dialogString(133, 1166), this);
    m_hint->setObjectName(QStringLiteral("hintLabel"));
    m_choose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(m_choose);
    bar->addWidget(m_hint);
    bar->addStretch(1);
    // The stretch of 1 before the busy bar's stretch of 3 pushes the bar right while giving it
    // most of the spare room.
    bar->addWidget(m_busy, 3);
    m_layout->addLayout(bar);
    m_layout->addWidget(m_list);
    m_rule = new QLabel(uiString(kStaffRule), this);
    m_rule->setObjectName(QStringLiteral("ruleLabel"));
    m_rule->setWordWrap(true);
    // showRows shows it only for the staff statistics.
    m_rule->hide();
    m_layout->addWidget(m_rule);
    m_list->setObjectName(QStringLiteral("statisticList"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CStatisticsDlg::showMenu);
    connect(m_busy, &BusyBar::cancelRequested, this, [this] { cancelRead(); });
    resize(900, 600);
}

CStatisticsDlg::~CStatisticsDlg()
{
    // The read's callbacks capture this window, so any read still running is cancelled here.
    m_reader.cancel();
}

bool CStatisticsDlg::busy() const
{
    return m_reader.busy();
}

void CStatisticsDlg::cancelRead()
{
    m_reader.cancel();
}

QString CStatisticsDlg::ruleText() const
{
    // exportStatistic writes this as the sheet's note, so the note is empty unless the staff rule
    // is shown.
    return m_rule->isHidden() ? QString() : m_rule->text();
}

QString CStatisticsDlg::date(int yyyymmdd) const
{
    return DateText::date(yyyymmdd, m_data.config.DateFormat);
}

QString CStatisticsDlg::rangeText(int from, int to) const
{
    // A single day prints one date; otherwise "from - to".
    return from == to ? date(from) : QStringLiteral("%1 - %2").arg(date(from), date(to));
}

QAction* CStatisticsDlg::prepareMenu()
{
    if (!m_menu)
        return nullptr;
    QAction* exportItem = nullptr;
    for (QAction* action : allActions(m_menu)) {
        // 32786 is the export action's data, the same number that runCommand sends to
        // exportStatistic.
        if (action->data().toInt() == 32786)
            exportItem = action;
    }
    if (exportItem)
        exportItem->setEnabled(m_shown);
    return exportItem;
}

void CStatisticsDlg::showMenu(const QPoint& pos)
{
    showMenuAt(m_list->mapToGlobal(pos));
}

void CStatisticsDlg::showMenuAt(const QPoint& globalPos)
{
    // No menu opens during a read, so a second read cannot be started from it.
    if (!m_menu || busy())
        return;
    QAction* exportItem = prepareMenu();
    QAction* chosen = m_menu->exec(globalPos);
    // Re-enabled after exec so the menu does not keep this window's disabled state.
    if (exportItem)
        exportItem->setEnabled(true);
    // Actions without data, such as submenu entries, run nothing.
    if (chosen && chosen->data().isValid())
        runCommand(chosen->data().toInt());
}

bool CStatisticsDlg::runCommand(int command)
{
    // false means nothing was started: the window is busy, a selector was cancelled, or the
    // command is unknown.
    if (busy())
        return false;
    const QDate today = m_clock.now().date();
    const int day = CallStatistics::dateNumber(today);
    const CallStatistics::Week week = CallStatistics::weekOf(today);
    // For day 20240315, day / 100 * 100 gives 20240300, so the range runs from 20240301 to
    // 20240331; day 31 is used for every month, shorter ones included.
    const int monthFirst = day / 100 * 100 + 1;
    const int monthLast = day / 100 * 100 + 31;
    const QString month = DateText::month(day, m_data.config.DateFormat);
    // The staff statistics pass staffRule true so the rule label under the list is shown.
    const auto staff = [&](int from, int to, int title, const QStringList& values) {
        const QList<Column> columns{{731, 150}, {732, 150}, {733, 120}, {734, 120}, {735, 150}};
        return showStatistic(
            columns, [=](Database& db) { return CallStatistics::staff(db, from, to); },
            [](const CallStatistics::Row& row) { return row.keys; }, fillMarks(uiString(title), values),
            true);
    };
    const auto positions = [&](int from, int to, int title, const QStringList& values) {
        const QList<Column> columns{{736, 150}, {737, 150}, {733, 120}, {734, 120}, {735, 150}};
        return showStatistic(
            columns, [=](Database& db) { return CallStatistics::positions(db, from, to, {}); },
            [](const CallStatistics::Row& row) { return row.keys; }, fillMarks(uiString(title), values));
    };

    switch (command) {
    case 32786:
        return exportStatistic();
    case 32787:
        return staff(day, day, 742, {date(day)});
    case 32788:
        return staff(week.first, week.last, 743, {date(week.first), date(week.last)});
    case 32789:
        return staff(monthFirst, monthLast, 744, {month});
    case 32795:
        return positions(day, day, 746, {date(day)});
    case 32791:
        return positions(week.first, week.last, 747, {date(week.first), date(week.last)});
    case 32792:
        return positions(monthFirst, monthLast, 748, {month});
    case 32796: {
        CDlgStatisticsSelStaff selector(m_data, today, this);
        // Cancelling a selector returns false without reading anything.
        if (selector.exec() != QDialog::Accepted)
            return false;
        return showStaff(selector.from(), selector.to(), selector.staff());
    }
    case 32797: {
        CDlgStatisticsSelCaller selector(m_data, today, this);
        if (selector.exec() != QDialog::Accepted)
            return false;
        return showPositions(selector.from(), selector.to(), selector.zone(), selector.position());
    }
    case 32793: {
        CDlgStatisticSelDate selector(CDlgStatisticSelDate::Year, m_data.config.DateFormat, today, this);
        if (selector.exec() != QDialog::Accepted)
            return false;
        return showMonthsOfYear(selector.value());
    }
    case 32794: {
        CDlgStatisticSelDate selector(CDlgStatisticSelDate::Month, m_data.config.DateFormat, today, this);
        if (selector.exec() != QDialog::Accepted)
            return false;
        return showDaysOfMonth(selector.value());
    }
    default:
        return false;
    }
}

bool CStatisticsDlg::showStaff(int from, int to, const QString& person)
{
    // An empty person (the all entry) lists rows by their own keys; a name lists rows keyed by
    // date for that person.
    if (person.isEmpty()) {
        const QList<Column> columns{{731, 150}, {732, 150}, {733, 120}, {734, 120}, {735, 150}};
        return showStatistic(
            columns, [=](Database& db) { return CallStatistics::staff(db, from, to); },
            [](const CallStatistics::Row& row) { return row.keys; },
            fillMarks(uiString(745), {rangeText(from, to)}), true);
    }
    const QList<Column> columns{{741, 150}, {733, 120}, {734, 120}, {735, 150}};
    return showStatistic(
        columns, [=](Database& db) { return CallStatistics::staffDays(db, from, to, person); },
        [this](const CallStatistics::Row& row) { return QStringList{date(row.keys.value(0).toInt())}; },
        fillMarks(uiString(745), {person + QLatin1Char(' ') + rangeText(from, to)}), true);
}

bool CStatisticsDlg::showPositions(int from, int to, const QString& zone, const QString& position)
{
    // An empty position still passes the chosen zone, so the read may be narrowed to one zone.
    if (position.isEmpty()) {
        const QList<Column> columns{{736, 150}, {737, 150}, {733, 120}, {734, 120}, {735, 150}};
        return showStatistic(
            columns, [=](Database& db) { return CallStatistics::positions(db, from, to, zone); },
            [](const CallStatistics::Row& row) { return row.keys; },
            fillMarks(uiString(749), {rangeText(from, to)}));
    }
    const QList<Column> columns{{741, 150}, {733, 120}, {734, 120}, {735, 150}};
    return showStatistic(
        columns, [=](Database& db) { return CallStatistics::positionDays(db, from, to, zone, position); },
        [this](const CallStatistics::Row& row) { return QStringList{date(row.keys.value(0).toInt())}; },
        fillMarks(uiString(749), {position + QLatin1Char(' ') + rangeText(from, to)}));
}

bool CStatisticsDlg::showDaysOfMonth(int yyyymm)
{
    const QList<Column> columns{{740, 150}, {733, 150}, {734, 150}, {735, 150}};
    // yyyymm * 100 + 1 is the first day of the month, e.g. 202403 gives 20240301, which
    // DateText::month then formats.
    const QString title = QStringLiteral("%1 (%2)").arg(
        uiString(751), DateText::month(yyyymm * 100 + 1, m_data.config.DateFormat));
    return showStatistic(
        columns, [=](Database& db) { return CallStatistics::daysOfMonth(db, yyyymm); },
        [](const CallStatistics::Row& row) { return row.keys; }, title);
}

bool CStatisticsDlg::showMonthsOfYear(int year)
{
    const QList<Column> columns{{739, 150}, {733, 150}, {734, 150}, {735, 150}};
    return showStatistic(
        columns, [=](Database& db) { return CallStatistics::monthsOfYear(db, year); },
        [](const CallStatistics::Row& row) { return row.keys; },
        QStringLiteral("%1 (%2)").arg(uiString(750)).arg(year));
}

bool CStatisticsDlg::showStatistic(const QList<Column>& columns, const Reader& read, const KeyCells& keys,
                                   const QString& title, bool staffRule)
{
    // The read fills this shared list and the done callback, run later, reads it, so both lambdas
    // hold the shared_ptr.
    auto rows = std::make_shared<QList<CallStatistics::Row>>();
    return startRead(
        uiString(kReadingStatistic), [read, rows](Database& db) { *rows = read(db); },
        [this, columns, rows, keys, title, staffRule] { showRows(columns, *rows, keys, title, staffRule); });
}

bool CStatisticsDlg::startRead(const QString& what, ReadConnection::Read read, std::function<void()> done)
{
    // When start returns false, the busy bar and controls are left as they are.
    const bool started =
        m_reader.start(std::move(read), [this, done = std::move(done)](ReadConnection::Outcome outcome,
                                                                       const QString& error) {
            // The bar stops and the controls update before the outcome is handled, so a message
            // box or new list appears on an idle window.
            m_busy->stop();
            updateControls();
            // A statistic that failed leaves the one shown before, with its caption.
            if (outcome == ReadConnection::Failed)
                ShowMessageText(operatorError(1151, error), uiString(104), CMsgDlg::MB_OK, this);
            else if (outcome == ReadConnection::Done)
                done();
            // true only for Done; a failure or a cancel reports false.
            emit readFinished(outcome == ReadConnection::Done);
        });
    if (!started)
        return false;
    m_busy->start(what);
    updateControls();
    return true;
}

void CStatisticsDlg::updateControls()
{
    m_choose->setEnabled(m_menu != nullptr && !busy());
    // The hint gives its room to the busy bar, and goes once a statistic shows.
    m_hint->setVisible(!m_shown && !busy());
}

void CStatisticsDlg::showRows(const QList<Column>& columns, const QList<CallStatistics::Row>& rows,
                              const KeyCells& keys, const QString& title, bool staffRule)
{
    // A new list in the place of the old one, sized before it is filled.
    auto* list = new CMyListCtrl(this);
    list->setObjectName(QStringLiteral("statisticList"));
    // The same geometry avoids a resize jump before the layout takes the new list.
    list->setGeometry(m_list->geometry());
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &CStatisticsDlg::showMenu);
    for (const Column& column : columns)
        list->insertColumn(list->columnCount(), uiString(column.header), column.width);
    const auto addRow = [list](const QStringList& cells) {
        // The first cell goes in through insertRow and the rest through setText.
        const int row = list->insertRow(list->rowCount(), cells.value(0));
        for (int column = 1; column < cells.size(); ++column)
            list->setText(row, column, cells[column]);
    };
    qint64 calls = 0;
    qint64 overtimes = 0;
    for (const CallStatistics::Row& row : rows) {
        // The key cells come first, then calls, overtimes and the pass percentage, matching the
        // last three columns.
        addRow(keys(row) + QStringList{QString::number(row.calls), QString::number(row.overtimes),
                                       CallStatistics::percentOfPass(row.calls, row.overtimes)});
        // The sums for the total row are kept in qint64.
        calls += row.calls;
        overtimes += row.overtimes;
    }
    QStringList total{uiString(752)};
    // Pads with empty cells so the three numbers land in the last three columns: with five
    // columns, the label is followed by one empty cell.
    while (total.size() < columns.size() - 3)
        total << QString();
    total << QString::number(calls) << QString::number(overtimes)
          << CallStatistics::totalPercentOfPass(calls, overtimes);
    addRow(total);

    // The new list takes the old one's place in the layout before the old one is deleted.
    m_layout->replaceWidget(m_list, list);
    delete m_list;
    m_list = list;
    // A child added to a window that is already visible stays hidden until it is shown.
    if (isVisible())
        m_list->show();
    setWindowTitle(title);
    m_hint->hide();
    m_rule->setVisible(staffRule);
    update();
    // From now on, m_shown keeps export enabled and the hint hidden.
    m_shown = true;
}

bool CStatisticsDlg::exportStatistic()
{
    // Export needs a shown statistic and no read in progress.
    if (!m_shown || busy())
        return false;
    // The sheet is copied from the list as shown, with its total row and the window title, before
    // the file is chosen.
    Workbook::StatisticsSheet sheet;
    sheet.title = windowTitle();
    sheet.note = ruleText();
    for (int column = 0; column < m_list->columnCount(); ++column) {
        sheet.headers << m_list->columnText(column);
        sheet.widths << m_list->columnWidth(column);
    }
    for (int row = 0; row < m_list->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < m_list->columnCount(); ++column)
            cells << m_list->text(row, column);
        sheet.rows << cells;
    }
    const QString path = ExportTask::chooseTarget(this, m_data, QStringLiteral("Statistic"));
    // Nothing is written when no path comes back.
    if (path.isEmpty())
        return false;
    auto result = std::make_shared<Workbook::Result>();
    // The workbook is written through the same reader as a read, so the busy bar and busy checks
    // also cover it; the Database argument is not used.
    return startRead(
        uiString(kWritingWorkbook),
        [path, sheet, result](Database&) { *result = Workbook::writeStatistics(path, sheet); },
        [this, path, result] { ExportTask::conclude(this, m_data, *result, path); });
}
