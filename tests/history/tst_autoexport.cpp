/*
 * Tests the automatic export of call history by day, week or month. A check at the test clock's
 * time writes one workbook for each ended period that is not yet recorded. It then stores that
 * period's key both in the data context and in the config store, and writes one debug line per
 * workbook. The site holds twelve calls around the examples, and the workbooks are read back with
 * python3 and openpyxl. init gives each test a fresh site, exporter and debug sink.
 */
#include "AutoExport.h"
#include "AutoExporter.h"
#include "CallStatistics.h"
#include "CallTable.h"
#include "DebugOutput.h"
#include "HistoryFilter.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Calls around the examples: the end of February 2024 (a leap year), the
// week of 3 to 9 March 2024 with its neighbours, December 2024 with its.
const std::pair<int, int> kCalls[] = {
    {20240228, 36000}, {20240229, 32400}, {20240229, 66600}, {20240301, 28800},
    {20240302, 82800}, {20240303, 600},   {20240309, 79200}, {20240310, 25200},
    {20241130, 43200}, {20241201, 300},   {20241231, 86340}, {20250101, 3600},
};

// The first sheet's rows as "date time" texts (columns A and B), read with
// openpyxl, header row first.
QStringList workbookRows(const QString& path)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys, openpyxl\n"
                        "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                        "print(json.dumps(['%s %s' % (r[0].value, r[1].value) for r in ws.iter_rows()]))"),
         path});
    // A script that fails or times out yields an empty or partial list for the comparison to show,
    // with its stderr sent to the log.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qWarning("%s", python.readAllStandardError().constData());
    QStringList rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        rows << row.toString();
    return rows;
}

Workbook::HistoryTexts texts()
{
    Workbook::HistoryTexts t;
    t.headers = QStringList{"Call Date", "Call Time"};
    t.completed = QStringLiteral("Completed");
    t.finalWarning = QStringLiteral("Final Warning");
    return t;
}

AUTO_EXPORT_STATE stateOf(int lastDay, int lastWeek, int lastMonth)
{
    AUTO_EXPORT_STATE state;
    state.LastDay = lastDay;
    state.LastWeek = lastWeek;
    state.LastMonth = lastMonth;
    return state;
}

} // namespace

// Lets QCOMPARE print both states when two AUTO_EXPORT_STATE values differ; the returned char
// array is freed by QtTest.
char* toString(const AUTO_EXPORT_STATE& state)
{
    return QTest::toString(QStringLiteral("Period %1, LastDay %2, LastWeek %3, LastMonth %4")
                               .arg(state.Period)
                               .arg(state.LastDay)
                               .arg(state.LastWeek)
                               .arg(state.LastMonth));
}

class TestAutoExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void checkWritesThePeriodsDue_data();
    void checkWritesThePeriodsDue();
    void catchUpIsBounded_data();
    void catchUpIsBounded();
    void nothingTwiceForAPeriodKind();
    void failedExportRecordsNoKeyAndIsTriedAgain_data();
    void failedExportRecordsNoKeyAndIsTriedAgain();
    void closingKeepsWhatIsCompleteAndNothingElse();
    void startRemovesWorkbooksAKilledExportLeft();

private:
    // One check on the clock; returns when its workbooks are written.
    void checkAt(const QDateTime& now);
    QString exportFolder() const { return m_site->data().folder.exportDir; }
    AUTO_EXPORT_STATE storedState();

    std::unique_ptr<CallTable> m_site;
    TestClock m_clock;
    std::unique_ptr<AutoExporter> m_exporter;
    // Guards m_lines, which the debug sink appends to.
    std::mutex m_linesMutex;
    QStringList m_lines;
};

void TestAutoExport::init()
{
    m_site = std::make_unique<CallTable>(false);
    for (const auto& [date, time] : kCalls)
        execSql(m_site->db(),
                QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) VALUES (%1, %2, 1)")
                    .arg(date)
                    .arg(time));
    m_site->data().config.ExportDir.clear(); // the installation's Export folder
    m_exporter = std::make_unique<AutoExporter>(m_site->data(), m_clock, texts);
    m_lines.clear();
    // Every debug line is caught under the mutex, so tests can compare the lines written for each
    // workbook.
    setDebugSink([this](const QString& line) {
        std::lock_guard lock(m_linesMutex);
        m_lines << line;
    });
}

void TestAutoExport::cleanup()
{
    // The exporter goes first, while the site it was built on and the sink it may write to still
    // exist. Clearing the sink before the site is destroyed keeps later lines out of m_lines.
    m_exporter.reset();
    setDebugSink(nullptr);
    m_site.reset();
}

void TestAutoExport::checkAt(const QDateTime& now)
{
    m_clock.setNow(now);
    QSignalSpy finished(m_exporter.get(), &AutoExporter::finished);
    m_exporter->check();
    // check may return with work still running. The spy is made before the call, so a quick finish
    // is not missed.
    if (m_exporter->busy())
        QVERIFY(finished.wait(30000));
    QVERIFY(!m_exporter->busy());
}

AUTO_EXPORT_STATE TestAutoExport::storedState()
{
    AUTO_EXPORT_STATE state;
    QString error;
    m_site->data().configStore().LoadAutoExportState(state, &error);
    // A read error is only logged here; its effect shows in the comparison that follows.
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return state;
}

void TestAutoExport::checkWritesThePeriodsDue_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("period");
    QTest::addColumn<AUTO_EXPORT_STATE>("before");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<AUTO_EXPORT_STATE>("after");
    QTest::addColumn<QStringList>("lastRows"); // of the last file, below the header

    const auto at = [](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min));
    };
    const AUTO_EXPORT_STATE none;
    // Rows come newest first: 18:30 before 09:00 on the same day.
    const QStringList day29{"2024/02/29 18:30:00", "2024/02/29 09:00:00"};
    const QStringList week0303{"2024/03/09 22:00:00", "2024/03/03 00:10:00"};

    // A day is not due right after midnight: at 00:30 nothing is written yet, while at 01:00 the
    // day before is.
    QTest::newRow("per day at 00:30 nothing yet")
        << at(2024, 3, 1, 0, 30) << 1 << none << QStringList{} << none << QStringList{};
    QTest::newRow("per day at 01:00 the last day of February")
        << at(2024, 3, 1, 1, 0) << 1 << none << QStringList{"Day_20240229.xlsx"} << stateOf(20240229, 0, 0)
        << day29;
    // Weeks run Sunday to Saturday, and the key is the Saturday. On the following Saturday, even
    // at 23:59, the current week has not ended, so the same week is still the latest one due.
    QTest::newRow("per week on a Sunday the week that ended the day before")
        << at(2024, 3, 10, 9, 0) << 2 << none << QStringList{"Week_20240303-0309.xlsx"}
        << stateOf(0, 20240309, 0) << week0303;
    QTest::newRow("per week on a Saturday the week that ended a week before")
        << at(2024, 3, 16, 23, 59) << 2 << none << QStringList{"Week_20240303-0309.xlsx"}
        << stateOf(0, 20240309, 0) << week0303;
    // The month key is the number of the month's last day, while the file name carries only year
    // and month.
    QTest::newRow("per month on 1 January the December before")
        << at(2025, 1, 1, 1, 0) << 3 << none << QStringList{"Month_202412.xlsx"} << stateOf(0, 0, 20241231)
        << QStringList{"2024/12/31 23:59:00", "2024/12/01 00:05:00"};
    QTest::newRow("none: nothing") << at(2024, 3, 1, 12, 0) << 0 << none << QStringList{} << none
                                   << QStringList{};
    QTest::newRow("the period already recorded: nothing")
        << at(2024, 3, 1, 12, 0) << 1 << stateOf(20240229, 0, 0) << QStringList{} << stateOf(20240229, 0, 0)
        << QStringList{};
    QTest::newRow("another kind's key leaves the others alone")
        << at(2024, 3, 1, 12, 0) << 1 << stateOf(0, 20240224, 20240131) << QStringList{"Day_20240229.xlsx"}
        << stateOf(20240229, 20240224, 20240131) << day29;
    // Catching up writes every period after the recorded key up to the latest ended one, oldest
    // first, and the state ends on the last period written.
    QTest::newRow("last key three days back: the two missing days, oldest first")
        << at(2024, 3, 3, 10, 0) << 1 << stateOf(20240229, 0, 0)
        << QStringList{"Day_20240301.xlsx", "Day_20240302.xlsx"} << stateOf(20240302, 0, 0)
        << QStringList{"2024/03/02 23:00:00"};
    QTest::newRow("two weeks missed: both, oldest first")
        << at(2024, 3, 11, 8, 0) << 2 << stateOf(0, 20240224, 0)
        << QStringList{"Week_20240225-0302.xlsx", "Week_20240303-0309.xlsx"} << stateOf(0, 20240309, 0)
        << week0303;
    // A recorded key later than the latest ended period does not block it: that period is written
    // and the key moves back to it.
    QTest::newRow("a clock set back exports its period again")
        << at(2024, 3, 1, 2, 0) << 1 << stateOf(20240305, 0, 0) << QStringList{"Day_20240229.xlsx"}
        << stateOf(20240229, 0, 0) << day29;
    QTest::newRow("a day without calls gives the header row alone")
        << at(2024, 3, 6, 1, 0) << 1 << none << QStringList{"Day_20240305.xlsx"} << stateOf(20240305, 0, 0)
        << QStringList{};
}

void TestAutoExport::checkWritesThePeriodsDue()
{
    QFETCH(QDateTime, now);
    QFETCH(int, period);
    QFETCH(AUTO_EXPORT_STATE, before);
    QFETCH(QStringList, files);
    QFETCH(AUTO_EXPORT_STATE, after);
    QFETCH(QStringList, lastRows);

    DataContext& data = m_site->data();
    data.config.ExportPeriod = quint8(period);
    data.autoExport = before;
    checkAt(now);

    QCOMPARE(QDir(exportFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
    QStringList paths;
    for (const QString& file : files)
        paths << QDir(exportFolder()).filePath(file);
    QCOMPARE(m_lines, paths); // one line each, with the file name

    AUTO_EXPORT_STATE expected = after;
    // Period changes only when a workbook was written; with no file, the state keeps the Period it
    // had.
    expected.Period = files.isEmpty() ? before.Period : quint8(period);
    QCOMPARE(data.autoExport, expected);
    // Nothing is saved when nothing was written, so the store still holds the default state.
    QCOMPARE(storedState(), files.isEmpty() ? AUTO_EXPORT_STATE{} : expected);
    if (!files.isEmpty())
        QCOMPARE(workbookRows(paths.last()), QStringList{"Call Date Call Time"} + lastRows);
}

void TestAutoExport::catchUpIsBounded_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<AUTO_EXPORT_STATE>("state");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // Keys years back force the caps: counting back from the latest ended period, 31 days, 8 weeks
    // or 12 months.
    const AUTO_EXPORT_STATE longAgo = stateOf(20220101, 20220101, 20220131);
    QTest::newRow("31 days at most") << 1 << longAgo << 31 << "Day_20240130.xlsx"
                                     << "Day_20240229.xlsx";
    QTest::newRow("8 weeks at most") << 2 << longAgo << 8 << "Week_20231231-0106.xlsx"
                                     << "Week_20240218-0224.xlsx";
    QTest::newRow("12 months at most, over the year's end") << 3 << longAgo << 12 << "Month_202303.xlsx"
                                                            << "Month_202402.xlsx";
    // An empty state means there was no earlier run, so only the latest ended period is due and
    // there is no catch-up.
    QTest::newRow("a first run: the latest alone") << 3 << AUTO_EXPORT_STATE{} << 1 << "Month_202402.xlsx"
                                                   << "Month_202402.xlsx";
}

void TestAutoExport::catchUpIsBounded()
{
    QFETCH(int, period);
    QFETCH(AUTO_EXPORT_STATE, state);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);

    // Friday 1 March 2024.
    const QList<AutoExport::Job> jobs =
        AutoExport::due(QDateTime(QDate(2024, 3, 1), QTime(6, 0)), period, state);
    QCOMPARE(jobs.size(), count);
    QCOMPARE(jobs.first().fileName, first);
    QCOMPARE(jobs.last().fileName, last);
    for (qsizetype i = 1; i < jobs.size(); ++i) {
        // Periods come oldest first and never overlap.
        QVERIFY(jobs[i - 1].dateTo < jobs[i].dateFrom);
        // No day between two periods is left out.
        const QDate end = QDate::fromString(QString::number(jobs[i - 1].dateTo), QStringLiteral("yyyyMMdd"));
        QCOMPARE(CallStatistics::dateNumber(end.addDays(1)), jobs[i].dateFrom);
    }
}

void TestAutoExport::nothingTwiceForAPeriodKind()
{
    DataContext& data = m_site->data();
    const QString day = QDir(exportFolder()).filePath(QStringLiteral("Day_20240229.xlsx"));
    data.config.ExportPeriod = 1;
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(1, 0)));
    // Removing the file shows that a later check does not write the day again just because its
    // workbook is gone.
    QVERIFY(QFile::remove(day));

    // Again the same day, after the state was read back as at a restart, and
    // after switching to weekly and back.
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(1, 5)));
    // Resetting the state and loading it back imitates a restart, so the kept day key has to come
    // from the store.
    data.autoExport = AUTO_EXPORT_STATE{};
    QString error;
    data.configStore().LoadAutoExportState(data.autoExport, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(23, 0)));
    data.config.ExportPeriod = 2;
    // On this Friday the weekly check writes the last ended week, Sunday to Saturday. LastDay
    // stays untouched, so switching back finds the day already done.
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(23, 5)));
    data.config.ExportPeriod = 1;
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(23, 10)));

    QCOMPARE(QDir(exportFolder()).entryList(QDir::Files), QStringList{"Week_20240218-0224.xlsx"});
    QCOMPARE(storedState(), data.autoExport);
    QCOMPARE(data.autoExport.LastDay, 20240229);
    QCOMPARE(data.autoExport.LastWeek, 20240224);
}

void TestAutoExport::failedExportRecordsNoKeyAndIsTriedAgain_data()
{
    QTest::addColumn<bool>("ownFolder");
    QTest::newRow("the installation's Export folder replaced by a file") << true;
    QTest::newRow("the settings' folder missing (a drive not mounted)") << false;
}

void TestAutoExport::failedExportRecordsNoKeyAndIsTriedAgain()
{
    QFETCH(bool, ownFolder);
    DataContext& data = m_site->data();
    QString folder = exportFolder();
    if (ownFolder) {
        QVERIFY(QDir(folder).removeRecursively());
        // A plain file at the folder's path makes the export fail. cleanPath drops any trailing
        // separator, so the file takes the folder's own name.
        QFile blocker(QDir::cleanPath(folder));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        folder = m_site->folder() + QStringLiteral("/Drive/Varnick");
        // This configured folder does not exist, and the exporter must not create it, as checked
        // below.
        data.config.ExportDir = folder;
    }
    data.config.ExportPeriod = 1;
    QSignalSpy problemChanged(m_exporter.get(), &AutoExporter::problemChanged);
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(1, 0)));

    // The window hears of it: the workbook and why, until it is written.
    QCOMPARE(problemChanged.count(), 1);
    // The problem names the workbook that could not be written. It is signalled once, and cleared
    // with a second signal when the retry succeeds.
    QCOMPARE(m_exporter->problem().path, QDir(folder).filePath(QStringLiteral("Day_20240229.xlsx")));
    QVERIFY(!m_exporter->problem().why.isEmpty());
    // A failure records no key, in memory or in the store, so the next check still finds the day
    // due.
    QCOMPARE(data.autoExport, AUTO_EXPORT_STATE{});
    QCOMPARE(storedState(), AUTO_EXPORT_STATE{});
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines[0].contains(QStringLiteral("Day_20240229.xlsx")) &&
                 m_lines[0].contains(QStringLiteral("tried again at the next check")),
             qPrintable(m_lines[0]));
    QVERIFY(!QFileInfo(folder).isDir()); // nothing made where the drive belongs

    // Mended, the next check writes the day.
    if (ownFolder)
        QVERIFY(QFile::remove(QDir::cleanPath(folder)));
    else
        QVERIFY(QDir().mkpath(folder));
    checkAt(QDateTime(QDate(2024, 3, 1), QTime(1, 5)));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Day_20240229.xlsx"});
    QCOMPARE(storedState().LastDay, 20240229);
    QVERIFY(m_exporter->problem().isEmpty());
    QCOMPARE(problemChanged.count(), 2);
}

void TestAutoExport::closingKeepsWhatIsCompleteAndNothingElse()
{
    // Three days to catch up, 20,000 calls each; the exporter goes while it
    // writes them (as at the program's exit).
    DataContext& data = m_site->data();
    // The recursive CTE counts 1 to 20000, and the cross join with three days gives 60,000 calls,
    // with CallTime 1 to 20000 on each day.
    execSql(
        m_site->db(),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000), "
                       "d(day) AS (SELECT 20240227 UNION ALL SELECT 20240228 UNION ALL SELECT 20240229) "
                       "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) SELECT day, i, 1 FROM n, d"));
    data.config.ExportPeriod = 1;
    // With the key on the day before, the 27th, 28th and 29th are all due.
    data.autoExport.LastDay = 20240226;
    m_clock.setNow(QDateTime(QDate(2024, 3, 1), QTime(1, 0)));
    m_exporter->check();
    // Waiting for the first workbook makes sure at least one period has finished before the
    // exporter is destroyed mid-run.
    QTRY_VERIFY(QFileInfo::exists(QDir(exportFolder()).filePath(QStringLiteral("Day_20240227.xlsx"))));
    m_exporter.reset();

    // Complete workbooks only, each with its key recorded and saved.
    const QStringList files = QDir(exportFolder()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(!files.isEmpty());
    QStringList expected;
    // Date numbers are stepped as plain integers, which holds here because the days stay inside
    // February.
    for (int day = 20240227; day <= data.autoExport.LastDay; ++day)
        expected << QStringLiteral("Day_%1.xlsx").arg(day);
    QCOMPARE(files, expected);
    QCOMPARE(storedState(), data.autoExport);
    // The header and 20,000 calls, plus the day's calls of the table above.
    const int extra = data.autoExport.LastDay - 20240227;
    QCOMPARE(workbookRows(QDir(exportFolder()).filePath(files.last())).size(), 20001 + extra);
}

void TestAutoExport::startRemovesWorkbooksAKilledExportLeft()
{
    // The exporter made by init is destroyed here, so only the one built below does the start-up
    // clean-up.
    m_exporter.reset();
    DataContext& data = m_site->data();
    QTemporaryDir chosen; // a configured export folder beside the installation's own
    const QStringList folders = {exportFolder(), chosen.path()};
    QVERIFY(QDir().mkpath(exportFolder()));

    // An export killed while it wrote its workbook: a process of its own,
    // ended by SIGKILL once every row is in the temporary file.
    for (const QString& folder : folders) {
        // The child opens its own read-only handle and writes the history workbook, and the
        // progress callback kills it with SIGKILL. _exit(1) is reached only if the write returns
        // without calling back, which the parent's WTERMSIG check would then report.
        const pid_t child = ::fork();
        if (child == 0) {
            auto db = Database::openReadOnly(data.db->address());
            if (db)
                Workbook::writeHistory(QDir(folder).filePath(QStringLiteral("History.xlsx")), *db,
                                       HistoryFilter{}, texts(),
                                       [](qint64) { return ::raise(SIGKILL) == 0; });
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // Files that only look alike, and a workbook this very process writes.
    const QStringList others = {QStringLiteral(".~lock.History.xlsx#"),
                                QStringLiteral(".History.xlsx.Ab12Cd"),
                                QStringLiteral("History.xlsx.varnick-1-Ab12Cd"), QStringLiteral("notes.txt"),
                                QStringLiteral(".History.xlsx.varnick-%1-Ab12Cd").arg(::getpid())};
    for (const QString& folder : folders) {
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        // What survives the kill is one hidden temporary file named after the workbook, and it
        // holds no bytes.
        QVERIFY2(left.first().startsWith(QLatin1String(".History.xlsx.varnick-")), qPrintable(left.first()));
        QCOMPARE(QFileInfo(QDir(folder).filePath(left.first())).size(), 0);
        for (const QString& name : others) {
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // The next start.
    data.config.ExportDir = chosen.path();
    // Construction alone does the clean-up, in both the installation's folder and the configured
    // one, removing just the two files the killed exports left.
    m_exporter = std::make_unique<AutoExporter>(data, m_clock, texts);
    for (const QString& folder : folders) {
        QStringList expected = others;
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), expected);
    }
    // The lock keeps the sink from appending while the lines are filtered.
    std::lock_guard lock(m_linesMutex);
    QCOMPARE(m_lines.filter(QStringLiteral("an unfinished workbook of an earlier run, removed")).size(), 2);
}

QTEST_MAIN(TestAutoExport)
#include "tst_autoexport.moc"
