#include "Database.h"
#include "InstallSettings.h"
#include "PasswordHash.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

// The copy between an installation's encrypted file and a site database. The
// cases on the server run in tst_copy_pg, on the server VARNICK_TEST_PG names;
// tst_copy runs the rest.
namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run admin(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(VARNICK_ADMIN_PATH), args);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

std::unique_ptr<Database> openFolder(const QString& folder)
{
    InstallSettings settings;
    QString error;
    if (!InstallSettings::loadOrCreate(folder, &settings, &error))
        qWarning("%s", qPrintable(error));
    const DatabaseAddress address =
        settings.databaseAddress(QDir(folder).filePath(QStringLiteral("Varnick.db")), folder, &error);
    auto db = Database::open(address, &error);
    if (!db)
        qWarning("%s", qPrintable(error));
    return db;
}

// Every row of every table of an encrypted file, in the order the file keeps
// them, each value with its kind. A text in TB_Config.PValue is written as a
// blob when `configTextsAsBlobs`: the server keeps that column's values as
// bytes alone.
QStringList dump(Database& db, bool configTextsAsBlobs)
{
    QStringList lines;
    for (const QString& table : Schema::tables()) {
        QStringList columns;
        Statement info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (info.next())
            columns << info.text(1);
        QStringList parts;
        for (const QString& column : std::as_const(columns))
            parts << QStringLiteral("typeof(%1), %1").arg(column);
        // Rows in the order they were written, but the versions, which the
        // triggers write in the order the tables were filled.
        const QString order =
            table == QLatin1String("TB_TableVersion") ? QStringLiteral("TableName") : QStringLiteral("rowid");
        Statement rows = db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                        .arg(parts.join(QStringLiteral(", ")), table, order));
        while (rows.next()) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i) {
                QString kind = rows.text(2 * i);
                if (configTextsAsBlobs && kind == QLatin1String("text") &&
                    columns.at(i) == QLatin1String("PValue"))
                    kind = QStringLiteral("blob");
                QString value;
                if (kind == QLatin1String("blob")) {
                    const QByteArray bytes = rows.blob(2 * i + 1).value_or(rows.text(2 * i + 1).toUtf8());
                    value = QString::fromLatin1(
                        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
                } else {
                    value = rows.text(2 * i + 1);
                }
                values << kind + QLatin1Char(':') + value;
            }
            lines << table + QStringLiteral(": ") + values.join(QLatin1Char('|'));
        }
    }
    return lines;
}

// Settings in the folder that name the site database.
void nameSiteDatabase(const QString& folder, const QString& connection)
{
    QFile file(QDir(folder).filePath(QStringLiteral("Varnick.ini")));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("%s", qPrintable(file.errorString()));
    file.write(QStringLiteral("[Database]\nPassword=unused\nEngine=postgresql\nConnection=\"%1\"\n[Users]\n"
                              "DefaultPassword=870870\n[Device]\nCodepage=CP1252\n[SerialPorts]\n")
                   .arg(connection)
                   .toUtf8());
}

qint64 rowsOnServer(const QString& connection, const QString& table)
{
    auto db = Database::open(DatabaseAddress::server(connection));
    return db ? scalar(*db, QStringLiteral("SELECT count(*) FROM %1").arg(table)) : -1;
}

} // namespace

// A case on the server: skipped in tst_copy, failed in tst_copy_pg without a server.
#define ON_THE_SERVER()                                                                                      \
    do {                                                                                                     \
        if (!testsOnServer())                                                                                \
            QSKIP("runs in tst_copy_pg, on the test server");                                                \
        if (qEnvironmentVariableIsEmpty("VARNICK_TEST_PG"))                                                  \
            QFAIL("VARNICK_TEST_PG names no server: scripts/test.sh starts one (scripts/pg-cluster start "   \
                  "DIR, then source DIR/env)");                                                              \
    } while (false)

class TestCopy : public QObject
{
    Q_OBJECT

private slots:
    void copiesADemoInstallationAndBackUnchanged();
    void refusesATargetThatHoldsRows_data();
    void refusesATargetThatHoldsRows();
    void refusesASourceOfAnotherSchemaVersion_data();
    void refusesASourceOfAnotherSchemaVersion();
    void refusesAPasswordInTheConnectionString_data();
    void refusesAPasswordInTheConnectionString();
    void initMakesASiteDatabaseOnce();
};

// A demo installation (pictures included) copied to the server and from
// there to a new folder, or straight to a new folder without a server, comes
// out the same, row by row and value by value.
void TestCopy::copiesADemoInstallationAndBackUnchanged()
{
    QTemporaryDir source;
    QTemporaryDir back;
    QVERIFY(admin({QStringLiteral("init"), source.path()}).exitCode == 0);
    const Run seeded = admin({QStringLiteral("seed-demo"), source.path(), QStringLiteral("--days"),
                              QStringLiteral("3"), QStringLiteral("--calls-per-day"), QStringLiteral("50")});
    QVERIFY2(seeded.exitCode == 0, seeded.err.constData());
    {
        auto db = openFolder(source.path());
        QVERIFY(db);
        // A note kept as text among the settings' bytes.
        execSql(*db, QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES ('Note', 'kept as text')"));
        // A day whose calls were all deleted keeps its row, of 0 calls.
        execSql(*db, QStringLiteral(
                         "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) VALUES (20261201, 5, 1)"));
        execSql(*db, QStringLiteral("DELETE FROM TB_CallRecord WHERE CallDate=20261201"));
        QCOMPARE(scalar(*db, QStringLiteral("SELECT Calls FROM TB_CallDayCount WHERE CallDate=20261201")), 0);
    }

    const bool server = testsOnServer();
    if (server) {
        ON_THE_SERVER();
        const QString site = newTestSchema();
        const Run there = admin({QStringLiteral("copy"), source.path(), site});
        QVERIFY2(there.exitCode == 0, there.err.constData());
        QVERIFY2(there.out.contains("TB_CallRecord: 150 rows\n"), there.out.constData());
        QVERIFY2(there.out.contains("TB_CallDayCount: 4 rows\n"), there.out.constData());
        QVERIFY2(there.out.contains("checked\n"), there.out.constData());
        QVERIFY2(there.out.contains(" to site database \""), there.out.constData());
        // The plan pictures of the folder came along, for the stations.
        const QStringList plans = QDir(QDir(source.path()).filePath(QStringLiteral("Layer")))
                                      .entryList({QStringLiteral("*.png")}, QDir::Files);
        QVERIFY(plans.size() > 1);
        QCOMPARE(rowsOnServer(site, QStringLiteral("TB_LayerPicture")), plans.size());
        QVERIFY2(there.out.contains(QStringLiteral("TB_LayerPicture: %1 rows\n").arg(plans.size()).toUtf8()),
                 there.out.constData());

        // The program opens the copy, and later calls take new ids.
        QTemporaryDir station;
        nameSiteDatabase(station.path(), site);
        {
            auto db = openFolder(station.path());
            QVERIFY(db);
            QVERIFY(Schema::dayCountsKept(*db));
            const qint64 last = scalar(*db, QStringLiteral("SELECT max(ID) FROM TB_CallRecord"));
            execSql(*db,
                    QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) VALUES (20261201, "
                                   "5, 1)"));
            QVERIFY(db->lastInsertRowId() > last);
            execSql(*db, QStringLiteral("INSERT INTO TB_Resource (ResName) VALUES ('new')"));
            execSql(*db, QStringLiteral("INSERT INTO TB_Onduty (UName) VALUES ('new')"));
            execSql(*db, QStringLiteral("DELETE FROM TB_CallRecord WHERE CallDate=20261201"));
            execSql(*db, QStringLiteral("DELETE FROM TB_Resource WHERE ResName='new'"));
            execSql(*db, QStringLiteral("DELETE FROM TB_Onduty WHERE UName='new'"));
        }
        const Run home = admin({QStringLiteral("copy"), station.path(), back.path()});
        QVERIFY2(home.exitCode == 0, home.err.constData());
    } else {
        const Run copied = admin({QStringLiteral("copy"), source.path(), back.path()});
        QVERIFY2(copied.exitCode == 0, copied.err.constData());
        // Every table but TB_Schema, which the target holds already.
        QVERIFY2(
            copied.out.endsWith(
                QStringLiteral("rows in %1 tables, checked\n").arg(Schema::tables().size() - 1).toUtf8()),
            copied.out.constData());
    }

    // A settings file with a key of its own came with the new file.
    QCOMPARE(entries(back.path()),
             QStringList({QStringLiteral("Varnick.db"), QStringLiteral("Varnick.ini")}));
    InstallSettings settings;
    QVERIFY(InstallSettings::loadOrCreate(back.path(), &settings, nullptr));
    InstallSettings sourceSettings;
    QVERIFY(InstallSettings::loadOrCreate(source.path(), &sourceSettings, nullptr));
    QVERIFY(settings.databasePassword != sourceSettings.databasePassword);

    auto original = openFolder(source.path());
    auto copy = openFolder(back.path());
    QVERIFY(original && copy);
    QStringList expected = dump(*original, server);
    QVERIFY(expected.size() > 150);
    QStringList copied = dump(*copy, false);
    if (server) {
        // The rows written and deleted on the server changed those tables;
        // the pictures came from the folder, not its file.
        const QRegularExpression versions(QStringLiteral("^TB_(TableVersion|LayerPicture): "));
        expected.removeIf([&](const QString& line) { return versions.match(line).hasMatch(); });
        copied.removeIf([&](const QString& line) { return versions.match(line).hasMatch(); });
    }
    QVERIFY(expected.filter(QRegularExpression(QStringLiteral("^TB_Resource: .*\\|blob:"))).size() == 2);
    QCOMPARE(copied, expected);
    QCOMPARE(Schema::version(*copy), Schema::latestVersion());
    QVERIFY(Schema::dayCountsKept(*copy));
    // Later calls are counted on the copy too.
    execSql(*copy,
            QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) VALUES (20261201, 5, 1)"));
    QCOMPARE(scalar(*copy, QStringLiteral("SELECT Calls FROM TB_CallDayCount WHERE CallDate=20261201")), 1);
}

void TestCopy::refusesATargetThatHoldsRows_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QString>("message");

    QTest::newRow("a folder made by init holds its first account")
        << false << "already holds 1 rows in TB_Users; copy only into an empty database";
    QTest::newRow("a site database made by init --postgresql holds its first account")
        << true << "already holds 1 rows in TB_Users; copy only into an empty database";
}

// Nothing is added to a target that holds rows, and nothing changes there.
void TestCopy::refusesATargetThatHoldsRows()
{
    QFETCH(bool, onServer);
    QFETCH(QString, message);

    QTemporaryDir source;
    QVERIFY(admin({QStringLiteral("init"), source.path()}).exitCode == 0);
    const Run seeded = admin({QStringLiteral("seed-demo"), source.path(), QStringLiteral("--days"),
                              QStringLiteral("1"), QStringLiteral("--calls-per-day"), QStringLiteral("5")});
    QVERIFY2(seeded.exitCode == 0, seeded.err.constData());

    QTemporaryDir target;
    QString to = target.path();
    QByteArray before;
    if (onServer) {
        ON_THE_SERVER();
        to = newTestSchema();
        QVERIFY(admin({QStringLiteral("init"), QStringLiteral("--postgresql"), to}).exitCode == 0);
    } else {
        QVERIFY(admin({QStringLiteral("init"), target.path()}).exitCode == 0);
        before = fileBytes(target.filePath(QStringLiteral("Varnick.db")));
    }

    const Run refused = admin({QStringLiteral("copy"), source.path(), to});
    QVERIFY(refused.exitCode != 0);
    QVERIFY2(refused.err.contains(message.toUtf8()), refused.err.constData());
    QCOMPARE(refused.err.count('\n'), 1);
    QVERIFY(refused.out.isEmpty());
    if (onServer) {
        QCOMPARE(rowsOnServer(to, QStringLiteral("TB_CallRecord")), 0);
        QCOMPARE(rowsOnServer(to, QStringLiteral("TB_Users")), 1);
    } else {
        QCOMPARE(entries(target.path()),
                 QStringList({QStringLiteral("Varnick.db"), QStringLiteral("Varnick.ini")}));
        QCOMPARE(fileBytes(target.filePath(QStringLiteral("Varnick.db"))), before);
    }

    // Nor is the source its own target.
    const Run itself = admin({QStringLiteral("copy"), source.path(), source.path()});
    QVERIFY(itself.exitCode != 0);
    QVERIFY2(itself.err.contains("already holds"), itself.err.constData());
}

void TestCopy::refusesASourceOfAnotherSchemaVersion_data()
{
    QTest::addColumn<int>("step");        // from this program's version
    QTest::addColumn<QString>("message"); // %1: this program's version
    QTest::newRow("an older one is upgraded by the program first")
        << -1 << "older than this program's %1: start Varnick on it once";
    QTest::newRow("a newer one is copied by the newer program") << 1 << "newer than the version %1";
}

void TestCopy::refusesASourceOfAnotherSchemaVersion()
{
    QFETCH(int, step);
    QFETCH(QString, message);
    QTemporaryDir source;
    QTemporaryDir target;
    QVERIFY(admin({QStringLiteral("init"), source.path()}).exitCode == 0);
    {
        auto db = openFolder(source.path());
        QVERIFY(db);
        execSql(*db, QStringLiteral("UPDATE TB_Schema SET Version=%1").arg(Schema::latestVersion() + step));
    }
    const QByteArray before = fileBytes(source.filePath(QStringLiteral("Varnick.db")));

    const Run refused = admin({QStringLiteral("copy"), source.path(), target.path()});
    QVERIFY(refused.exitCode != 0);
    QVERIFY2(refused.err.contains(message.arg(Schema::latestVersion()).toUtf8()), refused.err.constData());
    QVERIFY(entries(target.path()).isEmpty());
    QCOMPARE(fileBytes(source.filePath(QStringLiteral("Varnick.db"))), before);
}

void TestCopy::refusesAPasswordInTheConnectionString_data()
{
    QTest::addColumn<QStringList>("args"); // {dir}: an empty folder
    const QString secret = QStringLiteral("host=/nonexistent dbname=varnick password=secret");
    QTest::newRow("init --postgresql")
        << QStringList{QStringLiteral("init"), QStringLiteral("--postgresql"), secret};
    QTest::newRow("copy to the site database")
        << QStringList{QStringLiteral("copy"), QStringLiteral("{dir}"), secret};
    QTest::newRow("copy from the site database")
        << QStringList{QStringLiteral("copy"), QStringLiteral("postgresql://varnick:secret@db.lan/varnick"),
                       QStringLiteral("{dir}")};
}

// Refused before any connection is made, without the password in the message.
void TestCopy::refusesAPasswordInTheConnectionString()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    if (args.at(1) == QLatin1String("{dir}"))
        QVERIFY(admin({QStringLiteral("init"), dir.path()}).exitCode == 0);
    const QStringList before = entries(dir.path());
    args.replaceInStrings(QStringLiteral("{dir}"), dir.path());
    const Run r = admin(args);
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains("the connection string holds a password"), r.err.constData());
    QVERIFY2(!r.err.contains("secret"), r.err.constData());
    QCOMPARE(entries(dir.path()), before);
}

// init --postgresql makes the tables and the first account of an empty
// database, which a station's seed-demo then fills; a second init is
// refused.
void TestCopy::initMakesASiteDatabaseOnce()
{
    ON_THE_SERVER();
    const QString site = newTestSchema();
    const Run made = admin({QStringLiteral("init"), QStringLiteral("--postgresql"), site,
                            QStringLiteral("--thresholds"), QStringLiteral("60,120,180")});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    QVERIFY2(made.out.startsWith("Made a new site database: site database \""), made.out.constData());
    {
        auto db = Database::open(DatabaseAddress::server(site));
        QVERIFY(db);
        QVERIFY(Schema::missingTables(*db).isEmpty());
        QCOMPARE(Schema::version(*db), Schema::latestVersion());
        Statement users = db->prepare(QStringLiteral("SELECT UName, UPass, Type FROM TB_Users"));
        QVERIFY(users.next());
        QCOMPARE(users.text(0), QStringLiteral("admin"));
        QVERIFY(PasswordHash::check(users.text(1), QStringLiteral("870870")));
        QCOMPARE(users.integer(2), 0);
        QVERIFY(!users.next());
    }

    QTemporaryDir station;
    nameSiteDatabase(station.path(), site);
    const Run seeded = admin({QStringLiteral("seed-demo"), station.path(), QStringLiteral("--days"),
                              QStringLiteral("2"), QStringLiteral("--calls-per-day"), QStringLiteral("7")});
    QVERIFY2(seeded.exitCode == 0, seeded.err.constData());
    QCOMPARE(rowsOnServer(site, QStringLiteral("TB_CallRecord")), 14);
    QCOMPARE(rowsOnServer(site, QStringLiteral("TB_CallDayCount")), 2);
    const Run open = admin({QStringLiteral("open-calls"), station.path()});
    QVERIFY2(open.exitCode == 0, open.err.constData());

    const Run again = admin({QStringLiteral("init"), QStringLiteral("--postgresql"), site});
    QVERIFY(again.exitCode != 0);
    QVERIFY2(again.err.contains("already holds Varnick tables (TB_Config, TB_Caller"), again.err.constData());
    QCOMPARE(rowsOnServer(site, QStringLiteral("TB_Users")), 7);
    QCOMPARE(rowsOnServer(site, QStringLiteral("TB_CallRecord")), 14);
}

QTEST_GUILESS_MAIN(TestCopy)
#include "tst_copy.moc"
