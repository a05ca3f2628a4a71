/*
 * Runs the varnick-admin program as a separate process and checks its commands: init, import,
 * seed-demo and check-pack. Each test makes a temporary folder, runs the program through run() and
 * reads the result back. It opens the encrypted Varnick.db with the key that init wrote into
 * Varnick.ini, then queries it with scalar and Statement. Refused commands must leave the folder
 * as it was and write a single line, prefixed "varnick-admin: ", to standard error. A few tests
 * call initInstallation in-process to prepare an installation without the program.
 */
#include "CommonConfig.h"
#include "ConfigStore.h"
#include "DebugOutput.h"
#include "DemoSeeder.h"
#include "InstallSettings.h"
#include "Installation.h"
#include "PasswordHash.h"
#include "PendingRecords.h"
#include "Schema.h"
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
    // The input is written before closing the write channel, so a program reading standard input
    // sees all of it and then its end.
    process.write(input);
    process.closeWriteChannel();
    // Waits up to 60 s.
    process.waitForFinished(60000);
    // A crash gives -1, so no test can mistake it for a normal exit code.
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
    // No error is asked for: when the settings cannot be read the key comes back empty, and the
    // open below fails.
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
    // Hidden entries count too, so a stray file left by a refused command is seen.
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
    void initSetsTheThresholds_data();
    void initSetsTheThresholds();
    void onlySqlcipherWithTheKeyReadsTheFile();
    void seedDemoFillsAnEmptyInstallation();
    void seedDemoDrawsAndPlacesItsFloor();
    void seedDemoRefusesBadArguments_data();
    void seedDemoRefusesBadArguments();
    void checkPackNamesWhatAPackBreaks();
};

void TestAdmin::initMakesAnEncryptedInstallation()
{
    QTemporaryDir dir;
    const Run r = admin({QStringLiteral("init"), dir.path()});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(entries(dir.path()), QStringList({QStringLiteral("Varnick.db"), QStringLiteral("Varnick.ini")}));
    // A plain SQLite file begins with this header; an encrypted one does not.
    QVERIFY(!fileBytes(dir.filePath(QStringLiteral("Varnick.db"))).startsWith("SQLite format 3"));

    auto db = openInstallation(dir.path());
    QVERIFY(db);
    Statement users = db->prepare(QStringLiteral("SELECT UName, UPass, Type FROM TB_Users"));
    QVERIFY(users.next());
    QCOMPARE(users.text(0), QStringLiteral("admin"));
    QVERIFY(users.text(1).startsWith(QLatin1String("$argon2id$")));
    // The admin password is stored as an argon2id hash of the settings' default password, and a
    // near miss must not match it.
    QVERIFY(PasswordHash::check(users.text(1), QStringLiteral("870870")));
    QVERIFY(!PasswordHash::check(users.text(1), QStringLiteral("870871")));
    // Exactly one user, admin, with type 0.
    QCOMPARE(users.integer(2), 0);
    QVERIFY(!users.next());
}

void TestAdmin::initKeepsAnExistingSettingsFile()
{
    QTemporaryDir dir;
    // A settings file already in the folder must be kept byte for byte. Its own key and default
    // password are the ones the new installation uses.
    const QByteArray ini = "[Database]\nPassword=other-key\n[Users]\nDefaultPassword=letmein\n";
    QFile file(dir.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();

    QString error;
    QVERIFY2(initInstallation(dir.path(), &error), qPrintable(error));
    QCOMPARE(fileBytes(file.fileName()), ini);
    // Another key must not open the file, so the existing key from the settings was the one used.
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
    // A generated key is 64 lowercase hexadecimal characters.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch(), qPrintable(key));
    QVERIFY(key != installationKey(second.path()));
    // The rest of the settings file is as the defaults wrote it.
    const QByteArray ini = fileBytes(first.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY2(ini.startsWith("[Database]\nPassword=" + key.toLatin1() + "\n[Users]\nDefaultPassword=870870\n"),
             ini.constData());
    QVERIFY(openInstallation(first.path()));
    QVERIFY(!Database::open(first.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826")));
    // Neither another installation's key nor another key opens this installation.
    QVERIFY(!Database::open(first.filePath(QStringLiteral("Varnick.db")), installationKey(second.path())));
}

namespace {

// What the program writes to standard error when no file takes the rows
// kept at exit, as a system log shows it between other lines.
QByteArray logOfRowsKeptNowhere(const QList<CALL_ITEM>& rows)
{
    QStringList lines;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Both the folder and the user data location point into /proc, where nothing can be created,
    // so PendingRecords::keep has to fall back to standard error.
    qputenv("XDG_DATA_HOME", "/proc/no-such-folder");
    // The debug sink captures those lines here instead of printing them.
    setDebugSink([&lines](const QString& line) { lines << line; });
    const PendingRecords::Kept kept =
        PendingRecords::keep(QStringLiteral("/proc/no-such-folder"), rows, QStringLiteral("disk full"));
    setDebugSink(nullptr);
    qputenv("XDG_DATA_HOME", dataHome);
    // Rows kept anywhere else yield an empty log, which the callers treat as a failure.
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
    // Three rows kept, three written, in the order they were kept, with the tab inside the caller
    // name intact.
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
    // The second import recognises the batch it already wrote and adds nothing, so the count stays
    // at 3.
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
    // A list with a gap is refused as a whole, so no row of it reaches the database.
    QVERIFY2(r.err.contains("line 5 of a list follows line 3"), r.err.constData());
    QCOMPARE(scalar(*openInstallation(dir.path()), QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 0);
}

void TestAdmin::initRefusesAndChangesNothing_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh temporary folder; "/proc" stands as it is
    QTest::addColumn<bool>("existingDatabase");
    QTest::addColumn<QString>("message");

    // Each row gives where init is pointed, whether a Varnick.db is planted first, and a text the
    // error must contain.
    QTest::newRow("a missing folder") << "missing" << false << "no such folder";
    QTest::newRow("a file instead of a folder") << "Varnick.db" << true << "not a folder";
    QTest::newRow("a folder that already holds a database") << "" << true << "already exists";
    // /proc cannot be written; the message is left empty, so only the one-line prefixed error is
    // checked.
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
    // An absolute target is used as it stands; any other target is taken inside the temporary
    // folder.
    const QString folder = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);

    const Run r = admin({QStringLiteral("init"), folder});
    QVERIFY(r.exitCode != 0);
    // The refusal is a single line.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.startsWith("varnick-admin: "), r.err.constData());
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // Nothing is added to or removed from the folder, and a planted database keeps its bytes.
    QCOMPARE(entries(dir.path()), before);
    if (existingDatabase)
        QCOMPARE(fileBytes(dbPath), QByteArray("precious data"));
}

void TestAdmin::initSetsTheThresholds_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("thresholds"); // stored and read back; empty: refused
    QTest::addColumn<QString>("message");

    QTest::newRow("without --thresholds the settings' defaults stand: 2, 3 and 4 s")
        << QStringList{} << QList<int>{2, 3, 4} << "";
    QTest::newRow("--thresholds are stored in the settings")
        << QStringList{"--thresholds", "60,120,180"} << QList<int>{60, 120, 180} << "";
    QTest::newRow("two thresholds are refused")
        << QStringList{"--thresholds", "60,120"} << QList<int>{} << "three numbers";
    QTest::newRow("letters are refused")
        << QStringList{"--thresholds", "1m,2m,3m"} << QList<int>{} << "three numbers";
    QTest::newRow("a negative number is refused")
        << QStringList{"--thresholds", "-5,120,180"} << QList<int>{} << "three numbers";
    // 90000 s is beyond a day, which is 86400 s.
    QTest::newRow("more than a day is refused")
        << QStringList{"--thresholds", "60,120,90000"} << QList<int>{} << "three numbers";
    QTest::newRow("thresholds that do not rise are refused")
        << QStringList{"--thresholds", "120,60,180"} << QList<int>{} << "must rise";
    // The first warning must also lie above 0 s.
    QTest::newRow("a first warning at 0 s is refused")
        << QStringList{"--thresholds", "0,60,180"} << QList<int>{} << "must rise";
    QTest::newRow("an option of seed-demo is refused")
        << QStringList{"--days", "3"} << QList<int>{} << "usage";
}

void TestAdmin::initSetsTheThresholds()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, thresholds);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const Run r = admin(QStringList{QStringLiteral("init"), dir.path()} + options);
    if (thresholds.isEmpty()) {
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        // A refused init writes nothing, not even the settings file.
        QVERIFY(entries(dir.path()).isEmpty());
        return;
    }
    QVERIFY2(r.exitCode == 0, r.err.constData());
    auto db = openInstallation(dir.path());
    QVERIFY(db);
    // What the program reads at its start.
    COMMON_CONFIG config;
    CommonConfigDerived derived;
    // Reads the settings back the way the program does at its start, rather than trusting what the
    // command printed.
    ConfigStore(*db).LoadCommonConfig(config, derived, dir.path());
    QCOMPARE(QList<int>({int(config.Warning1.Threshold), int(config.Warning2.Threshold),
                         int(config.FinalThreshold)}),
             thresholds);
    QCOMPARE(config.TimeRecordAfterFinal, 0); // the other settings keep their defaults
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
    // 3 days at 40 calls a day give 120 records, on 3 distinct dates.
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord"), 120);
    QCOMPARE(count("SELECT count(DISTINCT CallDate) FROM TB_CallRecord"), 3);
    // The calls per day are counted, and kept from here on.
    QCOMPARE(
        count("SELECT count(*) FROM TB_CallDayCount c WHERE Calls = (SELECT count(*) FROM TB_CallRecord r "
              "WHERE r.CallDate = c.CallDate)"),
        3);
    QVERIFY(Schema::dayCountsKept(*db));
    QCOMPARE(count("SELECT count(*) FROM TB_Caller"), 12);
    QCOMPARE(count("SELECT count(DISTINCT Type) FROM TB_Users"), 3);
    QCOMPARE(count("SELECT count(*) FROM TB_Users WHERE UPass NOT LIKE '$argon2id$%'"), 0);
    // Two duty shifts end earlier in the day than they start, which means they cross midnight.
    QCOMPARE(count("SELECT count(*) FROM TB_Onduty WHERE STime > ETime"), 2); // across midnight
    QCOMPARE(count("SELECT count(*) FROM TB_Layer WHERE ParentID = 0 AND NodeLevel = 1"), 2);
    QCOMPARE(count("SELECT count(*) FROM TB_ServiceType WHERE KeyCode = 10"), 0);
    // Demo calls are only in states 2 and 5. State 5 rows carry no handling time or person, and
    // state 2 rows were handled by the person who served them.
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord WHERE State NOT IN (2, 5)"), 0);
    QCOMPARE(
        count(
            "SELECT count(*) FROM TB_CallRecord WHERE State = 5 AND (ProcTime <> 0 OR ProcPersonnel <> '')"),
        0);
    QCOMPARE(count("SELECT count(*) FROM TB_CallRecord WHERE State = 2 AND ProcPersonnel <> SERPersonnel"),
             0);
    // The stored common settings must have this exact length, which COMMON_CONFIG::fromBytes reads
    // below.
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
    // Layer holds the root picture and the two layers' pictures, and the refused run adds none.
    QCOMPARE(entries(dir.filePath(QStringLiteral("Layer"))).size(), 3);
}

// The demo's plans: the root picture (home.png) and one per layer, each
// layer one level below its parent, every icon inside its parent's picture
// and every button on a plan, inside it.
void TestAdmin::seedDemoDrawsAndPlacesItsFloor()
{
    QTemporaryDir dir;
    QVERIFY(admin({QStringLiteral("init"), dir.path()}).exitCode == 0);
    const Run seeded = admin({QStringLiteral("seed-demo"), dir.path(), QStringLiteral("--days"),
                              QStringLiteral("1"), QStringLiteral("--calls-per-day"), QStringLiteral("1")});
    QVERIFY2(seeded.exitCode == 0, seeded.err.constData());
    auto db = openInstallation(dir.path());
    QVERIFY(db);

    const QString layerDir = dir.filePath(QStringLiteral("Layer/"));
    // Layer 0 is the root, drawn as home.png at level 0, so the top layers can find their parent.
    QHash<int, QImage> pictures{{0, QImage(layerDir + QStringLiteral("home.png"))}};
    QHash<int, int> levels{{0, 0}};
    Statement layers = db->prepare(QStringLiteral(
        "SELECT ID, ParentID, NodeLevel, FileName, x, y, LayerName FROM TB_Layer ORDER BY ID"));
    QStringList names;
    while (layers.next()) {
        const int id = layers.integer(0);
        const int parent = layers.integer(1);
        // Rows come in ID order, and a parent must already be seen for its level and picture to be
        // known.
        QVERIFY2(levels.contains(parent), "a layer's parent comes first");
        QCOMPARE(layers.integer(2), levels[parent] + 1);
        levels[id] = levels[parent] + 1;
        pictures[id] = QImage(layerDir + layers.text(3));
        // A point must lie at least 17 px inside the parent picture. For a picture 800 px wide, x
        // may run from 17 to 782.
        const QRect inside = QRect(QPoint(0, 0), pictures[parent].size()).adjusted(17, 17, -17, -17);
        QVERIFY2(inside.contains(layers.integer(4), layers.integer(5)), qPrintable(layers.text(6)));
        names << layers.text(6);
    }
    QCOMPARE(names, QStringList({QStringLiteral("Dining Hall"), QStringLiteral("Terrace")}));
    // Drawn plans, not blank pages: many colours on each.
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        QVERIFY2(it.value().width() >= 800, qPrintable(QString::number(it.key())));
        QSet<QRgb> colours;
        // Sampling every 7th pixel in both directions gives more than 100 samples per row of an
        // 800 px picture. More than 50 distinct colours rules out a blank or flat page.
        for (int y = 0; y < it.value().height(); y += 7) {
            for (int x = 0; x < it.value().width(); x += 7)
                colours.insert(it.value().pixel(x, y));
        }
        QVERIFY2(colours.size() > 50, qPrintable(QString::number(it.key())));
    }

    Statement buttons = db->prepare(QStringLiteral("SELECT SName, LayerID, x, y, w, h FROM TB_Caller"));
    int placed = 0;
    while (buttons.next()) {
        const int layer = buttons.integer(1);
        // Every button sits on a real layer, never on the root picture.
        QVERIFY2(layer > 0 && pictures.contains(layer), qPrintable(buttons.text(0)));
        const QRect inside = QRect(QPoint(0, 0), pictures[layer].size()).adjusted(17, 17, -17, -17);
        QVERIFY2(inside.contains(buttons.integer(2), buttons.integer(3)), qPrintable(buttons.text(0)));
        // Every button is 32 wide, and all 12 callers are placed.
        QCOMPARE(buttons.integer(4), 32);
        ++placed;
    }
    QCOMPARE(placed, 12);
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
    // Each row names the folder as "{dir}", which becomes this test's empty temporary folder.
    args.replaceInStrings(QStringLiteral("{dir}"), dir.path());
    const Run r = admin(args);
    QVERIFY(r.exitCode != 0);
    QVERIFY(!r.err.isEmpty());
    // No refusal may create anything in the folder.
    QVERIFY(entries(dir.path()).isEmpty());
}

void TestAdmin::checkPackNamesWhatAPackBreaks()
{
    QFile english(QStringLiteral(":/strings/English.lang"));
    QVERIFY(english.open(QIODevice::ReadOnly));
    const QByteArray complete = english.readAll();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LangXX.dll"));
    const auto write = [&path](const QByteArray& content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    };

    write(complete);
    Run r = admin({QStringLiteral("check-pack"), path});
    QCOMPARE(r.exitCode, 0);
    // A pack equal to the shipped English one is reported complete, with exit code 0.
    QCOMPARE(r.out, (path + QStringLiteral(": complete\n")).toUtf8());

    // One string left out, one of its own, one with its placeholders swapped.
    QByteArray broken = complete;
    broken.replace("117=COM%d open failure\n", "4711=Extra\n");
    // Swaps the two placeholders of string 594, as they appear in the English text.
    broken.replace("594=Uploading No. %d Message ( %s )", "594=Uploading Message ( %s ) No. %d");
    write(broken);
    r = admin({QStringLiteral("check-pack"), path});
    QCOMPARE(r.exitCode, 1);
    const int line = static_cast<int>(broken.left(broken.indexOf("594=")).count('\n')) + 1;
    QStringList expected{
        QStringLiteral("line %1: string 594: the placeholders are %s %d where the English text has %d %s")
            .arg(line),
        QStringLiteral("string 117 is missing"), QStringLiteral("string 4711 is unknown")};
    // Each problem is printed on its own line, prefixed by the pack's path. The placeholder
    // problem comes first, then missing strings, then unknown ones.
    QCOMPARE(QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected.replaceInStrings(QRegularExpression(QStringLiteral("^")), path + QStringLiteral(": ")));
    QVERIFY(r.err.startsWith("varnick-admin: "));
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
