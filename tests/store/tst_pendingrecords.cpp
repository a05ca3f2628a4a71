/*
 * Tests `PendingRecords`, which keeps call records as batches in a file and later writes them into
 * TB_CallRecord, and `PendingImport`, which does that import in slices. `append` adds batches to
 * the file. `importInto` writes them, removes the file and reports an `Outcome` (status, rows
 * written, batches already written, message). Damaged parts are moved to a ".damaged" file beside
 * it. The static `keep` places rows in the installation folder, the user's data folder or on
 * standard error. Tests route log lines through `setDebugSink` to capture or silence them, and
 * reset it to nullptr afterwards.
 */
#include "CallRecords.h"
#include "DebugOutput.h"
#include "InstallFolder.h"
#include "PendingImport.h"
#include "PendingRecords.h"
#include "TestSupport.h"
#include "WithoutPrivileges.h"

#include <QCryptographicHash>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

// Fixed fields with `ProcTime` = `time` + 42; for example, call(1, 100) gives `ProcTime` 142, the
// value in the hand-written rows below.
CALL_ITEM call(quint16 addr, quint32 time, const QString& name = QStringLiteral("Table"))
{
    CALL_ITEM c;
    c.CallDate = 20261216;
    c.CallTime = time;
    c.Addr = addr;
    c.CallerName = name;
    c.LayerName = QStringLiteral("Hall 7");
    c.SERType = 11;
    c.SERPersonnel = QStringLiteral("Mara");
    c.ResponseTime = 42;
    c.ProcTime = time + 42;
    c.State = 2;
    c.ProcPersonnel = QStringLiteral("Mara");
    return c;
}

// (Addr, CallTime, CallerName) of every row, in the order written.
QStringList rows(Database& db)
{
    QStringList out;
    Statement q =
        db.prepare(QStringLiteral("SELECT Addr, CallTime, CallerName FROM TB_CallRecord ORDER BY ID"));
    while (q.next())
        out << QStringLiteral("%1 %2 %3").arg(q.integer(0)).arg(q.int64(1)).arg(q.text(2));
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // On failure QVERIFY records the failure and returns from this helper only; the calling test
    // then goes on with whatever the file holds.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A batch written by hand, its checksum right whatever its rows hold.
QByteArray handBatch(const QByteArray& rowLines)
{
    // The batch is a "batch" line, the row lines, then an "end" line carrying the hex SHA-256 of
    // the row bytes alone. Because the checksum covers only those bytes, a deliberately bad row
    // still passes the checksum, and the check that rejects it must be the row parser.
    return "batch 0b6e6f7c-3c1b-4f0e-9a38-54c1d1b2a001 1\n" + rowLines + "end " +
           QCryptographicHash::hash(rowLines, QCryptographicHash::Sha256).toHex() + '\n';
}

} // namespace

class TestPendingRecords : public QObject
{
    Q_OBJECT

private slots:
    void keptRowsAreWrittenOnceInTheirOrder();
    void textsComeBackAsTheyWere_data();
    void textsComeBackAsTheyWere();
    void crashBeforeTheFileWasRemovedWritesNothingTwice();
    void refusedImportKeepsTheFileForTheNextStart();
    void onlyTheDamagedBatchesAreSetAside_data();
    void onlyTheDamagedBatchesAreSetAside();
    void keepingRowsBesideADamagedFileSetsItAside();
    void keptRowsGoWhereThereIsRoom_data();
    void keptRowsGoWhereThereIsRoom();
    void backgroundImportGoesOnWhereItStopped();
};

void TestPendingRecords::keptRowsAreWrittenOnceInTheirOrder()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QString error;
    // Two exits with rows waiting, the first file never imported in between.
    QVERIFY2(pending.append({call(3, 100), call(1, 200)}, &error), qPrintable(error));
    QVERIFY2(pending.append({call(2, 50)}, &error), qPrintable(error));
    // Appending no rows still succeeds.
    QVERIFY(pending.append({}, &error));

    // Silences the import's log lines for this test.
    setDebugSink([](const QString&) {});
    const PendingRecords::Outcome outcome = pending.importInto(temp.db());
    QCOMPARE(outcome.status, PendingRecords::Outcome::Imported);
    QCOMPARE(outcome.rowsWritten, 3);
    // A complete import removes the file.
    QVERIFY(!QFileInfo::exists(pending.path()));
    // Rows come back in file order across both batches, not sorted by call time: 50 comes last.
    QCOMPARE(rows(temp.db()), QStringList({"3 100 Table", "1 200 Table", "2 50 Table"}));

    // A second import finds no file and writes nothing more.
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::NoFile);
    setDebugSink(nullptr);
    QCOMPARE(rows(temp.db()).size(), 3);
}

void TestPendingRecords::textsComeBackAsTheyWere_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tabs and line breaks") << QStringLiteral("a\tb\nc\r\nd");
    QTest::newRow("backslashes next to letters that escape") << QStringLiteral("C:\\new\\table\\\\");
    QTest::newRow("characters beyond Latin-1") << QStringLiteral("Café Ærø 東京 \U0001F37D");
    QTest::newRow("an empty text") << QString();
}

void TestPendingRecords::textsComeBackAsTheyWere()
{
    QFETCH(QString, text);
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    // Edge values: 65535 is the largest address and 86399 is 23:59:59.
    CALL_ITEM kept = call(65535, 86399, text);
    kept.LayerName = kept.SERPersonnel = kept.ProcPersonnel = kept.Remark = text;
    kept.CallDate = 20991231;
    kept.SERType = 255;
    // The largest quint32, to check the field keeps its full range through the file and the table.
    kept.ResponseTime = 4294967295u;
    kept.ProcTime = 0;
    kept.State = 5;
    QVERIFY(pending.append({kept}));
    setDebugSink([](const QString&) {});
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);

    // The rows are read back through `CallRecords` with an empty filter, the path the program
    // itself reads them by.
    const QList<CALL_ITEM> page = CallRecords(temp.db()).firstPage(HistoryFilter(), 10);
    QCOMPARE(page.size(), 1);
    const CALL_ITEM& r = page.first();
    QCOMPARE(r.CallerName, text);
    QCOMPARE(r.LayerName, text);
    QCOMPARE(r.SERPersonnel, text);
    QCOMPARE(r.ProcPersonnel, text);
    QCOMPARE(r.Remark, text);
    QCOMPARE(r.CallDate, kept.CallDate);
    QCOMPARE(r.CallTime, kept.CallTime);
    QCOMPARE(r.Addr, kept.Addr);
    QCOMPARE(r.SERType, kept.SERType);
    QCOMPARE(r.ResponseTime, kept.ResponseTime);
    QCOMPARE(r.ProcTime, kept.ProcTime);
    QCOMPARE(r.State, kept.State);
}

void TestPendingRecords::crashBeforeTheFileWasRemovedWritesNothingTwice()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QVERIFY(pending.append({call(1, 100), call(2, 200)}));
    // The file is copied before the import so its exact bytes can be put back afterwards.
    const QByteArray file = fileBytes(pending.path());
    setDebugSink([](const QString&) {});
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);

    // The program ended after the commit, before the file was gone; at the
    // next exit more rows waited and joined the file.
    writeFile(pending.path(), file);
    // The new row joins the restored file as a second batch after the one already imported.
    QVERIFY(pending.append({call(3, 300)}));
    const PendingRecords::Outcome outcome = pending.importInto(temp.db());
    setDebugSink(nullptr);
    QCOMPARE(outcome.status, PendingRecords::Outcome::Imported);
    // The restored batch is recognised as already in the database: only the new row is written,
    // and no row appears twice.
    QCOMPARE(outcome.rowsWritten, 1);
    QCOMPARE(outcome.batchesAlreadyWritten, 1);
    QVERIFY(!QFileInfo::exists(pending.path()));
    QCOMPARE(rows(temp.db()), QStringList({"1 100 Table", "2 200 Table", "3 300 Table"}));
}

void TestPendingRecords::refusedImportKeepsTheFileForTheNextStart()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QVERIFY(pending.append({call(1, 100), call(2, 200)}));
    const QByteArray file = fileBytes(pending.path());

    QString error;
    auto other = temp.open(&error);
    QVERIFY2(other, qPrintable(error));
    // A second connection holds the write lock, so the import cannot commit.
    holdWriteLock(*other);
    // A 50 ms busy timeout makes the import give up quickly instead of waiting for the lock.
    temp.db().setBusyTimeout(50);
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    const PendingRecords::Outcome refused = pending.importInto(temp.db());
    QCOMPARE(refused.status, PendingRecords::Outcome::Failed);
    QVERIFY2(refused.message.contains(QLatin1String("locked")), qPrintable(refused.message));
    // A refused import logs exactly one line, its own message.
    QCOMPARE(lines, QStringList{refused.message});
    // The file is left byte for byte as it was, ready for the next start.
    QCOMPARE(fileBytes(pending.path()), file);
    // Releasing the lock lets the retry below write both rows.
    other->rollback();
    QCOMPARE(rows(temp.db()), QStringList());

    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);
    QCOMPARE(rows(temp.db()), QStringList({"1 100 Table", "2 200 Table"}));
}

void TestPendingRecords::onlyTheDamagedBatchesAreSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QStringList>("written");

    // Each case expects the rows of the intact batches only, or none when the whole file is
    // unusable.
    const QStringList first = {"1 100 Table", "2 200 Table"};
    const QStringList second = {"3 300 Table", "4 400 Table"};
    QTest::newRow("a letter changed in the first batch") << "letter first"
                                                         << "checksum" << second;
    QTest::newRow("the first batch without its end line") << "no end"
                                                          << "cut short" << second;
    QTest::newRow("a row of the first batch lost") << "row lost"
                                                   << "no call record" << second;
    QTest::newRow("a letter changed in the last batch") << "letter"
                                                        << "checksum" << first;
    QTest::newRow("a file cut short inside its second batch") << "cut"
                                                              << "cut short" << first;
    QTest::newRow("a last line without its line break") << "no break"
                                                        << "cut short" << first;
    QTest::newRow("a row with a field missing") << "field"
                                                << "no call record" << first + second;
    QTest::newRow("an escape the format does not know") << "escape"
                                                        << "no call record" << first + second;
    QTest::newRow("a button address out of range") << "address"
                                                   << "no call record" << first + second;
    QTest::newRow("stray lines between two batches") << "stray"
                                                     << "starts no batch" << first + second;
    QTest::newRow("a file of 0 bytes") << "empty"
                                       << "empty" << QStringList();
    QTest::newRow("a file of something else") << "foreign"
                                              << "first line" << QStringList();
}

void TestPendingRecords::onlyTheDamagedBatchesAreSetAside()
{
    QFETCH(QString, damage);
    QFETCH(QString, why);
    QFETCH(QStringList, written);
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QVERIFY(pending.append({call(1, 100), call(2, 200)}));
    QVERIFY(pending.append({call(3, 300), call(4, 400)}));
    QByteArray bytes = fileBytes(pending.path());
    // The file's first line; anything set aside must start with it.
    const QByteArray header = bytes.left(bytes.indexOf('\n') + 1);
    // A valid row with 12 tab-separated fields in the order of call()'s values, ending with an
    // empty `Remark`.
    const QByteArray goodRow = "20261216\t100\t1\tTable\tHall\t11\tMara\t42\t142\t2\tMara\t\n";
    QList<QByteArray> ends; // the last lines of the two batches
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith("end "))
            ends << line;
    }
    QCOMPARE(ends.size(), 2);
    // Index of the "e" of the first batch's "end" line.
    const qsizetype firstEnd = bytes.indexOf("\nend ") + 1;
    QByteArray damaged; // what has to reach the file set aside
    if (damage == QLatin1String("letter first")) {
        bytes.replace(bytes.indexOf("Table"), 5, "Tablf");
        damaged = "Tablf";
    } else if (damage == QLatin1String("no end")) {
        // Removes the first end line, so the first batch runs into the second.
        bytes.remove(firstEnd, bytes.indexOf('\n', firstEnd) + 1 - firstEnd);
        damaged = "\t200\t";
    } else if (damage == QLatin1String("row lost")) {
        const qsizetype row = bytes.indexOf("20261216\t200");
        bytes.remove(row, bytes.indexOf('\n', row) + 1 - row);
        damaged = "\t100\t";
    } else if (damage == QLatin1String("cut")) {
        // Keeps everything before "\t400\t", leaving the last row and the end line cut off.
        bytes.chop(bytes.size() - bytes.lastIndexOf("\t400\t"));
        damaged = "\t300\t";
    } else if (damage == QLatin1String("letter")) {
        bytes.replace(bytes.lastIndexOf("Table"), 5, "Tablf");
        damaged = "Tablf";
    } else if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("foreign")) {
        bytes = "[Database]\nPassword=1\n";
    } else if (damage == QLatin1String("no break")) {
        // Drops only the final line break, after the last end line.
        bytes.chop(1);
        damaged = "\t400\t";
    } else if (damage == QLatin1String("field")) {
        // Appends a third, hand-written batch whose row lacks the trailing `Remark` tab; `damaged`
        // is set to the whole appended batch.
        bytes += damaged = handBatch("20261216\t100\t1\tTable\tHall\t11\tMara\t42\t142\t2\tMara\n");
    } else if (damage == QLatin1String("escape")) {
        // A backslash before "l" is an escape the row format does not accept.
        bytes += damaged = handBatch(QByteArray(goodRow).replace("Hall", "Ha\\ll"));
    } else if (damage == QLatin1String("address")) {
        // 65536 does not fit a quint16 address.
        bytes += damaged = handBatch(QByteArray(goodRow).replace("\t1\tTable", "\t65536\tTable"));
    } else if (damage == QLatin1String("stray")) {
        // Inserts two lines right after the first batch's end line, before the second batch
        // starts.
        bytes.insert(bytes.indexOf('\n', firstEnd) + 1, damaged = "a note\nanother\n");
    }
    // Every damage except "empty" and "foreign" must leave the first line intact.
    QVERIFY(damage == QLatin1String("empty") || damage == QLatin1String("foreign") ||
            bytes.startsWith(header));
    writeFile(pending.path(), bytes);

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    const PendingRecords::Outcome outcome = pending.importInto(temp.db());
    // The damaged file is gone from its place, so a second import finds nothing.
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::NoFile);
    setDebugSink(nullptr);
    QCOMPARE(outcome.status, PendingRecords::Outcome::Damaged);
    QVERIFY2(outcome.message.contains(why), qPrintable(outcome.message));
    QCOMPARE(lines, QStringList{outcome.message});
    QCOMPARE(rows(temp.db()), written);
    // The count in the outcome matches the rows actually in the table.
    QCOMPARE(outcome.rowsWritten, written.size());
    QVERIFY(!QFileInfo::exists(pending.path()));
    const QString aside = pending.path() + QStringLiteral(".damaged");
    QVERIFY(outcome.message.contains(aside));
    if (written.isEmpty()) {
        // When nothing could be written, the whole file is kept as it was.
        QCOMPARE(fileBytes(aside), bytes); // the whole file, as it was
    } else {
        // The damaged part alone, under the file's first line.
        const QByteArray set = fileBytes(aside);
        QVERIFY2(set.startsWith(header) && set.contains(damaged), set.constData());
        // and nothing of an intact batch.
        QVERIFY(!written.contains(QStringLiteral("1 100 Table")) || !set.contains(ends.at(0)));
        QVERIFY(!written.contains(QStringLiteral("3 300 Table")) || !set.contains(ends.at(1)));
    }
}

void TestPendingRecords::keepingRowsBesideADamagedFileSetsItAside()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    // A file that is not a valid pending file sits where `append` writes.
    writeFile(pending.path(), "half a file");
    // Occupies the ".damaged" name, so `append` sets the bad file aside as ".damaged-2" without
    // overwriting the older one.
    writeFile(pending.path() + QStringLiteral(".damaged"), "an older one");
    setDebugSink([](const QString&) {});
    QVERIFY(pending.append({call(5, 500)}));
    QCOMPARE(fileBytes(pending.path() + QStringLiteral(".damaged-2")), QByteArray("half a file"));
    QCOMPARE(fileBytes(pending.path() + QStringLiteral(".damaged")), QByteArray("an older one"));
    // Only the newly appended batch remains in the file, so it imports cleanly.
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);
    QCOMPARE(rows(temp.db()), QStringList({"5 500 Table"}));
}

void TestPendingRecords::keptRowsGoWhereThereIsRoom_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("place");

    QTest::newRow("the installation folder takes them") << "none" << int(PendingRecords::Kept::InstallFolder);
    QTest::newRow("a read-only installation folder sends them to the user's data folder")
        << "read-only" << int(PendingRecords::Kept::DataFolder);
    QTest::newRow("a full disk lists them on standard error")
        << "full" << int(PendingRecords::Kept::StandardError);
}

void TestPendingRecords::keptRowsGoWhereThereIsRoom()
{
    QFETCH(QString, obstacle);
    QFETCH(int, place);
    QTemporaryDir base;
    const QString root = base.filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(root));
    // Points the user's data folder into the temporary directory, so a "DataFolder" result lands
    // there; the old value is restored further down.
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.filePath(QStringLiteral("data"))));
    PendingRecords pending(InstallFolder::at(root).pendingRecordsPath());
    // An earlier exit kept a batch already.
    QVERIFY(pending.append({call(1, 100)}));
    const QByteArray before = fileBytes(pending.path());

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    PendingRecords::Kept kept;
    {
        std::optional<WithoutPrivileges> user;
        if (obstacle == QLatin1String("read-only")) {
            // A failure to run without privileges skips the case rather than failing it.
            user.emplace(base.path());
            if (!user->problem().isEmpty())
                QSKIP(qPrintable(user->problem()));
            // Takes away the owner's write right on the installation folder, so writing there
            // fails.
            QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner));
        }
        // A disk with room for the old batch and a few bytes more: the write
        // of the new batch fails part way (EFBIG stands for ENOSPC).
        struct rlimit oldLimit;
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending
        // the test process.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (obstacle == QLatin1String("full")) {
            struct rlimit limit = oldLimit;
            // The limit allows the old batch and 40 bytes more, less than the three new rows need.
            limit.rlim_cur = rlim_t(before.size() + 40);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        kept = PendingRecords::keep(root, {call(2, 200), call(3, 300), call(4, 400)},
                                    QStringLiteral("disk full"));
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldSignal);
        // Gives back write permission so the import can remove the file and the temporary
        // directory can be cleaned up.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setDebugSink(nullptr);
    // Read while XDG_DATA_HOME still points into the temporary directory; the last import path is
    // the data-folder file.
    const QString dataPath = PendingRecords::importPaths(root).last();
    qputenv("XDG_DATA_HOME", oldDataHome);
    QCOMPARE(int(kept.place), place);
    // The first log line is the message `keep` returns.
    QVERIFY2(lines.first() == kept.message, qPrintable(lines.join(QLatin1Char('\n'))));

    TempDatabase temp;
    setDebugSink([](const QString&) {});
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);
    // Nowhere is a file left half written; the old batch is whole.
    QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList());
    if (kept.place == PendingRecords::Kept::InstallFolder) {
        // The message names the file and the count of kept rows, 3.
        QVERIFY2(kept.message.contains(QLatin1String("kept in ") + pending.path() +
                                       QLatin1String(" for the next "
                                                     "start: 3")),
                 qPrintable(kept.message));
        QCOMPARE(rows(temp.db()), QStringList({"1 100 Table", "2 200 Table", "3 300 Table", "4 400 Table"}));
        return;
    }
    // In the other two cases only the old batch was in the installation folder's file.
    QCOMPARE(rows(temp.db()), QStringList({"1 100 Table"}));
    if (kept.place == PendingRecords::Kept::DataFolder) {
        // Named in the log, taken up by the next start, the user's alone.
        QVERIFY2(kept.message.contains(kept.path) &&
                     kept.message.contains(QLatin1String("Permission denied")),
                 qPrintable(kept.message));
        QCOMPARE(kept.path, dataPath);
        QVERIFY(kept.path.startsWith(base.filePath(QStringLiteral("data/Varnick/"))));
        // The mask 0x0077 picks Qt's group and other permission bits; neither the file nor its
        // folder may grant any.
        QCOMPARE(QFileInfo(kept.path).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(QFileInfo(kept.path).absolutePath()).permissions() & 0x0077,
                 QFileDevice::Permissions());
        setDebugSink([](const QString&) {});
        QCOMPARE(PendingRecords(kept.path).importInto(temp.db()).rowsWritten, 3);
        setDebugSink(nullptr);
    } else {
        // The log says so and how to write them; the lines read back.
        QVERIFY2(kept.message.contains(QLatin1String("varnick-admin import")), qPrintable(kept.message));
        QByteArray log;
        for (const QString& line : std::as_const(lines))
            log += "Dec 17 01:02:03 host varnick[4242]: " + line.toUtf8() + '\n';
        QByteArray file;
        QString error;
        QVERIFY2(PendingRecords::fromLog(log, &file, &error), qPrintable(error));
        writeFile(pending.path(), file);
        setDebugSink([](const QString&) {});
        QCOMPARE(pending.importInto(temp.db()).rowsWritten, 3);
        setDebugSink(nullptr);
    }
    QCOMPARE(rows(temp.db()), QStringList({"1 100 Table", "2 200 Table", "3 300 Table", "4 400 Table"}));
}

void TestPendingRecords::backgroundImportGoesOnWhereItStopped()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QList<CALL_ITEM> many;
    // Rows are three slices and 7 more; `CallTime` equals the position, which the final order
    // check relies on, and the address stays below 500.
    for (int i = 0; i < 3 * PendingRecords::SliceRows + 7; ++i)
        many << call(quint16(i % 500), quint32(i));
    // Two batches: 5 rows, then the rest.
    QVERIFY(pending.append(many.mid(0, 5)));
    QVERIFY(pending.append(many.mid(5)));
    const qint64 total = many.size();

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    {
        // Another program holds the database: the rows wait for the next start.
        auto other = temp.open();
        QVERIFY(other);
        holdWriteLock(*other);
        PendingImport import(temp.db(), {pending.path()});
        import.setLockPatience(300);
        QSignalSpy finished(&import, &PendingImport::finished);
        import.start();
        QVERIFY(finished.wait(10000));
        QVERIFY2(import.problem().contains(QLatin1String("locked")) &&
                     import.problem().contains(QLatin1String("wait for the next start")),
                 qPrintable(import.problem()));
        other->rollback();
        // The blocked import leaves its file in place.
        QVERIFY(QFileInfo::exists(pending.path()));
    }
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord")), 0);
    {
        // The program ends after two slices.
        PendingImport import(temp.db(), {pending.path()});
        QSignalSpy progress(&import, &PendingImport::progress);
        QEventLoop loop;
        connect(&import, &PendingImport::progress, &loop, [&loop](qint64 written, qint64) {
            // Stops waiting once the first batch and one full slice are reported; leaving the
            // block then destroys the running import.
            if (written >= 5 + PendingRecords::SliceRows)
                loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        import.start();
        loop.exec();
        // Exactly the first batch and one full slice are counted as written, with no partial
        // slice.
        QCOMPARE(import.written(), 5 + PendingRecords::SliceRows);
        // The second progress argument is the total number of rows in the file from the first
        // report on.
        QCOMPARE(progress.first().at(1).toLongLong(), total);
    }
    const qint64 firstRun = scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord"));
    QCOMPARE(firstRun, 5 + PendingRecords::SliceRows);
    QVERIFY(QFileInfo::exists(pending.path()));
    {
        // A path with no file behind it is passed as well; it must not raise a problem.
        PendingImport import(temp.db(), {pending.path(), temp.folder() + QStringLiteral("/none.records")});
        QSignalSpy finished(&import, &PendingImport::finished);
        import.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(import.problem(), QString());
        // The resumed import writes only the rows the stopped one had not written.
        QCOMPARE(import.written(), total - firstRun);
    }
    setDebugSink(nullptr);
    QVERIFY(!QFileInfo::exists(pending.path()));
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord")), total);
    // Every row once, in the order kept.
    Statement order = temp.db().prepare(QStringLiteral("SELECT CallTime FROM TB_CallRecord ORDER BY ID"));
    for (qint64 i = 0; i < total; ++i) {
        QVERIFY(order.next());
        // `CallTime` equal to the row's position shows each row was written once, in the order
        // kept.
        QCOMPARE(order.int64(0), i);
    }
}

QTEST_GUILESS_MAIN(TestPendingRecords)
#include "tst_pendingrecords.moc"
