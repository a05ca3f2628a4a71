#include "CommonConfig.h"
#include "ConfigStore.h"
#include "DebugOutput.h"
#include "DemoSeeder.h"
#include "InstallSettings.h"
#include "Installation.h"
#include "PasswordHash.h"
#include "PendingRecords.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

Run admin(const QStringList& args)
{
    return run(QStringLiteral(VARNICK_ADMIN_PATH), args);
}

// The key init wrote into the installation's settings.
QString installationKey(const QString& folder)
{
    InstallSettings settings;
    InstallSettings::loadOrCreate(folder, &settings, nullptr);
    return settings.databasePassword;
}

std::unique_ptr<Database> openInstallation(const QString& folder)
{
    QString error;
    auto db = Database::open(folder + QStringLiteral("/Varnick.db"), installationKey(folder), &error);
    if (!db)
        qWarning("%s", qPrintable(error));
    return db;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TestAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initMakesAnEncryptedInstallation();
    void initKeepsAnExistingSettingsFile();
    void initGivesEachInstallationAKeyOfItsOwn();
    void importWritesRecordsListedOnStandardError();
    void importRefusesALogWithLinesMissing();
    void initRefusesAndChangesNothing_data();
    void initRefusesAndChangesNothing();
    void onlySqlcipherWithTheKeyReadsTheFile();
    void seedDemoFillsAnEmptyInstallation();
    void seedDemoRefusesBadArguments_data();
    void seedDemoRefusesBadArguments();
};

void TestAdmin::initMakesAnEncryptedInstallation()
{
    QTemporaryDir dir;
    const Run r = admin({QStringLiteral("init"), dir.path()});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(entries(dir.path()), QStringList({QStringLiteral("Varnick.db"), QStringLiteral("Varnick.ini")}));
    QVERIFY(!fileBytes(dir.filePath(QStringLiteral("Varnick.db"))).startsWith("SQLite format 3"));

    auto db = openInstallation(dir.path());
    QVERIFY(db);
    Statement users = db->prepare(QStringLiteral("SELECT UName, UPass, Type FROM TB_Users"));
    QVERIFY(users.next());
    QCOMPARE(users.text(0), QStringLiteral("admin"));
    QVERIFY(users.text(1).startsWith(QLatin1String("$argon2id$")));
    QVERIFY(PasswordHash::check(users.text(1), QStringLiteral("870870")));
    QVERIFY(!PasswordHash::check(users.text(1), QStringLiteral("870871")));
    QCOMPARE(users.integer(2), 0);
    QVERIFY(!users.next());
}

void TestAdmin::initKeepsAnExistingSettingsFile()
{
    QTemporaryDir dir;
    const QByteArray ini = "[Database]\nPassword=other-key\n[Users]\nDefaultPassword=letmein\n";
    QFile file(dir.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();

    QString error;
    QVERIFY2(initInstallation(dir.path(), &error), qPrintable(error));
    QCOMPARE(fileBytes(file.fileName()), ini);
    QVERIFY(!Database::open(dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826")));
    auto db = Database::open(dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("other-key"));
    QVERIFY(db);
    Statement pass = db->prepare(QStringLiteral("SELECT UPass FROM TB_Users WHERE UName='admin'"));
    QVERIFY(pass.next());
    QVERIFY(PasswordHash::check(pass.text(0), QStringLiteral("letmein")));
}

void TestAdmin::initGivesEachInstallationAKeyOfItsOwn()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(admin({QStringLiteral("init"), first.path()}).exitCode == 0);
    QVERIFY(admin({QStringLiteral("init"), second.path()}).exitCode == 0);
    const QString key = installationKey(first.path());
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch(), qPrintable(key));
    QVERIFY(key != installationKey(second.path()));
    // The rest of the settings file is as the defaults wrote it.
    const QByteArray ini = fileBytes(first.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY2(ini.startsWith("[Database]\nPassword=" + key.toLatin1() + "\n[Users]\nDefaultPassword=870870\n"),
             ini.constData());
    QVERIFY(openInstallation(first.path()));
    QVERIFY(!Database::open(first.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826")));
    QVERIFY(!Database::open(first.filePath(QStringLiteral("Varnick.db")), installationKey(second.path())));
}

namespace {

// What the program writes to standard error when no file takes the rows
// kept at exit, as a system log shows it between other lines.
QByteArray logOfRowsKeptNowhere(const QList<CALL_ITEM>& rows)
{
    QStringList lines;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/proc/no-such-folder");
    setDebugSink([&lines](const QString& line) { lines << line; });
    const PendingRecords::Kept kept =
        PendingRecords::keep(QStringLiteral("/proc/no-such-folder"), rows, QStringLiteral("disk full"));
    setDebugSink(nullptr);
    qputenv("XDG_DATA_HOME", dataHome);
    if (kept.place != PendingRecords::Kept::StandardError)
        return {};
    QByteArray log;
    for (const QString& line : std::as_const(lines))
        log +=
            "Dec 17 09:00:01 desk varnick[812]: " + line.toUtf8() + "\nDec 17 09:00:01 desk kernel: noise\n";
    return log;
}

CALL_ITEM keptCall(quint16 addr, quint32 time)
{
    CALL_ITEM call;
    call.CallDate = 20261217;
    call.CallTime = time;
    call.Addr = addr;
    call.CallerName = QStringLiteral("Table\t%1").arg(addr);
    call.State = 2;
    return call;
}

} // namespace

void TestAdmin::importWritesRecordsListedOnStandardError()
{
    QTemporaryDir dir;
    QVERIFY(admin({QStringLiteral("init"), dir.path()}).exitCode == 0);
    const QByteArray log = logOfRowsKeptNowhere({keptCall(1, 100), keptCall(2, 200), keptCall(3, 300)});
    QVERIFY(!log.isEmpty());

    const Run first = run(QStringLiteral(VARNICK_ADMIN_PATH), {QStringLiteral("import"), dir.path()}, log);
    QVERIFY2(first.exitCode == 0, first.err.constData());
    QCOMPARE(first.out, QByteArray("Wrote 3 call records\n"));
    auto db = openInstallation(dir.path());
    QVERIFY(db);
    Statement rows =
        db->prepare(QStringLiteral("SELECT Addr, CallTime, CallerName FROM TB_CallRecord ORDER BY ID"));
    QStringList got;
    while (rows.next())
        got << QStringLiteral("%1 %2 %3").arg(rows.integer(0)).arg(rows.int64(1)).arg(rows.text(2));
    QCOMPARE(got, QStringList({"1 100 Table\t1", "2 200 Table\t2", "3 300 Table\t3"}));

    // The same log again, from a file: nothing twice.
    const QString saved = dir.filePath(QStringLiteral("varnick.log"));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    const Run again = admin({QStringLiteral("import"), dir.path(), saved});
    QVERIFY2(again.exitCode == 0, again.err.constData());
    QCOMPARE(again.out, QByteArray("Wrote 0 call records; 1 batches had been written before\n"));
    QCOMPARE(scalar(*db, QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 3);
}

void TestAdmin::importRefusesALogWithLinesMissing()
{
    QTemporaryDir dir;
    QVERIFY(admin({QStringLiteral("init"), dir.path()}).exitCode == 0);
    QList<QByteArray> lines = logOfRowsKeptNowhere({keptCall(1, 100), keptCall(2, 200)}).split('\n');
    const auto missing = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
        return line.contains("Pending.records line 4:");
    });
    QVERIFY(missing != lines.end());
    lines.erase(missing);
    const Run r =
        run(QStringLiteral(VARNICK_ADMIN_PATH), {QStringLiteral("import"), dir.path()}, lines.join('\n'));
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains("line 5 of a list follows line 3"), r.err.constData());
    QCOMPARE(scalar(*openInstallation(dir.path()), QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 0);
}

void TestAdmin::initRefusesAndChangesNothing_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh temporary folder; "/proc" stands as it is
    QTest::addColumn<bool>("existingDatabase");
    QTest::addColumn<QString>("message");

    QTest::newRow("a missing folder") << "missing" << false << "no such folder";
    QTest::newRow("a file instead of a folder") << "Varnick.db" << true << "not a folder";
    QTest::newRow("a folder that already holds a database") << "" << true << "already exists";
    QTest::newRow("a folder where nothing can be written") << "/proc" << false << "";
}

void TestAdmin::initRefusesAndChangesNothing()
{
    QFETCH(QString, target);
    QFETCH(bool, existingDatabase);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("Varnick.db"));
    if (existingDatabase) {
        QFile db(dbPath);
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("precious data");
    }
    const QStringList before = entries(dir.path());
    const QString folder = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);

    const Run r = admin({QStringLiteral("init"), folder});
    QVERIFY(r.exitCode != 0);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.startsWith("varnick-admin: "), r.err.constData());
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    QCOMPARE(entries(dir.path()), before);
    if (existingDatabase)
        QCOMPARE(fileBytes(dbPath), QByteArray("precious data"));
}

void TestAdmin::onlySqlcipherWithTheKeyReadsTheFile()
{
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString sqlcipher = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (sqlite.isEmpty() || sqlcipher.isEmpty())
        QFAIL("sqlite3 and sqlcipher are installed by scripts/setup");

    QTemporaryDir dir;
    QString error;
    QVERIFY2(initInstallation(dir.path(), &error), qPrintable(error));
    const QString db = dir.filePath(QStringLiteral("Varnick.db"));

    const Run plain = run(sqlite, {db, QStringLiteral("SELECT count(*) FROM TB_Users;")});
    QVERIFY(plain.exitCode != 0);
    QVERIFY2(plain.err.contains("not a database"), plain.err.constData());

    const Run keyed =
        run(sqlcipher, {db},
            "PRAGMA key='" + installationKey(dir.path()).toLatin1() + "';\nSELECT UName FROM TB_Users;\n");
    QCOMPARE(keyed.exitCode, 0);
    QCOMPARE(keyed.out.trimmed(), QByteArray("admin"));
}

void TestAdmin::seedDemoFillsAnEmptyInstallation()
{
    QTemporaryDir dir;
    QVERIFY(admin({QStringLiteral("init"), dir.path()}).exitCode == 0);
    const Run seeded = admin({QStringLiteral("seed-demo"), dir.path(), QStringLiteral("--days"),
                              QStringLiteral("3"), QStringLiteral("--calls-per-day"), QStringLiteral("40")});
    QVERIFY2(seeded.exitCode == 0, seeded.err.constData());

    auto db = openInstallation(dir.path());
    QVERIFY(db);
    auto count = [&db](const char* sql) { return scalar(*db, QString::fromLatin1(sql)); };
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord"), 120);
    QCOMPARE(count("SELECT count(DISTINCT CallDate) FROM TB_CallRecord"), 3);
    QCOMPARE(count("SELECT count(*) FROM TB_Caller"), 12);
    QCOMPARE(count("SELECT count(DISTINCT Type) FROM TB_Users"), 3);
    QCOMPARE(count("SELECT count(*) FROM TB_Users WHERE UPass NOT LIKE '$argon2id$%'"), 0);
    QCOMPARE(count("SELECT count(*) FROM TB_Onduty WHERE STime > ETime"), 2); // across midnight
    QCOMPARE(count("SELECT count(*) FROM TB_Layer WHERE ParentID IN (SELECT ID FROM TB_Layer)"), 1);
    QCOMPARE(count("SELECT count(*) FROM TB_ServiceType WHERE KeyCode = 10"), 0);
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord WHERE State NOT IN (2, 5)"), 0);
    QCOMPARE(
        count(
            "SELECT count(*) FROM TB_CallRecord WHERE State = 5 AND (ProcTime <> 0 OR ProcPersonnel <> '')"),
        0);
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord WHERE State = 2 AND ProcPersonnel <> SERPersonnel"),
             0);
    QCOMPARE(count("SELECT length(PValue) FROM TB_Config WHERE PName = 'common'"), 1784);
    const COMMON_CONFIG config =
        COMMON_CONFIG::fromBytes(ConfigStore(*db).readValue(QStringLiteral("common")).value_or(QByteArray()));
    QCOMPARE(config.Warning1.Threshold, 60u);
    QCOMPARE(config.Warning2.Threshold, 120u);
    QCOMPARE(config.FinalThreshold, 180u);
    QCOMPARE(config.TimeRecordAfterFinal, 1); // open calls stay in the final stage
    Statement layers = db->prepare(QStringLiteral("SELECT FileName FROM TB_Layer"));
    while (layers.next())
        QVERIFY(QImage(dir.filePath(QStringLiteral("Layer/") + layers.text(0))).width() > 0);

    // A second run would mix two demos: refused, nothing added.
    const Run again = admin({QStringLiteral("seed-demo"), dir.path()});
    QVERIFY(again.exitCode != 0);
    QVERIFY2(again.err.contains("already has"), again.err.constData());
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord"), 120);
    QCOMPARE(entries(dir.filePath(QStringLiteral("Layer"))).size(), 2);
}

void TestAdmin::seedDemoRefusesBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no installation") << QStringList{QStringLiteral("seed-demo"), QStringLiteral("{dir}")};
    QTest::newRow("a count that is no number") << QStringList{
        QStringLiteral("seed-demo"), QStringLiteral("{dir}"), QStringLiteral("--days"), QStringLiteral("x")};
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("seed-demo"), QStringLiteral("{dir}"),
                                                      QStringLiteral("--weeks"), QStringLiteral("2")};
    QTest::newRow("an unknown command") << QStringList{QStringLiteral("destroy"), QStringLiteral("{dir}")};
    QTest::newRow("two thresholds") << QStringList{QStringLiteral("seed-demo"), QStringLiteral("{dir}"),
                                                   QStringLiteral("--thresholds"), QStringLiteral("30,60")};
    QTest::newRow("thresholds that do not rise")
        << QStringList{QStringLiteral("seed-demo"), QStringLiteral("{dir}"), QStringLiteral("--thresholds"),
                       QStringLiteral("60,30,180")};
}

void TestAdmin::seedDemoRefusesBadArguments()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    args.replaceInStrings(QStringLiteral("{dir}"), dir.path());
    const Run r = admin(args);
    QVERIFY(r.exitCode != 0);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(entries(dir.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
