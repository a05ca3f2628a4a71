/*
 * Tests the Database wrapper over an encrypted SQLite file. Covered are: failed opens that must
 * leave the file and its folder untouched, bound text and blob parameters, unique keys that raise
 * DbError, and a Transaction abandoned by an exception that leaves no rows. Also covered are the
 * write-ahead log and a read-only second connection that keeps reading a fixed snapshot while the
 * first connection writes. Queries go through prepare, bind, run and next on Statement objects.
 * Tests about the encrypted file itself skip when testsOnServer() reports a server database.
 */
#include "CallRecords.h"
#include "Database.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void openWithTheKeyReadsTheTables();
    void textRoundTrip_data();
    void textRoundTrip();
    void blobRoundTrip_data();
    void blobRoundTrip();
    void keysRejectDuplicates_data();
    void keysRejectDuplicates();
    void failedTransactionLeavesNothing();
    void openedDatabaseUsesTheWriteAheadLog();
    void longReadDoesNotHoldUpWrites();
    void failedReadConnectionLeavesTheFirstAlone_data();
    void failedReadConnectionLeavesTheFirstAlone();
};

namespace {

QString journalMode(Database& db)
{
    Statement query = db.prepare(QStringLiteral("PRAGMA journal_mode"));
    return query.next() ? query.text(0) : QString();
}

// Inserts count call records inside one transaction. Times stay below 86400 and names cycle over
// 40 values, so for example row 41 is named "Table 0" again.
void addCalls(Database& db, int count)
{
    // One transaction turns the 3000 inserts of longReadDoesNotHoldUpWrites into a single commit.
    Transaction t(db);
    CallRecords records(db);
    CALL_ITEM call;
    call.CallDate = 20261216;
    for (int i = 0; i < count; ++i) {
        call.CallTime = static_cast<quint32>(i % 86400);
        call.CallerName = QStringLiteral("Table %1").arg(i % 40);
        records.insert(call);
    }
    t.commit();
}

} // namespace

void TestDatabase::failedOpenChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("key");

    QTest::newRow("a missing file is not created") << QByteArray() << QStringLiteral("test-key");
    QTest::newRow("a file that is no database stays as it is")
        << QByteArray("just some text, certainly no database\n").repeated(200) << QStringLiteral("test-key");
    // "encrypted" is a marker rather than file content: for it, the test builds a real database
    // encrypted with test-key.
    QTest::newRow("an encrypted database opened with the wrong key")
        << QByteArray("encrypted") << QStringLiteral("wrong-key");
    QTest::newRow("an encrypted database opened without a key") << QByteArray("encrypted") << QString();
}

void TestDatabase::failedOpenChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    if (testsOnServer())
        QSKIP("about the encrypted file and its key");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnick.db"));
    if (content == "encrypted") {
        auto db = Database::create(path, QStringLiteral("test-key"));
        Schema::create(*db);
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The file's bytes and the folder's listing are taken before the open. A failed open must
    // neither change the file nor add any file to the folder, such as a log or a newly created
    // database.
    const QByteArray before = fileBytes(path);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

    QString error;
    QVERIFY(!Database::open(path, key, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
}

void TestDatabase::openWithTheKeyReadsTheTables()
{
    TempDatabase temp;
    // Closing first makes the reopen below go through open with the key.
    temp.close();
    // The file carries no plain SQLite header.
    if (!testsOnServer())
        QVERIFY(!fileBytes(temp.path()).startsWith("SQLite format 3"));

    QString error;
    auto db = temp.open(&error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(Schema::missingTables(*db), QStringList());
    // Each of the nine schema tables starts with no rows.
    const char* tables[] = {"TB_Config",     "TB_Caller", "TB_Layer",  "TB_Resource",  "TB_ServiceType",
                            "TB_LedMessage", "TB_Users",  "TB_Onduty", "TB_CallRecord"};
    for (const char* table : tables)
        QVERIFY2(scalar(*db, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) == 0,
                 table);
}

// Rows whose text would break a query built by pasting strings; bound parameters must carry them
// unchanged.
void TestDatabase::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("single and double quotes") << QStringLiteral("O'Brien's \"corner\" table");
    QTest::newRow("backslashes and percent signs") << QStringLiteral("C:\\temp\\%s %d 100%");
    QTest::newRow("SQL keywords") << QStringLiteral("x'); DROP TABLE TB_Users; --");
    QTest::newRow("characters beyond Latin-1") << QStringLiteral("Café Ærø 東京 \U0001F37D");
    QTest::newRow("empty text") << QString();
}

void TestDatabase::textRoundTrip()
{
    QFETCH(QString, text);
    TempDatabase temp;
    Statement insert =
        temp.db().prepare(QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, "
                                         "Remark) VALUES (20261216, 0, 1, ?1)"));
    // The text is bound as parameter ?1, never spliced into the SQL.
    insert.bind(1, text).run();
    Statement query = temp.db().prepare(QStringLiteral("SELECT Remark FROM TB_CallRecord"));
    QVERIFY(query.next());
    QCOMPARE(query.text(0), text);
    // An empty TB_Users that can still be counted shows the "DROP TABLE" row was stored as text
    // and never run.
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_Users")), 0);
}

void TestDatabase::blobRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An empty QByteArray must read back as a zero-length blob, so blob(0) holds a value instead
    // of being empty.
    QTest::newRow("an empty blob stays a blob") << QByteArray();
    QTest::newRow("zero bytes inside") << QByteArray("\0a\0b\0", 5);
    // 1 << 20 is 1048576 bytes, all read back in one piece.
    QTest::newRow("a megabyte read whole") << QByteArray(1 << 20, '\x5a');
}

void TestDatabase::blobRoundTrip()
{
    QFETCH(QByteArray, bytes);
    TempDatabase temp;
    Statement insert =
        temp.db().prepare(QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES ('k', ?1)"));
    insert.bind(1, bytes).run();
    Statement query = temp.db().prepare(QStringLiteral("SELECT PValue FROM TB_Config WHERE PName='k'"));
    QVERIFY(query.next());
    const auto read = query.blob(0);
    QVERIFY(read.has_value());
    QCOMPARE(*read, bytes);
}

void TestDatabase::keysRejectDuplicates_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("two call buttons with one address")
        << QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (7, 'a')")
        << QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (7, 'b')");
    // UName comparison ignores case, so "Mara" and "MARA" collide.
    QTest::newRow("user names that differ only in letter case")
        << QStringLiteral("INSERT INTO TB_Users (UName) VALUES ('Mara')")
        << QStringLiteral("INSERT INTO TB_Users (UName) VALUES ('MARA')");
    QTest::newRow("two rows of one configuration key")
        << QStringLiteral("INSERT INTO TB_Config (PName) VALUES ('common')")
        << QStringLiteral("INSERT INTO TB_Config (PName) VALUES ('common')");
}

void TestDatabase::keysRejectDuplicates()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    TempDatabase temp;
    temp.db().exec(first);
    // exec reports the constraint failure by throwing DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, temp.db().exec(second));
}

void TestDatabase::failedTransactionLeavesNothing()
{
    TempDatabase temp;
    try {
        // Leaving this scope through the exception, before commit, rolls back, so the first, valid
        // insert disappears too, as the count of 0 confirms.
        Transaction t(temp.db());
        temp.db().exec(QStringLiteral("INSERT INTO TB_Caller (Addr) VALUES (1)"));
        temp.db().exec(QStringLiteral("INSERT INTO TB_Caller (Addr) VALUES (1)"));
        t.commit();
        QFAIL("the duplicate address was accepted");
    } catch (const DbError& e) {
        QVERIFY(!e.description().isEmpty());
    }
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_Caller")), 0);
}

void TestDatabase::openedDatabaseUsesTheWriteAheadLog()
{
    if (testsOnServer())
        QSKIP("about the encrypted file's write-ahead log");
    TempDatabase temp;
    QCOMPARE(journalMode(temp.db()), QStringLiteral("wal"));
    temp.close();

    QString error;
    // Reopening an existing file also comes up in WAL mode.
    auto db = Database::open(temp.path(), QString::fromLatin1(TempDatabase::Key), &error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(journalMode(*db), QStringLiteral("wal"));
    db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr) VALUES (1)"));
    // A write goes to the -wal file beside the database first.
    QVERIFY(QFileInfo::exists(temp.path() + QStringLiteral("-wal")));
    // The last connection to close writes the log back: the file alone is
    // the whole database again.
    db.reset();
    QVERIFY(!QFileInfo::exists(temp.path() + QStringLiteral("-wal")));
    QVERIFY(!QFileInfo::exists(temp.path() + QStringLiteral("-shm")));
}

void TestDatabase::longReadDoesNotHoldUpWrites()
{
    TempDatabase temp;
    // Row IDs run from 1 to 3000 in insertion order.
    addCalls(temp.db(), 3000);
    QString error;
    // A second, read-only connection to the same database.
    auto reader = Database::openReadOnly(
        testDatabaseAddress(temp.folder(), QString::fromLatin1(TempDatabase::Key)), &error);
    QVERIFY2(reader, qPrintable(error));
    // A write that had to wait for the reader would fail at once.
    temp.db().setBusyTimeout(0);

    Statement read = reader->prepare(QStringLiteral("SELECT ID FROM TB_CallRecord ORDER BY ID"));
    int seen = 0;
    // Stepping 1000 rows leaves the read statement open, so it keeps holding its snapshot.
    while (seen < 1000 && read.next())
        ++seen;
    // Runs 200 single inserts, 300 more in a transaction, and an update of three records while the
    // read is still open. Any DbError fails the test with its description.
    try {
        CallRecords records(temp.db());
        CALL_ITEM call;
        call.CallDate = 20261217;
        for (int i = 0; i < 200; ++i)
            records.insert(call);
        addCalls(temp.db(), 300);
        records.setRemark({1, 2, 3}, QStringLiteral("changed meanwhile"));
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.description()));
    }
    qint64 lastId = 0;
    while (read.next()) {
        ++seen;
        lastId = read.int64(0);
    }
    QCOMPARE(seen, 3000); // the rows as they were when the read began
    // The last ID seen is 3000, so none of the 500 rows added meanwhile appear in the open read.
    QCOMPARE(lastId, 3000);
    // Resetting ends the snapshot, so the next query sees 3000 + 200 + 300 = 3500 rows.
    read.reset();

    QCOMPARE(scalar(*reader, QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 3500);
    QCOMPARE(scalar(*reader,
                    QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE Remark='changed meanwhile'")),
             3);
    // The read-only connection refuses writes, and the row count on the first connection stays
    // unchanged.
    QVERIFY_THROWS_EXCEPTION(DbError, reader->exec(QStringLiteral("DELETE FROM TB_CallRecord")));
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 3500);
}

void TestDatabase::failedReadConnectionLeavesTheFirstAlone_data()
{
    QTest::addColumn<QString>("file"); // in the database's folder
    QTest::addColumn<QString>("key");
    QTest::newRow("a wrong key") << QStringLiteral("Varnick.db") << QStringLiteral("wrong-key");
    QTest::newRow("no key") << QStringLiteral("Varnick.db") << QString();
    // A missing file opened with the right key.
    QTest::newRow("a missing file") << QStringLiteral("Missing.db") << QString::fromLatin1(TempDatabase::Key);
}

void TestDatabase::failedReadConnectionLeavesTheFirstAlone()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    if (testsOnServer())
        QSKIP("about the encrypted file and its key");
    TempDatabase temp;
    addCalls(temp.db(), 10);
    // A statement on the first connection, stepped once, has to survive the failed second open.
    Statement open = temp.db().prepare(QStringLiteral("SELECT ID FROM TB_CallRecord"));
    QVERIFY(open.next());

    QString error;
    QVERIFY(!Database::openReadOnly(QDir(temp.folder()).filePath(file), key, &error));
    // The error names the file that was tried.
    QVERIFY(error.contains(file));
    // A read-only open must not create a missing file.
    QVERIFY(!QFileInfo::exists(QDir(temp.folder()).filePath(QStringLiteral("Missing.db"))));

    // The first connection reads on and writes.
    QVERIFY(open.next());
    open.reset();
    addCalls(temp.db(), 5);
    // 10 rows before plus 5 after gives 15.
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 15);
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
