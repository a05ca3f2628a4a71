/*
 * Tests how DataContext starts from an installation folder. It covers the settings file that
 * InstallSettings creates or reads, the root folder InstallFolder picks, and the database that
 * start opens, refuses or opens read-only. Every refusal is checked for both the path and the
 * cause it names. Tests that capture logged lines install a sink with setDebugSink and clear it
 * again right after start. Tests that need a folder or file to be really read-only drop rights
 * with WithoutPrivileges and skip when its problem() is not empty.
 */
#include "DataContext.h"
#include "DebugOutput.h"
#include "Schema.h"
#include "TestSupport.h"
#include "TextField.h"
#include "WithoutPrivileges.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

namespace {

// An installation folder with a database under the default key.
std::unique_ptr<Database> makeInstallation(const QString& folder)
{
    // The key equals the Password that a new settings file defaults to, as
    // settingsFileHasDefaultsAndPrivateMode checks, so start can open this database with default
    // settings.
    return createTestDatabase(folder, QStringLiteral("80264708826"));
}

} // namespace

class TestDataContext : public QObject
{
    Q_OBJECT

private slots:
    void startWithoutDatabaseMakesOnlyLayerFolderAndSettings();
    void startLoadsEverything();
    void settingsFileHasDefaultsAndPrivateMode();
    void editedSettingsAreRead();
    void damagedSettingsAreNamedAndDefaultsStandIn_data();
    void damagedSettingsAreNamedAndDefaultsStandIn();
    void serialDevicePaths_data();
    void serialDevicePaths();
    void installRootIsTheProgramFolderWhenWritable();
    void databaseThatCannotServeIsRefusedWithItsCause_data();
    void databaseThatCannotServeIsRefusedWithItsCause();
    void causeTellsWhereTheProgramLookedInstead();
    void readOnlyProgramFolderIsPassedOver();
    void readOnlyDatabaseFileRunsWithAWriteProblem();
    void databaseInAReadOnlyFolderIsNamed_data();
    void databaseInAReadOnlyFolderIsNamed();
};

void TestDataContext::startWithoutDatabaseMakesOnlyLayerFolderAndSettings()
{
    QTemporaryDir dir;
    QStringList lines;
    // Collects logged lines to confirm that the failure was also logged.
    setDebugSink([&lines](const QString& line) { lines << line; });
    DataContext data;
    QString error;
    QVERIFY(!data.start(dir.path(), &error));
    setDebugSink(nullptr);
    QVERIFY(error.contains(QLatin1String("Varnick.db")));
    QVERIFY(!lines.isEmpty());
    QVERIFY(!data.db);
    // Exactly two entries result, the Layer folder and the settings file: no database file and no
    // Export folder are made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("Layer"), QStringLiteral("Varnick.ini")}));
}

void TestDataContext::startLoadsEverything()
{
    QTemporaryDir dir;
    {
        auto db = makeInstallation(dir.path());
        db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (1, 'Table 1'), (2, 'Table 2')"));
        db->exec(QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (11, 'Coffee')"));
        db->exec(QStringLiteral("INSERT INTO TB_Resource (ResName) VALUES ('Bell')"));
        ConfigStore store(*db);
        store.writeValue(QStringLiteral("AppName"), TextField::toUtf16Value(QStringLiteral("Bistro")));
        // The name is saved in mixed case; start exposes it lower-cased.
        store.SaveLanguageDll(QStringLiteral("LangFR.dll"));
    }

    DataContext data;
    QString error;
    QVERIFY2(data.start(dir.path(), &error), qPrintable(error));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Layer"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Export"))).isDir());
    // No "common" record was saved, so the default name applies.
    QCOMPARE(data.config.CustomerName, QStringLiteral("Halvern"));
    // With no record, ExportDir falls back to root + "Export", which start also creates.
    QCOMPARE(data.config.ExportDir, data.folder.root + QStringLiteral("Export"));
    QCOMPARE(data.derived.layerDir, data.folder.layerDir);
    QCOMPARE(data.appName, QStringLiteral("Bistro"));
    QCOMPARE(data.languageDll, QStringLiteral("langfr.dll"));
    QCOMPARE(data.lists.callers().size(), size_t(2));
    QCOMPARE(data.lists.serviceTypeText(11), QStringLiteral("Coffee"));
    QCOMPARE(data.lists.resources().size(), size_t(1));
    // No user is logged in yet, which shows as an accessType of -1.
    QCOMPARE(data.login.accessType, -1);
    QVERIFY(!data.login.loggedIn());

    // shutdown closes the database and empties the cached lists.
    data.shutdown();
    QVERIFY(!data.db);
    QVERIFY(data.lists.callers().empty());
}

void TestDataContext::settingsFileHasDefaultsAndPrivateMode()
{
    QTemporaryDir dir;
    InstallSettings settings;
    QString error;
    QVERIFY2(InstallSettings::loadOrCreate(dir.path(), &settings, &error), qPrintable(error));
    const QString path = dir.filePath(QStringLiteral("Varnick.ini"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read and write the file (0600), since it holds the database password.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(settings.databasePassword, QStringLiteral("80264708826"));
    QCOMPARE(settings.defaultUserPassword, QStringLiteral("870870"));
    QCOMPARE(settings.deviceCodepage, QStringLiteral("CP1252"));
    QVERIFY(settings.serialPortOverrides.isEmpty());
    const QByteArray text = fileBytes(path);
    // A new file starts with the [Database] and [Users] sections in this order.
    QVERIFY(text.startsWith("[Database]\nPassword=80264708826\n[Users]\nDefaultPassword=870870\n"));
    // The serial port mapping appears only as a commented example line.
    QVERIFY(text.contains("; COM3=/dev/serial/by-id/usb-XYZ-if00-port0\n"));

    // An existing file is read, never rewritten.
    QVERIFY(!InstallSettings::writeDefaults(path, &error));
    QCOMPARE(fileBytes(path), text);
}

void TestDataContext::editedSettingsAreRead()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A value holding a semicolon is quoted, as in any INI file.
    file.write("[Database]\nPassword=\"s3cret;x\"\n[Device]\nCodepage=CP1251\n[SerialPorts]\n"
               "COM3=/dev/serial/by-id/usb-XYZ-if00-port0\nCOMx=/dev/null\nCOM5=\n");
    file.close();
    InstallSettings settings;
    QVERIFY(InstallSettings::loadOrCreate(dir.path(), &settings, nullptr));
    QCOMPARE(settings.databasePassword, QStringLiteral("s3cret;x"));
    QCOMPARE(settings.defaultUserPassword, QStringLiteral("870870"));
    QCOMPARE(settings.deviceCodepage, QStringLiteral("CP1251"));
    // Only COM3 counts: "COMx" has no number and "COM5=" has an empty path, so both are dropped.
    QCOMPARE(settings.serialPortOverrides.size(), 1);
    QCOMPARE(settings.serialDevicePath(3), QStringLiteral("/dev/serial/by-id/usb-XYZ-if00-port0"));
    // COM5 then falls back to its default device, /dev/ttyS4.
    QCOMPARE(settings.serialDevicePath(5), QStringLiteral("/dev/ttyS4"));
}

void TestDataContext::damagedSettingsAreNamedAndDefaultsStandIn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("codepage");
    QTest::addColumn<QString>("com3");    // where COM3 leads
    QTest::addColumn<QString>("problem"); // "@" stands for the file's path; empty: read whole

    // A complete file of eight lines with every section and key.
    const QByteArray whole = "[Database]\nPassword=k1\n[Users]\nDefaultPassword=870870\n[Device]\n"
                             "Codepage=CP1251\n[SerialPorts]\nCOM3=/dev/ttyUSB7\n";
    const QString defaults = "80264708826";
    QTest::newRow("a whole file is read without a word") << whole << "k1"
                                                         << "CP1251"
                                                         << "/dev/ttyUSB7"
                                                         << "";
    // Each byte is (i * 151 + 17) mod 256; for example, 17 at i = 0 and 168 at i = 1.
    QByteArray random(512, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 151 + 17) % 256);
    // Without a mapping read, COM3 leads to its default device, /dev/ttyS2.
    QTest::newRow("random bytes") << random << defaults << "CP1252"
                                  << "/dev/ttyS2"
                                  << "@ is no text file: built-in defaults are used";
    QTest::newRow("an empty file") << QByteArray() << defaults << "CP1252"
                                   << "/dev/ttyS2"
                                   << "@ is empty: built-in defaults are used";
    QTest::newRow("a file of comments and blanks is empty")
        << QByteArray("; nothing here\n\n# nor here\n") << defaults << "CP1252"
        << "/dev/ttyS2"
        << "@ is empty: built-in defaults are used";
    // The problem text joins its parts with "; ", names every missing key and section, and ends
    // with ": built-in defaults are used".
    QTest::newRow("text without sections")
        << QByteArray("Password=k1\nthe quick brown fox\n") << defaults << "CP1252"
        << "/dev/ttyS2"
        << "@: line 1 is no setting; missing [Database] Password, [Users] DefaultPassword, [Device] "
           "Codepage, "
           "[SerialPorts]: built-in defaults are used";
    // Values that are present are kept, while the missing section and key are named.
    QTest::newRow("missing sections, the COM mappings among them")
        << QByteArray("[Database]\nPassword=k1\n[Device]\nCodepage=CP1251\n") << "k1"
        << "CP1251"
        << "/dev/ttyS2"
        << "@: missing [Users] DefaultPassword, [SerialPorts]: built-in defaults are used";
    // Engine and Connection replace Password: nothing is reported missing, and the database
    // password stays at its default.
    QTest::newRow("a station of a site database needs no database key")
        << QByteArray(whole).replace("Password=k1", "Engine=PostgreSQL\nConnection=\"host=db.local\"")
        << defaults << "CP1251"
        << "/dev/ttyUSB7"
        << "";
    QTest::newRow("a line that is no setting among good ones") << whole + "COM4 /dev/ttyUSB1\n"
                                                               << "k1"
                                                               << "CP1251"
                                                               << "/dev/ttyUSB7"
                                                               << "@: line 9 is no setting";
    QTest::newRow("a comma in a value is part of it")
        << QByteArray(whole).replace("Password=k1", "Password=secret,key") << "secret,key"
        << "CP1251"
        << "/dev/ttyUSB7"
        << "";
    // Spaces around "=" are trimmed, the quoted value keeps ";" and ",", and the text after the
    // closing quote is a comment.
    QTest::newRow("quotes keep a semicolon and a comma")
        << QByteArray(whole).replace("Password=k1", "Password = \"a;b, c\" ; the key") << "a;b, c"
        << "CP1251"
        << "/dev/ttyUSB7"
        << "";
    QTest::newRow("an unquoted semicolon starts a comment")
        << QByteArray(whole).replace("Password=k1", "Password=k2 ; the key") << "k2"
        << "CP1251"
        << "/dev/ttyUSB7"
        << "";
    // An unclosed quote voids the whole line, so Password is reported missing and the default key
    // applies.
    QTest::newRow("a quote left open is no setting")
        << QByteArray(whole).replace("Password=k1", "Password=\"k2") << defaults << "CP1251"
        << "/dev/ttyUSB7"
        << "@: line 2 is no setting; missing [Database] Password: built-in defaults are used";
    QTest::newRow("an unknown code page") << QByteArray(whole).replace("CP1251", "KLINGON-8") << "k1"
                                          << "CP1252"
                                          << "/dev/ttyUSB7"
                                          << "@: the code page \"KLINGON-8\" is unknown: CP1252 is used";
}

void TestDataContext::damagedSettingsAreNamedAndDefaultsStandIn()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QString, codepage);
    QFETCH(QString, com3);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnick.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    InstallSettings settings;
    QString error;
    QVERIFY2(InstallSettings::loadOrCreate(dir.path(), &settings, &error), qPrintable(error));
    // "@" in the expected text is replaced by the file's path.
    QCOMPARE(settings.problem, QString(problem).replace(QLatin1Char('@'), path));
    QCOMPARE(settings.databasePassword, password);
    QCOMPARE(settings.deviceCodepage, codepage);
    QCOMPARE(settings.serialDevicePath(3), com3);
    // The file is read, never rewritten.
    QCOMPARE(fileBytes(path), content);
}

void TestDataContext::serialDevicePaths_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    // COM1 to COM16 map to ttyS0 to ttyS15, COM17 to COM40 to ttyUSB0 to ttyUSB23, and COM41 to
    // COM63 to ttyACM0 to ttyACM22; COM64 and -1 give an empty path.
    QTest::newRow("COM1") << 1 << "/dev/ttyS0";
    QTest::newRow("COM16") << 16 << "/dev/ttyS15";
    QTest::newRow("COM17") << 17 << "/dev/ttyUSB0";
    QTest::newRow("COM40") << 40 << "/dev/ttyUSB23";
    QTest::newRow("COM41") << 41 << "/dev/ttyACM0";
    QTest::newRow("COM63") << 63 << "/dev/ttyACM22";
    QTest::newRow("COM64 has no device") << 64 << "";
    QTest::newRow("no port selected") << -1 << "";
}

void TestDataContext::serialDevicePaths()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(InstallSettings::defaultSerialDevicePath(port), device);
}

void TestDataContext::installRootIsTheProgramFolderWhenWritable()
{
    QTemporaryDir dir;
    // A writable program folder is itself the root, returned with a trailing slash.
    QCOMPARE(InstallFolder::resolveRoot(dir.path()), dir.path() + QLatin1Char('/'));
    const InstallFolder folder = InstallFolder::at(dir.path());
    QCOMPARE(folder.databasePath(), dir.path() + QStringLiteral("/Varnick.db"));
    QCOMPARE(folder.layerDir, dir.path() + QStringLiteral("/Layer/"));
}

void TestDataContext::databaseThatCannotServeIsRefusedWithItsCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");

    QTest::newRow("a missing file") << "missing"
                                    << "no such database file";
    QTest::newRow("a 0-byte file is refused and stays at 0 bytes") << "empty"
                                                                   << "empty (0 bytes)";
    QTest::newRow("a database encrypted with another key") << "other key"
                                                           << "wrong database key";
    QTest::newRow("a file of text") << "text"
                                    << "wrong database key, or the file is no database";
    QTest::newRow("a plain SQLite database") << "plain"
                                             << "plain SQLite database";
    QTest::newRow("a database without the call history") << "no history"
                                                         << "tables TB_CallRecord are missing";
    // The listed missing tables begin with TB_Config, TB_Caller, TB_Layer in that order.
    QTest::newRow("a database without any of the tables") << "no tables"
                                                          << "TB_Config, TB_Caller, TB_Layer";
}

void TestDataContext::databaseThatCannotServeIsRefusedWithItsCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    // On a server only the missing-table case applies, since the other cases are about the file.
    if (testsOnServer() && kind != QLatin1String("no history"))
        QSKIP("about the encrypted file");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnick.db"));
    const QString key = QStringLiteral("80264708826");
    // "empty" opens the file for writing and writes nothing, which leaves 0 bytes on disk.
    if (kind == QLatin1String("empty") || kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            file.write(QByteArray("no database here\n").repeated(100));
    } else if (kind == QLatin1String("other key")) {
        Schema::create(*Database::create(path, QStringLiteral("another key")));
    } else if (kind == QLatin1String("plain")) {
        // The shell without a key writes a plain file.
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        QVERIFY2(!shell.isEmpty(), "sqlcipher is installed by scripts/setup");
        QCOMPARE(QProcess::execute(shell, {path, QStringLiteral("CREATE TABLE TB_Config (PName TEXT);")}), 0);
        QVERIFY(fileBytes(path).startsWith("SQLite format 3"));
    } else if (kind == QLatin1String("no history")) {
        makeInstallation(dir.path())->exec(QStringLiteral("DROP TABLE TB_CallRecord"));
    } else if (kind == QLatin1String("no tables")) {
        // A new keyed database with no tables at all.
        Database::create(path, key);
    }
    // After the refused start the file must be byte for byte the same.
    const QByteArray before = fileBytes(path);
    // On a server, the error names the database address instead of the file path.
    const QString named = testsOnServer() ? testDatabaseAddress(dir.path(), key).name() : path;

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    DataContext data;
    QString error;
    const bool started = data.start(dir.path(), &error);
    setDebugSink(nullptr);
    QVERIFY(!started);
    QVERIFY(!data.db);
    // The error starts with the name and a colon, followed by the cause.
    QVERIFY2(error.startsWith(named + QLatin1Char(':')), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    // The same error text is also logged as one line.
    QVERIFY(lines.contains(error));
    QCOMPARE(fileBytes(path), before);
    // A missing file is not created by the failed start.
    QCOMPARE(QFileInfo::exists(path), kind != QLatin1String("missing") && !testsOnServer());
}

void TestDataContext::causeTellsWhereTheProgramLookedInstead()
{
    QTemporaryDir dir;
    // A hand-made decision in which the program folder was skipped, so start's error must carry
    // the note.
    InstallFolder::RootDecision decision;
    decision.root = dir.path() + QLatin1Char('/');
    decision.programDir = QStringLiteral("/opt/varnick/bin/");
    decision.programDirSkipped = true;
    setDebugSink([](const QString&) {});
    DataContext data;
    QString error;
    QVERIFY(!data.start(decision, &error));
    setDebugSink(nullptr);
    // The note drops the program folder's trailing slash: "/opt/varnick/bin is read-only; looked
    // in <root>".
    QCOMPARE(error, QStringLiteral(
                        "%1Varnick.db: no such database file (/opt/varnick/bin is read-only; looked in %1)")
                        .arg(decision.root));
}

void TestDataContext::readOnlyProgramFolderIsPassedOver()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(program));
    // Drops rights so the permission change below actually binds.
    WithoutPrivileges user(dir.path());
    if (!user.problem().isEmpty())
        QSKIP(qPrintable(user.problem()));
    // Removes every write bit from the program folder.
    QVERIFY(QFile::setPermissions(program,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const InstallFolder::RootDecision decision = InstallFolder::decideRoot(program);
    // Rights are restored before the checks, because a failing QVERIFY returns at once.
    user.restore();
    QVERIFY(decision.programDirSkipped);
    QCOMPARE(decision.programDir, program + QLatin1Char('/'));
    // The fallback root ends in the application's own folder name, with a trailing slash.
    QVERIFY(decision.root.endsWith(QLatin1String("/Varnick/")));
    QCOMPARE(decision.note(), QStringLiteral("%1 is read-only; looked in %2").arg(program, decision.root));

    // A writable folder is used as it is and carries no note.
    const InstallFolder::RootDecision writable = InstallFolder::decideRoot(dir.path());
    QVERIFY(!writable.programDirSkipped);
    QCOMPARE(writable.note(), QString());
}

void TestDataContext::readOnlyDatabaseFileRunsWithAWriteProblem()
{
    if (testsOnServer())
        QSKIP("about a read-only encrypted file");
    QTemporaryDir dir;
    {
        auto db = makeInstallation(dir.path());
        db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (1, 'Table 1')"));
    }
    QString error;
    InstallSettings settings;
    QVERIFY2(InstallSettings::loadOrCreate(dir.path(), &settings, &error), qPrintable(error));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Layer"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Export"))));

    const QString path = dir.filePath(QStringLiteral("Varnick.db"));
    WithoutPrivileges user(dir.path());
    if (!user.problem().isEmpty())
        QSKIP(qPrintable(user.problem()));
    // The database file becomes read-only for everyone, while its folder stays writable.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    DataContext data;
    const bool started = data.start(dir.path(), &error);
    setDebugSink(nullptr);
    QVERIFY2(started, qPrintable(error));
    // start succeeds but records the cause in writeProblem, which is also logged.
    QCOMPARE(data.writeProblem,
             QStringLiteral("%1 takes no writes: the file is read-only").arg(data.folder.databasePath()));
    QVERIFY(lines.contains(data.writeProblem));
    QCOMPARE(data.lists.callers().size(), size_t(1));
    // Writes through the opened database throw DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, data.db->exec(QStringLiteral("DELETE FROM TB_Caller")));
    data.shutdown();
}

void TestDataContext::databaseInAReadOnlyFolderIsNamed_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("cause"); // in the error, or in the write problem when it runs

    // A rollback journal is made only for a write: reading works.
    QTest::newRow("a database with a rollback journal runs, and its writes are refused")
        << "delete" << true << "takes no writes: unable to open database file; the folder";
    // The log and its index have to be made before the first read.
    QTest::newRow("a database in WAL mode cannot be read there and is refused")
        << "wal" << false << "unable to open database file; the folder";
}

void TestDataContext::databaseInAReadOnlyFolderIsNamed()
{
    QFETCH(QString, journal);
    QFETCH(bool, runs);
    QFETCH(QString, cause);
    if (testsOnServer())
        QSKIP("about the encrypted file in a read-only folder");
    QTemporaryDir dir;
    // The journal mode is switched before the folder is locked.
    makeInstallation(dir.path())->exec(QStringLiteral("PRAGMA journal_mode=") + journal);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Layer"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Export"))));
    InstallSettings settings;
    QVERIFY(InstallSettings::loadOrCreate(dir.path(), &settings, nullptr));

    WithoutPrivileges user(dir.path());
    if (!user.problem().isEmpty())
        QSKIP(qPrintable(user.problem()));
    // The owner can list and enter the folder but cannot create files in it.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    setDebugSink([](const QString&) {});
    DataContext data;
    QString error;
    const bool started = data.start(dir.path(), &error);
    setDebugSink(nullptr);
    // Shutdown and restoring the write bit come before any check, so a failing check cannot leave
    // the folder undeletable.
    data.shutdown();
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    user.restore();

    const QString folderNamed = QStringLiteral("the folder %1 is read-only").arg(dir.path());
    QCOMPARE(started, runs);
    // When start runs, the cause lies in writeProblem; otherwise it lies in the error.
    const QString text = runs ? data.writeProblem : error;
    QVERIFY2(text.startsWith(dir.filePath(QStringLiteral("Varnick.db"))), qPrintable(text));
    QVERIFY2(text.contains(cause) && text.contains(folderNamed), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestDataContext)
#include "tst_datacontext.moc"
