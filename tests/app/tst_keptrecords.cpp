/*
 * Writes 12000 call records into the pending-records file before the program starts, then starts
 * the data context and the main window and checks three things. The start itself reads none of the
 * records. A PendingImport owned by the window writes them in the background while the window
 * runs, showing progress in the status line. A call made meanwhile takes over the status line and
 * lands beside them. When the import finishes, the file is gone, the table holds every row and a
 * single debug line reports the count.
 */
#include "DataContext.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "PendingImport.h"
#include "PendingRecords.h"
#include "Schema.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "VarnickDlg.h"

#include <QPushButton>
#include <QtTest>

// The call records kept at the last exit are written while the program runs:
// the window and the link come first.
class TestKeptRecords : public QObject
{
    Q_OBJECT

private slots:
    void windowComesFirstAndTheRecordsFollow();
};

void TestKeptRecords::windowComesFirstAndTheRecordsFollow()
{
    QTemporaryDir dir;
    const QString key = QStringLiteral("80264708826");
    createTestDatabase(dir.path(), key);
    PendingRecords pending(InstallFolder::at(dir.path()).pendingRecordsPath());
    // Three batches of 4000 rows with CallTime running 0 to 11999, so every kept row is distinct
    // and the table grows by exactly kRows when they are written.
    constexpr int kRows = 12000;
    for (int batch = 0; batch < 3; ++batch) {
        QList<CALL_ITEM> rows;
        for (int i = 0; i < kRows / 3; ++i) {
            CALL_ITEM row;
            row.CallDate = 20261216;
            row.CallTime = quint32(batch * kRows / 3 + i);
            row.Addr = 7;
            row.CallerName = QStringLiteral("Kept");
            row.State = 2;
            rows << row;
        }
        QVERIFY(pending.append(rows));
    }
    auto count = [](Database& db) {
        return scalar(db, QStringLiteral("SELECT count(*) FROM TB_CallRecord"));
    };

    QStringList lines;
    // Collects every debug line from here until the sink is cleared, so the summary line can be
    // counted once at the end.
    setDebugSink([&lines](const QString& line) { lines << line; });
    DataContext data;
    QString error;
    QVERIFY2(data.start(dir.path(), &error), qPrintable(error));
    QCOMPARE(count(*data.db), 0); // the start reads nothing of the file
    LanguageManager language(data.folder.languageDir);
    DeviceLink link(data.settings, data.settings.deviceCodepage);
    TestClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
    TestWindow live(data, language, link, clock);
    CVarnickDlg& window = live.window;
    window.show();
    QCOMPARE(count(*data.db), 0);
    QVERIFY(window.isVisible());

    // Calls go on while the records are written: the status line shows the
    // progress until a call takes it.
    QSignalSpy progress(&window.pendingImport(), &PendingImport::progress);
    QSignalSpy finished(&window.pendingImport(), &PendingImport::finished);
    // Waits up to 10 s for the first progress signal; the written() check below then confirms at
    // least one row has gone in.
    QVERIFY(progress.wait(10000));
    QTRY_VERIFY(window.pendingImport().written() > 0);
    QVERIFY2(
        window.statusText().startsWith(QLatin1String("Writing the call records kept at the last exit: ")) &&
            window.statusText().endsWith(QLatin1String(" of 12000")),
        qPrintable(window.statusText()));
    // The two clicks produce the single call record beyond the kept rows, as the final count of
    // kRows + 1 shows.
    window.testButton(1151)->click();
    window.testButton(1152)->click();
    const QString callText = window.statusText();
    QVERIFY(!callText.startsWith(QLatin1String("Writing")));
    // The finished signal may already have fired during the earlier waits, so the spy's count is
    // checked before waiting up to 30 s more.
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    QCOMPARE(window.statusText(), callText);
    QCOMPARE(window.pendingImport().problem(), QString());
    QCOMPARE(window.warnings().filter(QStringLiteral("last run")), QStringList());
    QCOMPARE(count(*data.db), kRows + 1);
    // The pending file is removed once its rows are in the database.
    QVERIFY(!QFileInfo::exists(pending.path()));
    setDebugSink(nullptr);
    QCOMPARE(lines.filter(QStringLiteral("12000 call records kept at the last exit were written")).size(), 1);
}

QTEST_MAIN(TestKeptRecords)
#include "tst_keptrecords.moc"
