/*
 * Drives CStatisticsDlg over the CallTable history, with a TestClock that sets today to Wednesday
 * 2026-03-18. Each show call or command starts a read, and settled() must then report a statistic
 * shown, or none when a read fails or is cancelled. The tests then inspect the title, the list
 * control and the chart view beside it. Modal dialogs are answered ahead through single-shot
 * timers, CMsgDlg::setNextAnswer and Choosers::setNextFileName, and ExportTask::setOpener records
 * the exported file. Workbooks are read back through python3 with openpyxl, and saved charts
 * through QImage and QXmlStreamReader.
 */
#include "BusyBar.h"
#include "CallTable.h"
#include "Choosers.h"
#include "ExportTask.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "Screenshots.h"
#include "StatisticChartView.h"
#include "StatisticSelectors.h"
#include "StatisticsDlg.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Reads every cell of the list control row by row, the Total row included, so whole tables compare
// at once.
QList<QStringList> shown(const CMyListCtrl* list)
{
    QList<QStringList> rows;
    for (int row = 0; row < list->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column)
            cells << list->text(row, column);
        rows << cells;
    }
    return rows;
}

// The column titles of the list control, left to right.
QStringList headers(const CMyListCtrl* list)
{
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->columnText(column);
    return texts;
}

// The texts of a combo box's items in order, disabled items included.
QStringList items(const QComboBox* box)
{
    QStringList texts;
    for (int item = 0; item < box->count(); ++item)
        texts << box->itemText(item);
    return texts;
}

// The bars of a chart as "category value", the values of its stacked sets
// added up, two decimals, left to right or top to bottom.
QStringList bars(QChart* chart)
{
    // When a chart holds several series, the last bar series found is the one read.
    QAbstractBarSeries* series = nullptr;
    for (QAbstractSeries* each : chart->series()) {
        if (auto* barSeries = qobject_cast<QAbstractBarSeries*>(each))
            series = barSeries;
    }
    // A chart without bars, or with a bar series but no sets, reads as an empty list.
    if (!series || series->barSets().isEmpty())
        return {};
    QBarCategoryAxis* categories = nullptr;
    for (QAbstractAxis* axis : series->attachedAxes()) {
        if (auto* categoryAxis = qobject_cast<QBarCategoryAxis*>(axis))
            categories = categoryAxis;
    }
    if (!categories) {
        // Too many bars to label each: their values alone.
        QStringList values;
        // The first set's count gives the number of bars, and each bar adds up its value across
        // every stacked set.
        for (int bar = 0; bar < series->barSets().value(0)->count(); ++bar) {
            double value = 0;
            for (const QBarSet* set : series->barSets())
                value += set->at(bar);
            values << QString::number(value, 'f', 2);
        }
        return values;
    }
    QStringList result;
    for (int bar = 0; bar < categories->count(); ++bar) {
        double value = 0;
        for (const QBarSet* set : series->barSets())
            value += set->at(bar);
        // Each bar prints as its category and summed value with two decimals, such as "2026/03
        // 4.00".
        result << QStringLiteral("%1 %2").arg(categories->at(bar)).arg(value, 0, 'f', 2);
    }
    // Horizontal bars as they are seen, from the top down.
    if (series->type() == QAbstractSeries::SeriesTypeHorizontalStackedBar)
        std::reverse(result.begin(), result.end());
    return result;
}

// The pictures of a workbook's first sheet, read back by openpyxl: anchor
// cell (0-based) and size in pixels.
QJsonArray pictures(const QString& path)
{
    // Runs /usr/bin/python3, which reads the sheet's images through openpyxl's _images and
    // anchor._from attributes and prints them as one JSON list.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(json.dumps([{'col': i.anchor._from.col, 'row': i.anchor._from.row, "
                                 "'width': i.width, 'height': i.height} for i in ws._images]))"),
                  path});
    // A timeout or a failing script only logs its error output; the empty output then parses to an
    // empty array, so callers find no pictures.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qWarning("%s", python.readAllStandardError().constData());
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

class TestStatisticsWindow : public QObject
{
    Q_OBJECT

private slots:
    void commandsShowTheirStatisticUnderItsTitle_data();
    void commandsShowTheirStatisticUnderItsTitle();
    void selectorsChooseTheStatistic();
    void invertedRangeKeepsTheSelectorOpen();
    void failedReadKeepsThePreviousStatistic();
    void exportWritesTheShownStatistic();
    void exportIsGreyedUntilAStatisticIsShown();
    void staffStatisticsSayWhichRuleTheyFollow_data();
    void staffStatisticsSayWhichRuleTheyFollow();
    void readingShowsItsWorkAndCancelKeepsThePreviousStatistic();
    void chartBesideTheTableFollowsTheSelection();
    void periodChartOffersThePeriodsOfItsRows();
    void savedChartReadsBack_data();
    void savedChartReadsBack();
    void workbookCarriesTheChartBesideTheTable();
    void chartsFitTheScreen_data();
    void chartsFitTheScreen();

private:
    // Wednesday 2026-03-18: its week runs 2026-03-15 to 2026-03-21.
    TestClock m_clock{QDateTime(QDate(2026, 3, 18), QTime(9, 0))};
};

// Each case pairs a command number with the title, headers and rows it must show, with today being
// 2026-03-18 by the test clock.
void TestStatisticsWindow::commandsShowTheirStatisticUnderItsTitle_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<QStringList>>("rows");

    const QStringList staff{"Staff No.", "Staff Name", "Call Time", "Overtime", "Percent of pass"};
    const QStringList positions{"Call Zone", "Call Position", "Call Time", "Overtime", "Percent of pass"};
    // 2026-03-18 has no calls, so only the Total row shows, with "100 %".
    QTest::newRow("staff today, no calls")
        << 32787 << QStringLiteral("Daily Staff Service Passing Percentage Chart (2026/03/18)") << staff
        << QList<QStringList>{{"Total", "", "0", "0", "100 %"}};
    // The week of 03-15 to 03-21 holds only Ann's call of 03-15.
    QTest::newRow("staff this week")
        << 32788 << QStringLiteral("Weekly Staff Service Passing Percentage Chart (2026/03/15 - 2026/03/21)")
        << staff
        << QList<QStringList>{{"A01", "Ann", "1", "0", "100.00 %"}, {"Total", "", "1", "0", "100.00 %"}};
    // March holds four calls, one each for the row with empty keys, Ines, Zed and Ann, with 1
    // overtime in all, so 3 / 4 = 75.00 %.
    QTest::newRow("staff this month")
        << 32789 << QStringLiteral("Monthly Staff Service Passing Percentage Chart (2026/03)") << staff
        << QList<QStringList>{{"", "", "1", "0", "100.00 %"},
                              {"", "Ines", "1", "1", "0.00 %"},
                              {"", "Zed", "1", "0", "100.00 %"},
                              {"A01", "Ann", "1", "0", "100.00 %"},
                              {"Total", "", "4", "1", "75.00 %"}};
    // Hall Table 1 and Terrace Table 1 stay apart: same position name, different zone.
    QTest::newRow("positions this month")
        << 32792
        << QStringLiteral("Month each dining-hall service percent of pass statistical table (2026/03)")
        << positions
        << QList<QStringList>{{"Hall", "Table 1", "1", "1", "0.00 %"},
                              {"Hall", "Table 2", "2", "0", "100.00 %"},
                              {"Terrace", "Table 1", "1", "0", "100.00 %"},
                              {"Total", "", "4", "1", "75.00 %"}};
}

void TestStatisticsWindow::commandsShowTheirStatisticUnderItsTitle()
{
    QFETCH(int, command);
    QFETCH(QString, title);
    QFETCH(QStringList, headers);
    QFETCH(QList<QStringList>, rows);
    CallTable site;
    // nullptr leaves the window without a popup menu; the tests that need one pass it here.
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    // Before any command, the window shows no statistic and the list has no columns.
    QVERIFY(!window.statisticShown());
    QCOMPARE(window.list()->columnCount(), 0);
    // runCommand returns true when it starts a statistic, and settled() must then report it shown.
    QVERIFY(window.runCommand(command) && settled(window));
    QVERIFY(window.statisticShown());
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(::headers(window.list()), headers);
    QCOMPARE(shown(window.list()), rows);
}

void TestStatisticsWindow::selectorsChooseTheStatistic()
{
    CallTable site;
    // DateFormat 1 makes the window write dates as month/day/year, as the titles and rows below
    // show.
    site.data().config.DateFormat = 1;
    CStatisticsDlg window(site.data(), m_clock, nullptr);

    // One person's statistic lists her days, so the first column is the date.
    QVERIFY(window.showStaff(20260201, 20260430, QStringLiteral("Ann")) && settled(window));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Staff Service Passing Percentage Chart (Ann 02/01/2026 - 04/30/2026)"));
    QCOMPARE(::headers(window.list()), (QStringList{"Date", "Call Time", "Overtime", "Percent of pass"}));
    QCOMPARE(shown(window.list()).first(), (QStringList{"02/14/2026", "1", "0", "100.00 %"}));

    // The same first and last date give a one-day title; the three rows are Hall Table 1 and Table
    // 2 on 03-02, then the Total row.
    QVERIFY(window.showPositions(20260302, 20260302, QStringLiteral("Hall"), QString()) && settled(window));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Each dining-hall service percent of pass statistical table (03/02/2026)"));
    QCOMPARE(shown(window.list()).size(), 3);

    QVERIFY(window.showDaysOfMonth(202603) && settled(window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Monthly Statistic  (03/2026)"));
    QCOMPARE(::headers(window.list()).first(), QStringLiteral("Day"));

    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Yearly Statistic (2026)"));
    QCOMPARE(shown(window.list()).last(), (QStringList{"Total", "8", "3", "62.50 %"}));

    // The selector's answer reaches the statistic.
    QTimer::singleShot(0, this, [] {
        auto* selector = qobject_cast<CDlgStatisticsSelRange*>(QApplication::activeModalWidget());
        QVERIFY(selector);
        selector->zoneChoice()->setCurrentIndex(selector->zoneChoice()->findText(QStringLiteral("Terrace")));
        selector->positionChoice()->setCurrentIndex(
            selector->positionChoice()->findText(QStringLiteral("Table 1")));
        selector->fromPicker()->setDate(QDate(2026, 2, 1));
        selector->toPicker()->setDate(QDate(2026, 4, 30));
        selector->accept();
    });
    // The chosen Terrace, Table 1 and range give that position's two days plus the Total row.
    QVERIFY(window.runCommand(32797) && settled(window));
    QCOMPARE(shown(window.list()), (QList<QStringList>{{"03/15/2026", "1", "0", "100.00 %"},
                                                       {"04/30/2026", "1", "1", "0.00 %"},
                                                       {"Total", "2", "1", "50.00 %"}}));
}

void TestStatisticsWindow::invertedRangeKeepsTheSelectorOpen()
{
    CallTable site;
    // The selector is given 2026-03-18 as today, and a from date of 03-19 lies past it.
    CDlgStatisticsSelStaff selector(site.data(), QDate(2026, 3, 18));
    selector.fromPicker()->setDate(QDate(2026, 3, 19));
    // The message box is answered ahead, so accept() does not wait for a user.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    selector.show();
    selector.accept();
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Invalid date range!"));
    // A bad range does not close the selector: it stays visible with result 0, QDialog::Rejected.
    QVERIFY(selector.isVisible());
    QCOMPARE(selector.result(), 0);
}

void TestStatisticsWindow::failedReadKeepsThePreviousStatistic()
{
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    const QString title = window.windowTitle();
    const QList<QStringList> rows = shown(window.list());

    // The table goes while the window is open; the read connection sees it.
    execSql(site.db(), QStringLiteral("DROP TABLE TB_Users"));
    // The error message is answered before it shows, so the failed read does not block the test.
    answerShownMessage(CMsgDlg::IDOK);
    // showStaff returns true because the read starts; only settled() tells that it failed.
    QVERIFY(window.showStaff(20260201, 20260430, QString()));
    QVERIFY(!settled(window));
    // The message names the missing table, while the title and rows stay those of the yearly
    // statistic.
    QVERIFY(CMsgDlg::lastText().contains(QLatin1String("TB_Users")));
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(shown(window.list()), rows);
}

void TestStatisticsWindow::exportWritesTheShownStatistic()
{
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    const QString path = QDir(site.folder()).filePath(QStringLiteral("year.xlsx"));
    QString opened;
    // setOpener replaces opening the written file with recording its path; resetting it with {}
    // afterwards keeps later tests from inheriting the hook.
    ExportTask::setOpener([&opened](const QString& file) { opened = file; });
    // The save dialog takes this path as the user's choice.
    Choosers::setNextFileName(path);
    // 32786 is the command that the export item carries in the next test.
    QVERIFY(window.runCommand(32786) && settled(window));
    ExportTask::setOpener({});
    QCOMPARE(opened, path);
    // Only a nonzero size is checked here; later tests read the workbooks back.
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestStatisticsWindow::exportIsGreyedUntilAStatisticIsShown()
{
    CallTable site;
    // A popup with one staff command and the export item; each action's data is the command number
    // it runs.
    QMenu popup(QStringLiteral("&Statistic"));
    QMenu* staff = popup.addMenu(QStringLiteral("Staff Statistic"));
    staff->addAction(QStringLiteral("Daily"))->setData(32787);
    QAction* exportItem = popup.addAction(QStringLiteral("Export to Excel file"));
    exportItem->setData(32786);
    // Given the popup, the window offers it through the Statistic button and shows a hint until a
    // statistic appears.
    CStatisticsDlg window(site.data(), m_clock, &popup);
    window.show();
    // The popup is within reach without knowing of the right click.
    auto* button = window.findChild<QPushButton*>(QStringLiteral("statisticButton"));
    QVERIFY(button && button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Statistic"));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("hintLabel"))->isVisible());
    // prepareMenu readies the popup and returns its export item, which stays disabled while no
    // statistic is shown.
    QCOMPARE(window.prepareMenu(), exportItem);
    QVERIFY(!exportItem->isEnabled());
    // Without a statistic the command does nothing.
    QVERIFY(!window.runCommand(32786));
    QVERIFY(window.runCommand(32787) && settled(window));
    // Once a statistic shows, the hint hides, and readying the menu again enables export.
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("hintLabel"))->isVisible());
    window.prepareMenu();
    QVERIFY(exportItem->isEnabled());
}

void TestStatisticsWindow::staffStatisticsSayWhichRuleTheyFollow_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("staff");
    QTest::newRow("the staff of a month say it") << 32789 << true;
    QTest::newRow("the staff of a day say it") << 32787 << true;
    QTest::newRow("the positions of a month do not") << 32792 << false;
}

void TestStatisticsWindow::staffStatisticsSayWhichRuleTheyFollow()
{
    QFETCH(int, command);
    QFETCH(bool, staff);
    // The rule text, shown under staff statistics and written below their exported table.
    const QString rule =
        QStringLiteral("Each call counts for its person in charge; a call no one took counts "
                       "for the staff on duty of its call button.");
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    // The window must be shown for isVisible() on the rule label to mean anything.
    window.show();
    QVERIFY(window.runCommand(command) && settled(window));
    auto* label = window.findChild<QLabel*>(QStringLiteral("ruleLabel"));
    QVERIFY(label);
    QCOMPARE(label->isVisible(), staff);
    QCOMPARE(window.ruleText(), staff ? rule : QString());

    // The export says it below the table.
    const QString path = QDir(site.folder()).filePath(QStringLiteral("staff.xlsx"));
    // The opener does nothing, so no program opens the workbook.
    ExportTask::setOpener([](const QString&) {});
    Choosers::setNextFileName(path);
    QVERIFY(window.runCommand(32786) && settled(window));
    ExportTask::setOpener({});
    QProcess python;
    // Prints the first cell of the sheet's last row.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(ws.cell(ws.max_row, 1).value)"),
                  path});
    // Only the end of the process is checked; a failed script leaves the output empty, and the
    // comparison below fails.
    QVERIFY(python.waitForFinished(60000));
    const QString last = QString::fromUtf8(python.readAllStandardOutput().trimmed());
    // Staff exports end with the rule line, and other exports with the Total row.
    QCOMPARE(last, staff ? rule : QStringLiteral("Total"));
}

void TestStatisticsWindow::readingShowsItsWorkAndCancelKeepsThePreviousStatistic()
{
    CallTable site;
    QMenu popup(QStringLiteral("&Statistic"));
    // The popup gives the window its Statistic button, so the test can see it greyed while
    // reading.
    popup.addAction(QStringLiteral("Daily"))->setData(32787);
    CStatisticsDlg window(site.data(), m_clock, &popup);
    window.show();
    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    const QString title = window.windowTitle();
    const QList<QStringList> rows = shown(window.list());
    auto* button = window.findChild<QPushButton*>(QStringLiteral("statisticButton"));

    QVERIFY(window.showStaff(20260201, 20260430, QString()));
    // The window thread is free while the statistic is read: it shows what
    // is read and for how long, and starts nothing else meanwhile.
    QVERIFY(window.busyBar()->isVisible());
    // Elapsed time comes from the test clock, so advancing it by 16'400 ms shows 16 s, with the
    // fraction dropped.
    QCOMPARE(window.busyBar()->text(), QStringLiteral("Reading the statistic (0 s)"));
    m_clock.advance(16'400);
    QCOMPARE(window.busyBar()->text(), QStringLiteral("Reading the statistic (16 s)"));
    // While reading, the Statistic button is greyed, and both another command and export return
    // false.
    QVERIFY(!button->isEnabled());
    QVERIFY(!window.runCommand(32787));
    QVERIFY(!window.exportStatistic());

    // Cancel hides the bar, enables the button again and leaves the yearly statistic shown;
    // settled() reports no new statistic.
    window.busyBar()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QVERIFY(!settled(window));
    QVERIFY(!window.busyBar()->isVisible());
    QVERIFY(button->isEnabled());
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(shown(window.list()), rows);
    // And the window goes on working.
    QVERIFY(window.runCommand(32787) && settled(window));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Daily Staff Service Passing Percentage Chart (2026/03/18)"));
}

void TestStatisticsWindow::chartBesideTheTableFollowsTheSelection()
{
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    window.show();
    QVERIFY(window.showPositions(20260201, 20260430, {}, {}) && settled(window));
    CStatisticChartView* view = window.chart();
    // Both rectangles are in the window's coordinates; the chart must start right of the list and
    // level with its top.
    const QRect list(window.list()->mapTo(&window, QPoint(0, 0)), window.list()->size());
    const QRect chart(view->mapTo(&window, QPoint(0, 0)), view->size());
    QVERIFY2(chart.left() > list.right() && chart.top() == list.top(),
             qPrintable(QStringLiteral("the chart is not beside the table")));
    // For positions, the kind box offers these three charts and no period chart.
    QCOMPARE(items(view->findChild<QComboBox*>(QStringLiteral("chartKindBox"))),
             (QStringList{"Response time, fastest first", "How quickly calls were answered",
                          "Calls by hour and day of the week"}));

    // Mean response in minutes, fastest first.
    const QStringList every{"Hall Table 2 0.42", "Hall Table 1 2.17", "Terrace O'Neil's 5.00",
                            "Terrace Table 1 5.38"};
    // Hall Table 2's 50 s over 2 calls is 25 s, or 0.42 minutes; Hall Table 1's 390 s over 3 calls
    // is 130 s, or 2.17 minutes.
    QCOMPARE(bars(view->chart()), every);
    QCOMPARE(view->chart()->title(), QStringLiteral("Response time, fastest first"));

    // Selecting row 1 alone, Hall Table 2, narrows the chart to it and names it in the title;
    // adding row 3 gives two bars and a generic title.
    window.list()->selectOnly(1);
    QCOMPARE(bars(view->chart()), QStringList{"Hall Table 2 0.42"});
    QCOMPARE(view->chart()->title(), QStringLiteral("Response time, fastest first (Hall Table 2)"));
    window.list()->setRowSelected(3, true);
    QCOMPARE(bars(view->chart()), (QStringList{"Hall Table 2 0.42", "Terrace Table 1 5.38"}));
    QCOMPARE(view->chart()->title(), QStringLiteral("Response time, fastest first (Selected rows)"));
    // The total row stands for every row.
    window.list()->setRowSelected(4, true);
    QCOMPARE(bars(view->chart()), every);

    // Another chart of the same selection; a new statistic starts unselected.
    window.list()->selectOnly(0);
    // Row 0 is Hall Table 1, whose classes [1 1 0 0 0 1] become these bars.
    view->setKind(StatisticChart::Kind::Distribution);
    QCOMPARE(bars(view->chart()), (QStringList{"1 min 1.00", "2 min 1.00", "3 min 0.00", "5 min 0.00",
                                               "10 min 0.00", "Later 1.00"}));
    view->setKind(StatisticChart::Kind::WeekHours);
    // Hall Table 1 has at most one call in any hour. Once the selection is cleared every row
    // counts, and Monday 12:00 holds 2, one from each Hall table.
    QCOMPARE(view->chart()->axes(Qt::Horizontal).value(0)->titleText(),
             QStringLiteral("Hour of the day (calls in the darkest hour: 1)"));
    window.list()->clearSelection();
    QCOMPARE(view->chart()->axes(Qt::Horizontal).value(0)->titleText(),
             QStringLiteral("Hour of the day (calls in the darkest hour: 2)"));
    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    // A new statistic goes back to the period chart, whatever kind was chosen before.
    QCOMPARE(view->kind(), StatisticChart::Kind::Periods);
    // The months' bars carry their call counts of 2, 4 and 2.
    QCOMPARE(bars(view->chart()), (QStringList{"2026/02 2.00", "2026/03 4.00", "2026/04 2.00"}));
}

void TestStatisticsWindow::periodChartOffersThePeriodsOfItsRows()
{
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    QVERIFY(window.showStaff(20260201, 20260430, QStringLiteral("Ann")) && settled(window));
    auto* periods = window.chart()->findChild<QComboBox*>(QStringLiteral("chartPeriodBox"));
    // The period box lists all four periods; which of them are enabled depends on the rows.
    QCOMPARE(items(periods), (QStringList{"Per day", "Per week", "Per month", "Per year"}));
    // Ann's days from 14 February to 30 April are 76 days: too many bars,
    // so they show as the 12 weeks from 8 February.
    QCOMPARE(window.chart()->period(), StatisticChart::Period::Week);
    // The 12 weeks run from Sunday 02-08 to the week of 04-26, and the first holds Saturday
    // 02-14's one call.
    QCOMPARE(bars(window.chart()->chart()).size(), 12);
    QCOMPARE(bars(window.chart()->chart()).first(), QStringLiteral("Week of 2026/02/08 1.00"));
    // A bar a day when asked, every seventh one labelled.
    window.chart()->setPeriod(StatisticChart::Period::Day);
    // Day bars have no QBarCategoryAxis, so bars() returns bare values; Ann's three days with
    // calls give the three "1.00".
    const QStringList days = bars(window.chart()->chart());
    QCOMPARE(days.size(), 76);
    QCOMPARE(days.count(QStringLiteral("1.00")), 3);
    QCOMPARE(days.first(), QStringLiteral("1.00"));
    auto* sparse = qobject_cast<QCategoryAxis*>(window.chart()->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(sparse);
    // A label on every seventh day, from day 0 to day 70, makes 11, and 70 days after 02-14 is
    // 04-25.
    QCOMPARE(sparse->categoriesLabels().size(), 11);
    QCOMPARE(sparse->categoriesLabels().first(), QStringLiteral("2026/02/14"));
    QCOMPARE(sparse->categoriesLabels().last(), QStringLiteral("2026/04/25"));
    window.chart()->setPeriod(StatisticChart::Period::Month);
    QCOMPARE(bars(window.chart()->chart()), (QStringList{"2026/02 1.00", "2026/03 1.00", "2026/04 1.00"}));

    // Months cannot be drawn as days or weeks.
    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    auto* model = qobject_cast<QStandardItemModel*>(periods->model());
    QVERIFY(model);
    // Items 0 and 1, day and week, are disabled for monthly rows, and the chart keeps Month.
    QVERIFY(!model->item(0)->isEnabled() && !model->item(1)->isEnabled());
    QVERIFY(model->item(2)->isEnabled() && model->item(3)->isEnabled());
    QCOMPARE(window.chart()->period(), StatisticChart::Period::Month);
}

void TestStatisticsWindow::savedChartReadsBack_data()
{
    QTest::addColumn<QString>("file");
    // The suffix picks the format; a name without one is saved with ".png" appended, as the PNG
    // branch reads it.
    QTest::newRow("a PNG picture") << QStringLiteral("chart.png");
    QTest::newRow("an SVG drawing") << QStringLiteral("chart.svg");
    QTest::newRow("no suffix: a PNG picture") << QStringLiteral("chart");
}

void TestStatisticsWindow::savedChartReadsBack()
{
    QFETCH(QString, file);
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    window.show();
    QVERIFY(window.showMonthsOfYear(2026) && settled(window));
    const QString chosen = QDir(site.folder()).filePath(file);
    Choosers::setNextFileName(chosen);
    // The save button asks the file chooser, which returns the name set above.
    QTest::mouseClick(window.chart()->findChild<QPushButton*>(QStringLiteral("saveChartButton")),
                      Qt::LeftButton);

    if (file.endsWith(QLatin1String(".svg"))) {
        QFile svg(chosen);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&svg);
        QStringList texts;
        bool root = false;
        while (!xml.atEnd()) {
            // Only the first start element decides whether the root is svg; every non-whitespace
            // text is collected.
            if (xml.readNext() == QXmlStreamReader::StartElement && !root)
                root = xml.name() == QLatin1String("svg");
            else if (xml.isCharacters() && !xml.isWhitespace())
                texts << xml.text().toString().trimmed();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(root);
        // The texts are drawn as text: the title, the months and the legend.
        for (const QString text :
             {"Calls and response time", "2026/03", "Served in time", "Mean response (min)"})
            QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" not in ") + texts.join(',')));
    } else {
        const QImage picture(file.endsWith(QLatin1String(".png")) ? chosen : chosen + QStringLiteral(".png"));
        QVERIFY(!picture.isNull());
        // The picture is the chart view at its shown size, pixel for pixel.
        QCOMPARE(picture.size(), window.chart()->chartView()->size());
    }
}

void TestStatisticsWindow::workbookCarriesTheChartBesideTheTable()
{
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    window.show();
    QVERIFY(window.showPositions(20260201, 20260430, {}, {}) && settled(window));
    const QString path = QDir(site.folder()).filePath(QStringLiteral("positions.xlsx"));
    ExportTask::setOpener([](const QString&) {});
    Choosers::setNextFileName(path);
    QVERIFY(window.runCommand(32786) && settled(window));
    ExportTask::setOpener({});
    // Five columns A to E; the picture a column apart, in G, at the title row.
    const QJsonArray found = pictures(path);
    // The workbook must hold exactly one picture, at zero-based column 6 (G) and row 0, 720 by 450
    // pixels.
    QCOMPARE(found.size(), 1);
    const QJsonObject picture = found.first().toObject();
    QCOMPARE(picture.value(QLatin1String("col")).toInt(), 6);
    QCOMPARE(picture.value(QLatin1String("row")).toInt(), 0);
    QCOMPARE(picture.value(QLatin1String("width")).toInt(), 720);
    QCOMPARE(picture.value(QLatin1String("height")).toInt(), 450);
}

void TestStatisticsWindow::chartsFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("kind");
    // 0 the days of March, 1 the positions, 2 Ann's 76 days, a bar a day.
    QTest::addColumn<int>("statistic");
    // Each chart kind and statistic runs at both screen sizes; the data tag's second word later
    // names the screenshot.
    const QList<std::pair<const char*, QSize>> screens{{"1024x768", QSize(1024, 768)},
                                                       {"1920x1080", QSize(1920, 1080)}};
    for (const auto& [name, size] : screens) {
        QTest::addRow("%s periods", name) << size << int(StatisticChart::Kind::Periods) << 0;
        QTest::addRow("%s manydays", name) << size << int(StatisticChart::Kind::Periods) << 2;
        QTest::addRow("%s ranking", name) << size << int(StatisticChart::Kind::Ranking) << 1;
        QTest::addRow("%s distribution", name) << size << int(StatisticChart::Kind::Distribution) << 1;
        QTest::addRow("%s weekhours", name) << size << int(StatisticChart::Kind::WeekHours) << 1;
    }
}

// Each chart on a screen of the given size, the window filling it: every
// control inside the window and wide enough for its text, the chart's plot
// inside its view. Pictures go to $VARNICK_SCREENSHOTS.
void TestStatisticsWindow::chartsFitTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, kind);
    QFETCH(int, statistic);
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    window.show();
    // The window is placed at the origin with the screen's size, and exposure is awaited so its
    // geometry is final.
    window.setGeometry(QRect(QPoint(0, 0), screen));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const bool shown = statistic == 0   ? window.showDaysOfMonth(202603)
                       : statistic == 1 ? window.showPositions(20260201, 20260430, {}, {})
                                        : window.showStaff(20260201, 20260430, QStringLiteral("Ann"));
    QVERIFY(shown && settled(window));
    // Day is set before the kind, so statistic 2 shows Ann's 76 day bars.
    window.chart()->setPeriod(StatisticChart::Period::Day);
    window.chart()->setKind(StatisticChart::Kind(kind));
    // Lets the layout and the chart settle before any geometry is read.
    QCoreApplication::processEvents();

    const QRect inside(QPoint(0, 0), window.size());
    for (QWidget* child : window.chart()->findChildren<QWidget*>()) {
        // Only visible, named widgets of the chart view are checked.
        if (!child->isVisible() || child->objectName().isEmpty())
            continue;
        const QRect area(child->mapTo(&window, QPoint(0, 0)), child->size());
        QVERIFY2(inside.contains(area),
                 qPrintable(child->objectName() + QStringLiteral(" leaves the window")));
        // Buttons and combo boxes must be at least as wide as their size hint, or their text would
        // be clipped.
        if (qobject_cast<QPushButton*>(child) || qobject_cast<QComboBox*>(child))
            QVERIFY2(child->width() >= child->sizeHint().width(),
                     qPrintable(child->objectName() + QStringLiteral(" is cut")));
    }
    QChartView* view = window.chart()->chartView();
    const QRectF plot = view->chart()->plotArea();
    // The plot area, in view coordinates, must lie inside the view and keep at least 200 by 150.
    QVERIFY2(QRectF(QPointF(0, 0), view->size()).contains(plot), "the plot leaves its view");
    QVERIFY(plot.width() > 200 && plot.height() > 150);
    // Each picture is named from the screen and the data tag, such as "charts-1024x768-manydays".
    saveScreenshot(QStringLiteral("charts-%1x%2-%3")
                       .arg(screen.width())
                       .arg(screen.height())
                       .arg(QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 1)),
                   &window);
}

// QTEST_MAIN supplies main(), and the moc include compiles the Q_OBJECT class declared in this
// .cpp.
QTEST_MAIN(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
