#include "BusyBar.h"
#include "CallTable.h"
#include "Choosers.h"
#include "ExportTask.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "StatisticSelectors.h"
#include "StatisticsDlg.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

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

QStringList headers(const CMyListCtrl* list)
{
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->columnText(column);
    return texts;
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

private:
    // Wednesday 2026-03-18: its week runs 2026-03-15 to 2026-03-21.
    TestClock m_clock{QDateTime(QDate(2026, 3, 18), QTime(9, 0))};
};

void TestStatisticsWindow::commandsShowTheirStatisticUnderItsTitle_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<QStringList>>("rows");

    const QStringList staff{"Staff No.", "Staff Name", "Call Time", "Overtime", "Percent of pass"};
    const QStringList positions{"Call Zone", "Call Position", "Call Time", "Overtime", "Percent of pass"};
    QTest::newRow("staff today, no calls")
        << 32787 << QStringLiteral("Daily Staff Service Passing Percentage Chart (2026/03/18)") << staff
        << QList<QStringList>{{"Total", "", "0", "0", "100 %"}};
    QTest::newRow("staff this week")
        << 32788 << QStringLiteral("Weekly Staff Service Passing Percentage Chart (2026/03/15 - 2026/03/21)")
        << staff
        << QList<QStringList>{{"A01", "Ann", "1", "0", "100.00 %"}, {"Total", "", "1", "0", "100.00 %"}};
    QTest::newRow("staff this month")
        << 32789 << QStringLiteral("Monthly Staff Service Passing Percentage Chart (2026/03)") << staff
        << QList<QStringList>{{"", "", "1", "0", "100.00 %"},
                              {"", "Ines", "1", "1", "0.00 %"},
                              {"", "Zed", "1", "0", "100.00 %"},
                              {"A01", "Ann", "1", "0", "100.00 %"},
                              {"Total", "", "4", "1", "75.00 %"}};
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
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    QVERIFY(!window.statisticShown());
    QCOMPARE(window.list()->columnCount(), 0);
    QVERIFY(window.runCommand(command) && settled(window));
    QVERIFY(window.statisticShown());
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(::headers(window.list()), headers);
    QCOMPARE(shown(window.list()), rows);
}

void TestStatisticsWindow::selectorsChooseTheStatistic()
{
    CallTable site;
    site.data().config.DateFormat = 1;
    CStatisticsDlg window(site.data(), m_clock, nullptr);

    QVERIFY(window.showStaff(20260201, 20260430, QStringLiteral("Ann")) && settled(window));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Staff Service Passing Percentage Chart (Ann 02/01/2026 - 04/30/2026)"));
    QCOMPARE(::headers(window.list()), (QStringList{"Date", "Call Time", "Overtime", "Percent of pass"}));
    QCOMPARE(shown(window.list()).first(), (QStringList{"02/14/2026", "1", "0", "100.00 %"}));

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
    QVERIFY(window.runCommand(32797) && settled(window));
    QCOMPARE(shown(window.list()), (QList<QStringList>{{"03/15/2026", "1", "0", "100.00 %"},
                                                       {"04/30/2026", "1", "1", "0.00 %"},
                                                       {"Total", "2", "1", "50.00 %"}}));
}

void TestStatisticsWindow::invertedRangeKeepsTheSelectorOpen()
{
    CallTable site;
    CDlgStatisticsSelStaff selector(site.data(), QDate(2026, 3, 18));
    selector.fromPicker()->setDate(QDate(2026, 3, 19));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    selector.show();
    selector.accept();
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Invalid date range!"));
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
    answerShownMessage(CMsgDlg::IDOK);
    QVERIFY(window.showStaff(20260201, 20260430, QString()));
    QVERIFY(!settled(window));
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
    ExportTask::setOpener([&opened](const QString& file) { opened = file; });
    Choosers::setNextFileName(path);
    QVERIFY(window.runCommand(32786) && settled(window));
    ExportTask::setOpener({});
    QCOMPARE(opened, path);
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestStatisticsWindow::exportIsGreyedUntilAStatisticIsShown()
{
    CallTable site;
    QMenu popup(QStringLiteral("&Statistic"));
    QMenu* staff = popup.addMenu(QStringLiteral("Staff Statistic"));
    staff->addAction(QStringLiteral("Daily"))->setData(32787);
    QAction* exportItem = popup.addAction(QStringLiteral("Export to Excel file"));
    exportItem->setData(32786);
    CStatisticsDlg window(site.data(), m_clock, &popup);
    window.show();
    // The popup is within reach without knowing of the right click.
    auto* button = window.findChild<QPushButton*>(QStringLiteral("statisticButton"));
    QVERIFY(button && button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Statistic"));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("hintLabel"))->isVisible());
    QCOMPARE(window.prepareMenu(), exportItem);
    QVERIFY(!exportItem->isEnabled());
    // Without a statistic the command does nothing.
    QVERIFY(!window.runCommand(32786));
    QVERIFY(window.runCommand(32787) && settled(window));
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
    const QString rule =
        QStringLiteral("Each call counts for its person in charge; a call no one took counts "
                       "for the staff on duty of its call button.");
    CallTable site;
    CStatisticsDlg window(site.data(), m_clock, nullptr);
    window.show();
    QVERIFY(window.runCommand(command) && settled(window));
    auto* label = window.findChild<QLabel*>(QStringLiteral("ruleLabel"));
    QVERIFY(label);
    QCOMPARE(label->isVisible(), staff);
    QCOMPARE(window.ruleText(), staff ? rule : QString());

    // The export says it below the table.
    const QString path = QDir(site.folder()).filePath(QStringLiteral("staff.xlsx"));
    ExportTask::setOpener([](const QString&) {});
    Choosers::setNextFileName(path);
    QVERIFY(window.runCommand(32786) && settled(window));
    ExportTask::setOpener({});
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(ws.cell(ws.max_row, 1).value)"),
                  path});
    QVERIFY(python.waitForFinished(60000));
    const QString last = QString::fromUtf8(python.readAllStandardOutput().trimmed());
    QCOMPARE(last, staff ? rule : QStringLiteral("Total"));
}

void TestStatisticsWindow::readingShowsItsWorkAndCancelKeepsThePreviousStatistic()
{
    CallTable site;
    QMenu popup(QStringLiteral("&Statistic"));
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
    QCOMPARE(window.busyBar()->text(), QStringLiteral("Reading the statistic (0 s)"));
    m_clock.advance(16'400);
    QCOMPARE(window.busyBar()->text(), QStringLiteral("Reading the statistic (16 s)"));
    QVERIFY(!button->isEnabled());
    QVERIFY(!window.runCommand(32787));
    QVERIFY(!window.exportStatistic());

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

QTEST_MAIN(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
