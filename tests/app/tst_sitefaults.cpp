/*
 * Drives a running station window through site failures and checks it stays responsive, warns
 * plainly and keeps every call record. Each test gets a fresh installation from WindowFixture with
 * call buttons at addresses 1 and 2, which the window's test buttons press and cancel. A second
 * connection holding a write lock makes records wait in memory or in the calls journal; later
 * ticks, a later start or writeKeptRecords write them out. Warnings are read from the window after
 * updateWarnings or a link change.
 */
#include "CallBoard.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "NextStart.h"
#include "Schema.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "VarnickApp.h"
#include "VarnickDlg.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <csignal>

// What a site does to the program: a database another program holds locked,
// a receiver that is not there, a stop by signal.
class TestSiteFaults : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lockedDatabaseNeitherFreezesNorLosesCalls();
    void warningsTellWhatIsWrongUntilItIsMended();
    void damagedSettingsFileIsNamedOnceAndInTheWarnings();
    void rowsWaitingAtSigtermAreWrittenAtTheNextStart();
    void databaseReplacedWhileRunningIsLeftAlone_data();
    void databaseReplacedWhileRunningIsLeftAlone();

private:
    // Default test clock for every window built here.
    TestClock m_clock;
};

void TestSiteFaults::init()
{
    const auto seed = [](Database& db) {
        // Addresses 1 and 2 are the buttons the test controls 1151 to 1154 press and cancel.
        db.exec(
            QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (1, 'Terrace 1'), (2, 'Terrace 2')"));
    };
    QString error;
    QVERIFY2(startInstallation(seed, &error), qPrintable(error));
}

void TestSiteFaults::cleanup()
{
    stopInstallation();
}

void TestSiteFaults::lockedDatabaseNeitherFreezesNorLosesCalls()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Another program holds the database for 10 seconds while calls come and go.
    auto other = openTestDatabase(m_dir->path(), m_data->settings.databasePassword);
    QVERIFY(other);
    // The other connection keeps a write transaction open until its COMMIT below.
    holdWriteLock(*other);

    // The heartbeat measures the gap between its own 10 ms timeouts; a gap far above 10 ms means
    // the window's event loop was blocked.
    QElapsedTimer sinceLast;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    connect(&heartbeat, &QTimer::timeout, this,
            [&] { longestStall = std::max(longestStall, sinceLast.restart()); });
    int presses = 0;
    QTimer caller;
    caller.setInterval(250);
    connect(&caller, &QTimer::timeout, this, [&] {
        // Press and cancel buttons 1 and 2 in turn, as guests would.
        const int control = 1151 + presses % 4;
        window.testButton(control)->click();
        // Each tick lets the board try again to write waiting records.
        window.board().tick();
        ++presses;
    });
    sinceLast.start();
    heartbeat.start();
    caller.start();
    // 10 s at one click per 250 ms gives about 40 clicks.
    QTest::qWait(10'000);
    caller.stop();
    heartbeat.stop();

    qInfo("longest stall of the window's event loop: %lld ms over %d clicks", longestStall, presses);
    QVERIFY2(longestStall <= 100, qPrintable(QStringLiteral("the window stalled %1 ms").arg(longestStall)));
    // Integer division: 40 clicks give 20 cancels, and 41 clicks end on a press and still give 20
    // rows.
    const int cancels = presses / 2; // every second click cancels one call
    QVERIFY(window.board().unsavedRecords() > 0);
    QVERIFY(window.warnings().join(' ').contains(QStringLiteral("call records wait for the database")));

    // COMMIT releases the lock; one tick then writes every waiting row.
    other->exec(QStringLiteral("COMMIT"));
    other.reset();
    window.board().tick();
    QCOMPARE(window.board().unsavedRecords(), size_t(0));
    QCOMPARE(scalar(*m_data->db, QStringLiteral("SELECT count(*) FROM TB_CallRecord")), cancels);
    // Warnings are recomputed, and the records warning must be gone.
    window.updateWarnings();
    QCOMPARE(window.warnings().join(' ').contains(QStringLiteral("call records")), false);
}

void TestSiteFaults::warningsTellWhatIsWrongUntilItIsMended()
{
    m_data->config.ComPort = 5;
    // COM5 maps to a device path that is not there, so opening the port fails.
    m_data->settings.serialPortOverrides[5] = QStringLiteral("/dev/ttyUSB-not-there");
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // The warnings follow the link's state without a call to updateWarnings.
    m_link->open(m_data->config.ComPort);
    QCOMPARE(window.warnings(), QStringList{QStringLiteral(
                                    "The receiver on COM5 does not answer; trying again every 2 seconds")});

    m_data->config.ComPort = -1;
    m_link->open(m_data->config.ComPort);
    QCOMPARE(window.warnings(), QStringList{QStringLiteral("No port is chosen for the receiver")});

    // writeProblem is set directly, so updateWarnings is needed to show it.
    m_data->writeProblem = QStringLiteral("the file is read-only");
    window.updateWarnings();
    QVERIFY(
        window.warnings().contains(QStringLiteral("The database takes no changes: the file is read-only")));
    // The warnings are drawn on their own band of the status bar.
    const QImage shot = window.grab().toImage();
    const QRect message = window.messageRect();
    // Samples a pixel 20 px in from the left and 10 px above the bottom of the message band.
    QCOMPARE(shot.pixelColor(message.left() + 20, message.bottom() - 10), QColor(255, 196, 0));
}

void TestSiteFaults::damagedSettingsFileIsNamedOnceAndInTheWarnings()
{
    // The COM mapping and the code page are gone from the file.
    const QString ini = m_dir->filePath(QStringLiteral("Varnick.ini"));
    const QByteArray before = fileBytes(ini);
    // Only the [Database] section is kept so the database still opens; the length runs to just
    // past the newline before the next section header.
    const qsizetype database = before.indexOf("[Database]\n");
    QVERIFY(database >= 0);
    const QByteArray databaseSection = before.mid(database, before.indexOf("\n[", database) + 1 - database);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(databaseSection + "[Users]\nDefaultPassword=870870\n");
    file.close();
    // Link and context are rebuilt so the changed file is read again with debug output captured.
    m_link.reset();
    m_data = std::make_unique<DataContext>();
    QStringList debug;
    setDebugSink([&debug](const QString& line) { debug.append(line); });
    QVERIFY(m_data->start(m_dir->path()));
    m_link = std::make_unique<DeviceLink>(m_data->settings, m_data->settings.deviceCodepage);
    m_data->config.ComPort = -1;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // Three ticks and warning updates: the problem must still appear in debug output once.
    for (int tick = 0; tick < 3; ++tick) {
        window.board().tick();
        window.updateWarnings();
    }
    setDebugSink(nullptr);

    const QString problem =
        ini + QStringLiteral(": missing [Device] Codepage, [SerialPorts]: built-in defaults "
                             "are used");
    QCOMPARE(debug.filter(QStringLiteral("Varnick.ini")), QStringList{problem});
    QCOMPARE(window.warnings(), QStringList({QStringLiteral("Installation settings: ") + problem,
                                             QStringLiteral("No port is chosen for the receiver")}));
}

void TestSiteFaults::rowsWaitingAtSigtermAreWrittenAtTheNextStart()
{
    // Root and key are kept because the contexts are released and the program builds its own.
    const QString root = m_dir->path();
    const QString key = m_data->settings.databasePassword;
    // The program makes its own context, language and link.
    m_link.reset();
    m_language.reset();
    m_data.reset();
    std::unique_ptr<Database> other;
    // In the running program: two calls, the database taken by another
    // program, both cancelled (their rows wait), then SIGTERM.
    QTimer::singleShot(300, this, [&] {
        CVarnickDlg* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<CVarnickDlg*>(top))
                window = found;
        }
        QVERIFY(window);
        window->testButton(1151)->click();
        window->testButton(1153)->click();
        other = openTestDatabase(root, key);
        holdWriteLock(*other);
        window->testButton(1152)->click();
        window->testButton(1154)->click();
        QCOMPARE(window->board().unsavedRecords(), size_t(2));
        // SIGTERM is raised inside the running program, which then returns 0 from InitInstance.
        std::raise(SIGTERM);
    });
    QCOMPARE(CVarnickApp(root).InitInstance(), 0);
    // other was opened inside the lambda; it commits only after the program has ended.
    other->exec(QStringLiteral("COMMIT"));
    other.reset();
    // The calls journal kept them.
    QVERIFY(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(CallJournal::FileName)));

    // The next start writes them first, once.
    for (int start = 0; start < 2; ++start) {
        CallBoard::Replayed replayed;
        QCOMPARE(recordsAfterTheNextStart(root, &replayed), 2);
        QCOMPARE(replayed.recorded, start == 0 ? 2 : 0);
        QCOMPARE(replayed.open, 0);
        auto again = openTestDatabase(root, key);
        QCOMPARE(scalar(*again, QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE Addr = 2")), 1);
    }
}

void TestSiteFaults::databaseReplacedWhileRunningIsLeftAlone_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("copied over it") << "cp";
    QTest::newRow("moved over it") << "mv";
}

void TestSiteFaults::databaseReplacedWhileRunningIsLeftAlone()
{
    QFETCH(QString, tool);
    // Only the encrypted file case is run here.
    if (testsOnServer())
        QSKIP("about the encrypted file replaced on the disk");
    // A copy of another installation's database, made while that one was closed.
    QTemporaryDir elsewhere;
    const QString replacement = elsewhere.filePath(QStringLiteral("Varnick.db"));
    {
        // The replacement holds one caller, 'Garden 9', and is closed at the end of this block
        // before being copied.
        auto db = Database::create(replacement, m_data->settings.databasePassword);
        Schema::create(*db);
        db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (9, 'Garden 9')"));
    }
    const QString path = m_data->folder.databasePath();
    {
        TestWindow live(*m_data, *m_language, *m_link, m_clock);
        CVarnickDlg& window = live.window;
        window.testButton(1151)->click();
        window.testButton(1152)->click(); // recorded in the database that was there
        QCOMPARE(window.board().unsavedRecords(), size_t(0));

        // cp writes over the existing file while mv replaces its directory entry; both must be
        // noticed.
        QCOMPARE(QProcess::execute(tool, {replacement, path}), 0);
        window.board().tick();
        window.testButton(1153)->click();
        window.testButton(1154)->click();
        window.board().tick();
        // The press and cancel of button 2 after the replacement give one record that is not
        // written.
        QCOMPARE(window.board().unsavedRecords(), size_t(1));
        QVERIFY2(window.board().recordsProblem().contains(QStringLiteral("while the program ran")),
                 qPrintable(window.board().recordsProblem()));
        window.updateWarnings();
        QVERIFY2(window.warnings().contains(
                     QStringLiteral("%1 was replaced while Varnick ran: nothing more is written to it; call "
                                    "records wait")
                         .arg(path)),
                 qPrintable(window.warnings().join('|')));
        // Nor does anything else write to it.
        QVERIFY_THROWS_EXCEPTION(DbError, m_data->db->exec(QStringLiteral("DELETE FROM TB_Caller")));
    }
    // Ending the context keeps the waiting row for the next start.
    m_data.reset(); // the program ends: the waiting row is kept for the next start

    // The next start finds the file that was put there, whole, and writes
    // the kept row into it.
    DataContext next;
    QString error;
    QVERIFY2(next.start(m_dir->path(), &error), qPrintable(error));
    // SQLite's integrity_check gives the single row "ok" when the file is sound.
    Statement check = next.db->prepare(QStringLiteral("PRAGMA integrity_check"));
    QVERIFY(check.next());
    QCOMPARE(check.text(0), QStringLiteral("ok"));
    QCOMPARE(scalar(*next.db, QStringLiteral("SELECT count(*) FROM TB_Caller WHERE SName = 'Garden 9'")), 1);
    QVERIFY(writeKeptRecords(*next.db, m_dir->path()));
    QCOMPARE(scalar(*next.db, QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 1);
    // The one row is the kept Addr 2 record; the Addr 1 record went to the file that was replaced.
    QCOMPARE(scalar(*next.db, QStringLiteral("SELECT Addr FROM TB_CallRecord")), 2);
}

QTEST_MAIN(TestSiteFaults)
#include "tst_sitefaults.moc"
