/*
 * Tests the storage layer on whichever engine the suite runs, PostgreSql or the SQLite-based one.
 * It covers Statement binding and reading, the upgrade of a first-version database, the refusal of
 * a newer schema, the per-day call counts kept for each zone and position, and the errors
 * DataContext::start reports for a badly set up site database. makeFirstVersion, setVersion and
 * addCalls put a database into a given state before DataContext opens the same directory. Each
 * such database is closed by leaving its scope before start runs.
 */
#include "CallRecords.h"
#include "DataContext.h"
#include "HistoryFilter.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// The key used both to create and to reopen test databases. The upgrade test also opens the backup
// copy with it.
const QString kKey = QStringLiteral("80264708826");

bool hasIndex(Database& db, const QString& name)
{
    // PostgreSQL folds unquoted names to lower case, so the name is lowered before it is compared
    // with pg_indexes. SQLite keeps names as they were written.
    const QString sql =
        db.engine() == DatabaseAddress::PostgreSql
            ? QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname=current_schema() "
                             "AND indexname=lower('%1')")
            : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name='%1'");
    return scalar(db, sql.arg(name)) == 1;
}

void addCalls(Database& db, int count)
{
    Statement insert = db.prepare(QStringLiteral(
        "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, LayerName) VALUES (?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        // Reset before each row so the same prepared statement can be bound and run again.
        insert.reset();
        // Dates cycle over five days, 20261201 to 20261205. With 40 calls each date gets 8, which
        // is the count olderInstallationIsUpgradedOnce expects for Terrace on 20261201.
        insert.bind(1, 20261201 + i % 5)
            .bind(2, 120000 + i)
            .bind(3, i)
            .bind(4, QStringLiteral("Terrace"))
            .run();
    }
}

// Makes the database as an installation made before the schema carried a
// version: the first step alone.
void makeFirstVersion(Database& db)
{
    // Without TB_Schema the version is read as 1, as the upgrade test checks right after this
    // call.
    db.exec(QStringLiteral("DROP TABLE TB_Schema"));
    db.exec(QStringLiteral("DROP INDEX IX_CallRecord_Zone"));
    db.exec(QStringLiteral("DROP INDEX IX_CallRecord_Position"));
    // On PostgreSQL, CASCADE on the function also drops the triggers that call it. SQLite has no
    // such functions, so its three triggers are dropped by name.
    db.exec(db.engine() == DatabaseAddress::PostgreSql
                ? QStringLiteral("DROP FUNCTION FN_CallRecord_PlaceCount() CASCADE")
                : QStringLiteral(
                      "DROP TRIGGER TR_CallRecord_PlaceInsert; DROP TRIGGER TR_CallRecord_PlaceDelete; "
                      "DROP TRIGGER TR_CallRecord_PlaceUpdate"));
    db.exec(QStringLiteral("DROP TABLE TB_CallDayZoneCount; DROP TABLE TB_CallDayPositionCount"));
    db.exec(
        QStringLiteral("DROP TABLE TB_ActiveCall; DROP TABLE TB_LayerPicture; DROP TABLE TB_TableVersion"));
    // On PostgreSQL the version triggers already went with FN_TableVersion CASCADE. Only SQLite
    // has to find them by name.
    if (db.engine() == DatabaseAddress::PostgreSql) {
        db.exec(
            QStringLiteral("DROP FUNCTION FN_ActiveCall_Notify(); DROP FUNCTION FN_TableVersion() CASCADE"));
        return;
    }
    QStringList triggers;
    {
        // The names are collected and the reading statement is ended by its scope before any DROP
        // runs, so the schema is never changed while the statement is still open.
        Statement query = db.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE 'TR_%_Version%'"));
        while (query.next())
            triggers << query.text(0);
    }
    for (const QString& trigger : std::as_const(triggers))
        db.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger));
}

void setVersion(Database& db, int version)
{
    // No WHERE clause, so every row of TB_Schema gets the version.
    db.prepare(QStringLiteral("UPDATE TB_Schema SET Version=?1")).bind(1, version).run();
}

} // namespace

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void valuesComeBackAsTheyWent();
    void olderInstallationIsUpgradedOnce();
    void newerSchemaIsRefusedAndLeftAlone();
    void countsByPlaceFollowTheRecords();
    void siteDatabaseProblemsAreNamedAtStart_data();
    void siteDatabaseProblemsAreNamedAtStart();
};

// One statement set, both engines: parameters by number, reused and bare,
// 64-bit integers, texts with quotes and backslashes, blobs with zero
// bytes, NULL, the id of an insert and the rows changed.
void TestSchema::valuesComeBackAsTheyWent()
{
    TempDatabase temp;
    Database& db = temp.db();
    // 2^53 + 1, which a double cannot hold exactly, so it comes back equal only if it is carried
    // as a 64-bit integer all the way.
    const qint64 big = Q_INT64_C(9007199254740993);
    // The text holds a quote, backslashes, double quotes, a literal ?1, a -- and non-Latin
    // characters. It comes back unchanged only if values are bound rather than written into the
    // SQL.
    const QString text = QStringLiteral("O'Brien \\\\ \"tab\" ?1 -- not a comment 中文");
    // The explicit length of 7 keeps the leading zero byte and everything after it.
    const QByteArray bytes("\0\x01\xff\\x00'", 7);

    Statement insert =
        db.prepare(QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, CallerName, Remark) "
                                  "VALUES (?1, ?2, ?1, ?3, ?)"));
    insert.bind(1, big).bind(2, 0).bind(3, text).bindNull(4).run();
    const qint64 id = db.lastInsertRowId();
    QVERIFY(id > 0);

    Statement read = db.prepare(
        QStringLiteral("SELECT CallDate, Addr, CallerName, Remark, ID FROM TB_CallRecord WHERE ID=?1"));
    read.bind(1, id);
    QVERIFY(read.next());
    QCOMPARE(read.int64(0), big);
    QCOMPARE(read.int64(1), big);
    QCOMPARE(read.text(2), text);
    QVERIFY(read.isNull(3));
    QVERIFY(!read.isNull(4));
    // The column is found by name even though the name is written in lower case here.
    QCOMPARE(read.column("callername"), 2);
    QVERIFY(!read.next());

    Statement config = db.prepare(QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES (?1, ?2)"));
    config.bind(1, QStringLiteral("bytes")).bind(2, bytes).run();
    config.reset();
    config.bind(1, QStringLiteral("text")).bind(2, text).run();
    Statement value = db.prepare(QStringLiteral("SELECT PValue FROM TB_Config WHERE PName=?1"));
    value.bind(1, QStringLiteral("bytes"));
    QVERIFY(value.next());
    // blob gives an optional value; value_or turns a missing value into an empty array.
    QCOMPARE(value.blob(0).value_or(QByteArray()), bytes);
    value.reset();
    value.bind(1, QStringLiteral("text"));
    QVERIFY(value.next());
    QCOMPARE(value.text(0), text);

    Statement update = db.prepare(QStringLiteral("UPDATE TB_CallRecord SET State=?1 WHERE ID>=?2"));
    // ID >= 0 matches every record, and there is exactly one, so changes() must report 1.
    update.bind(1, 3).bind(2, 0).run();
    QCOMPARE(db.changes(), 1);

    bool failed = false;
    try {
        db.prepare(QStringLiteral("SELECT * FROM TB_NoSuchTable")).next();
    } catch (const DbError& e) {
        // The message must name the missing table; the match ignores case because the engines may
        // report the name in different case.
        failed = e.description().contains(QLatin1String("tb_nosuchtable"), Qt::CaseInsensitive);
    }
    QVERIFY(failed);
}

void TestSchema::olderInstallationIsUpgradedOnce()
{
    QTemporaryDir dir;
    {
        // The database is closed at the end of this block, before DataContext opens the same
        // directory.
        auto db = createTestDatabase(dir.path(), kKey);
        QCOMPARE(Schema::version(*db), Schema::latestVersion());
        makeFirstVersion(*db);
        addCalls(*db, 40);
        QCOMPARE(Schema::version(*db), 1);
    }
    DataContext data;
    QString error;
    // start performs the upgrade from version 1 to the latest version.
    QVERIFY2(data.start(dir.path(), &error), qPrintable(error));
    QCOMPARE(Schema::version(*data.db), Schema::latestVersion());
    QVERIFY(hasIndex(*data.db, QStringLiteral("IX_CallRecord_Zone")));
    QVERIFY(hasIndex(*data.db, QStringLiteral("IX_CallRecord_Position")));
    QCOMPARE(scalar(*data.db, QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 40);
    // The day count table must be filled from the 40 records that existed before the upgrade.
    QCOMPARE(scalar(*data.db, QStringLiteral("SELECT sum(Calls) FROM TB_CallDayCount")), 40);
    QVERIFY(Schema::placeCountsKept(*data.db));
    // 40 calls over 5 dates gives 8 per date, all in Terrace.
    QCOMPARE(
        scalar(*data.db, QStringLiteral("SELECT Calls FROM TB_CallDayZoneCount WHERE LayerName='Terrace' "
                                        "AND CallDate=20261201")),
        8);

    // The backup copy is named after the version it held before the upgrade.
    const QString copy = dir.filePath(QStringLiteral("Varnick.db.schema-1"));
    // Only the SqlCipher engine is expected to leave a backup copy; the other engine must leave
    // none.
    if (data.db->engine() == DatabaseAddress::SqlCipher) {
        // The file as it was, the user's alone, still read with its key.
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
        // Mode 0600: only the owner may read or write the copy.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QString why;
        auto old = Database::open(copy, kKey, &why);
        QVERIFY2(old, qPrintable(why));
        QCOMPARE(Schema::version(*old), 1);
        QCOMPARE(scalar(*old, QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 40);
    } else {
        QVERIFY(!QFile::exists(copy));
    }

    // Once upgraded, a start takes no step and makes no copy.
    data.shutdown();
    if (QFile::exists(copy))
        QVERIFY(QFile::remove(copy));
    DataContext again;
    QVERIFY2(again.start(dir.path(), &error), qPrintable(error));
    QVERIFY(!QFile::exists(copy));
}

void TestSchema::newerSchemaIsRefusedAndLeftAlone()
{
    QTemporaryDir dir;
    // One beyond the newest version this code knows.
    const int newer = Schema::latestVersion() + 1;
    {
        auto db = createTestDatabase(dir.path(), kKey);
        setVersion(*db, newer);
        addCalls(*db, 3);
    }
    DataContext data;
    QString error;
    QVERIFY(!data.start(dir.path(), &error));
    QVERIFY2(error.contains(QStringLiteral("schema version %1, newer than the version %2")
                                .arg(newer)
                                .arg(Schema::latestVersion())),
             qPrintable(error));
    // Reopened to show the refused database was left as it was: the same version, the index still
    // there, and no backup copy.
    auto db = openTestDatabase(dir.path(), kKey);
    QVERIFY(db);
    QCOMPARE(Schema::version(*db), newer);
    QVERIFY(hasIndex(*db, QStringLiteral("IX_CallRecord_Zone")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Varnick.db.schema-%1").arg(newer))));
}

// The calls per day of each zone and position answer a Query's count as the
// records themselves would, through inserts, deletes, changed dates and
// places, a bulk load with the counts paused, and calls newer than the
// Query's newest ID.
void TestSchema::countsByPlaceFollowTheRecords()
{
    TempDatabase temp;
    Database& db = temp.db();
    QVERIFY(Schema::placeCountsKept(db));
    Statement insert = db.prepare(QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, "
                                                 "LayerName, CallerName) VALUES (?, ?, ?, ?, ?)"));
    const QStringList zones = {QStringLiteral("Terrace"), QStringLiteral("Bar"), QString()};
    // Row i gets date 20261201 + i%7, Addr i%4, zone Terrace, Bar or NULL by i%3, and position
    // "Table i%5". For example, i = 5 gives 20261206, Addr 1, a NULL zone and Table 0.
    auto add = [&](int count, int first) {
        for (int i = first; i < first + count; ++i) {
            insert.reset();
            insert.bind(1, 20261201 + i % 7).bind(2, i).bind(3, i % 4);
            const QString zone = zones.at(i % 3);
            // A null zone is bound as SQL NULL, so calls with no zone are counted too.
            zone.isNull() ? insert.bindNull(4) : insert.bind(4, zone);
            insert.bind(5, QStringLiteral("Table %1").arg(i % 5)).run();
        }
    };
    add(200, 0);
    // Removes every row with Addr 3, so the counts must drop as well.
    db.exec(QStringLiteral("DELETE FROM TB_CallRecord WHERE Addr=3"));
    // Moves the Addr 2 rows to a new date and zone; the counts must fall at the old place and rise
    // at the new one.
    db.exec(QStringLiteral("UPDATE TB_CallRecord SET CallDate=20261225, LayerName='Bar' WHERE Addr=2"));
    {
        Transaction bulk(db);
        // Counting is paused for the bulk insert inside one transaction. After resumeDayCounts the
        // counts must match the records again, as checked just below.
        Schema::pauseDayCounts(db);
        add(100, 1000);
        Schema::resumeDayCounts(db);
        bulk.commit();
    }
    QVERIFY(Schema::placeCountsKept(db));
    CallRecords records(db);
    // The newest ID is taken before 20 more calls are added. newestId makes both counts below
    // ignore those later calls.
    const qint64 newest = records.newestId();
    add(20, 5000); // after the Query's newest ID: not counted

    struct Case
    {
        QString zone;
        QString position;
        int from;
        int to;
    };
    // The cases cover one zone, a zone within a date range, a zone with no rows, one position, a
    // position within a date range, and a zone together with a position.
    const QList<Case> cases = {{QStringLiteral("Terrace"), {}, 0, 99991231},
                               {QStringLiteral("Bar"), {}, 20261203, 20261225},
                               {QStringLiteral("Nowhere"), {}, 0, 99991231},
                               {{}, QStringLiteral("Table 2"), 0, 99991231},
                               {{}, QStringLiteral("Table 4"), 20261202, 20261204},
                               {QStringLiteral("Bar"), QStringLiteral("Table 1"), 0, 99991231}};
    for (const Case& c : cases) {
        HistoryFilter filter;
        filter.zone = c.zone;
        filter.position = c.position;
        filter.dateFrom = c.from;
        filter.dateTo = c.to;
        filter.newestId = newest;
        // The reference count runs the filter's own WHERE clause over the raw records, and
        // CallRecords::count must give the same number.
        const SqlWhere where = filter.where();
        Statement count =
            db.prepare(QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE ") + where.text);
        where.bindTo(count);
        QVERIFY(count.next());
        QCOMPARE(records.count(filter), count.int64(0));
    }
}

void TestSchema::siteDatabaseProblemsAreNamedAtStart_data()
{
    // SOCKET: the test server's superuser over its socket; TCP: its login
    // "varnick" over TCP, which must give a password; PASSFILE: a password
    // file holding PASSWORD.
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("passwordFileMode");
    QTest::addColumn<QString>("expected");

    // Nothing is expected to listen on port 1.
    QTest::newRow("a server that is not there")
        << QStringLiteral("host=127.0.0.1 port=1 dbname=varnick") << QString() << QString()
        << QStringLiteral("the server cannot be reached");
    QTest::newRow("a password written into the settings")
        << QStringLiteral("SOCKET password=secret") << QString() << QString()
        << QStringLiteral("holds a password");
    QTest::newRow("a password file others may read")
        << QStringLiteral("TCP passfile=PASSFILE") << QStringLiteral("secret") << QStringLiteral("0644")
        << QStringLiteral("may be read by other users (mode 0644)");
    QTest::newRow("no password anywhere") << QStringLiteral("TCP passfile=PASSFILE") << QString() << QString()
                                          << QStringLiteral("asks for a password and none was found");
    QTest::newRow("a wrong password")
        << QStringLiteral("TCP passfile=PASSFILE") << QStringLiteral("secret") << QStringLiteral("0600")
        << QStringLiteral("the server refused the login");
    QTest::newRow("the password from a file of mode 0600 lets the login in")
        << QStringLiteral("TCP passfile=PASSFILE") << QStringLiteral("PASSWORD") << QStringLiteral("0600")
        << QStringLiteral("holds no Varnick tables");
    QTest::newRow("a database without tables")
        << QStringLiteral("SOCKET options='-csearch_path=empty_schema'") << QString() << QString()
        << QStringLiteral("holds no Varnick tables");
}

void TestSchema::siteDatabaseProblemsAreNamedAtStart()
{
    // These cases need the PostgreSQL test server.
    if (!testsOnServer())
        QSKIP("a site database's problems");
    QFETCH(QString, connection);
    QFETCH(QString, password);
    QFETCH(QString, passwordFileMode);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString base = QString::fromLocal8Bit(qgetenv("VARNICK_TEST_PG"));
    const QString secret = QString::fromLocal8Bit(qgetenv("VARNICK_TEST_PG_PASSWORD"));
    // Only the row whose password is "PASSWORD" gets the real password from the environment; the
    // other rows keep a wrong one or none.
    password.replace(QLatin1String("PASSWORD"), secret);
    {
        auto admin = Database::open(DatabaseAddress::server(base));
        QVERIFY(admin);
        // Creates an empty schema so the last row can point search_path at a schema that has no
        // tables.
        admin->exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS empty_schema"));
    }
    const QString passfile = dir.filePath(QStringLiteral("pgpass"));
    if (!passwordFileMode.isEmpty()) {
        QFile file(passfile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A password file line is host:port:database:user:password; the wildcards make it match
        // any connection.
        file.write(QStringLiteral("*:*:*:*:%1\n").arg(password).toUtf8());
        file.close();
        // The mode string is read as octal, so "0644" gives the permissions 0644.
        QVERIFY(::chmod(QFile::encodeName(passfile).constData(), passwordFileMode.toUInt(nullptr, 8)) == 0);
    }
    QFile ini(dir.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The value is quoted because the connection string holds spaces and equals signs. SOCKET, TCP
    // and PASSFILE are replaced with the server addresses from the environment and the password
    // file path.
    ini.write(
        QStringLiteral("[Database]\nEngine=postgresql\nConnection=\"%1\"\n")
            .arg(connection.replace(QLatin1String("SOCKET"), base)
                     .replace(QLatin1String("TCP"), QString::fromLocal8Bit(qgetenv("VARNICK_TEST_PG_TCP")))
                     .replace(QLatin1String("PASSFILE"), passfile))
            .toUtf8());
    ini.close();
    DataContext data;
    QString error;
    QVERIFY(!data.start(dir.path(), &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    // The error must echo neither the wrong password used in the rows nor the real one.
    QVERIFY(!error.contains(QLatin1String("secret")));
    // The check is skipped when the real password is empty, because every string contains the
    // empty string.
    if (!secret.isEmpty())
        QVERIFY(!error.contains(secret));
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
