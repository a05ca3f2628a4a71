#include "CallRecords.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "PendingRecords.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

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
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A batch written by hand, its checksum right whatever its rows hold.
QByteArray handBatch(const QByteArray& rowLines)
{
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
    void damagedFileIsSetAsideAndNothingOfItWritten_data();
    void damagedFileIsSetAsideAndNothingOfItWritten();
    void keepingRowsBesideADamagedFileSetsItAside();
    void startWritesTheKeptRowsFirst();
};

void TestPendingRecords::keptRowsAreWrittenOnceInTheirOrder()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QString error;
    // Two exits with rows waiting, the first file never imported in between.
    QVERIFY2(pending.append({call(3, 100), call(1, 200)}, &error), qPrintable(error));
    QVERIFY2(pending.append({call(2, 50)}, &error), qPrintable(error));
    QVERIFY(pending.append({}, &error));

    setDebugSink([](const QString&) {});
    const PendingRecords::Outcome outcome = pending.importInto(temp.db());
    QCOMPARE(outcome.status, PendingRecords::Outcome::Imported);
    QCOMPARE(outcome.rowsWritten, 3);
    QVERIFY(!QFileInfo::exists(pending.path()));
    QCOMPARE(rows(temp.db()), QStringList({"3 100 Table", "1 200 Table", "2 50 Table"}));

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
    CALL_ITEM kept = call(65535, 86399, text);
    kept.LayerName = kept.SERPersonnel = kept.ProcPersonnel = kept.Remark = text;
    kept.CallDate = 20991231;
    kept.SERType = 255;
    kept.ResponseTime = 4294967295u;
    kept.ProcTime = 0;
    kept.State = 5;
    QVERIFY(pending.append({kept}));
    setDebugSink([](const QString&) {});
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);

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
    const QByteArray file = fileBytes(pending.path());
    setDebugSink([](const QString&) {});
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);

    // The program ended after the commit, before the file was gone; at the
    // next exit more rows waited and joined the file.
    writeFile(pending.path(), file);
    QVERIFY(pending.append({call(3, 300)}));
    const PendingRecords::Outcome outcome = pending.importInto(temp.db());
    setDebugSink(nullptr);
    QCOMPARE(outcome.status, PendingRecords::Outcome::Imported);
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
    auto other = Database::open(temp.path(), QString::fromLatin1(TempDatabase::Key), &error);
    QVERIFY2(other, qPrintable(error));
    other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    temp.db().setBusyTimeout(50);
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    const PendingRecords::Outcome refused = pending.importInto(temp.db());
    QCOMPARE(refused.status, PendingRecords::Outcome::Failed);
    QVERIFY2(refused.message.contains(QLatin1String("locked")), qPrintable(refused.message));
    QCOMPARE(lines, QStringList{refused.message});
    QCOMPARE(fileBytes(pending.path()), file);
    other->exec(QStringLiteral("ROLLBACK"));
    QCOMPARE(rows(temp.db()), QStringList());

    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);
    QCOMPARE(rows(temp.db()), QStringList({"1 100 Table", "2 200 Table"}));
}

void TestPendingRecords::damagedFileIsSetAsideAndNothingOfItWritten_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("why");

    QTest::newRow("a file cut short inside its second batch") << "cut"
                                                              << "cut short";
    QTest::newRow("a letter changed in a name") << "letter"
                                                << "checksum";
    QTest::newRow("a file of 0 bytes") << "empty"
                                       << "empty";
    QTest::newRow("a file of something else") << "foreign"
                                              << "first line";
    QTest::newRow("a last line without its line break") << "no break"
                                                        << "cut short";
    QTest::newRow("a row with a field missing") << "field"
                                                << "no call record";
    QTest::newRow("an escape the format does not know") << "escape"
                                                        << "no call record";
    QTest::newRow("a button address out of range") << "address"
                                                   << "no call record";
}

void TestPendingRecords::damagedFileIsSetAsideAndNothingOfItWritten()
{
    QFETCH(QString, damage);
    QFETCH(QString, why);
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    QVERIFY(pending.append({call(1, 100), call(2, 200)}));
    QVERIFY(pending.append({call(3, 300), call(4, 400)}));
    QByteArray bytes = fileBytes(pending.path());
    const QByteArray header = bytes.left(bytes.indexOf('\n') + 1);
    const QByteArray goodRow = "20261216\t100\t1\tTable\tHall\t11\tMara\t42\t142\t2\tMara\t\n";
    if (damage == QLatin1String("cut"))
        bytes.chop(bytes.size() - bytes.lastIndexOf("\t400\t"));
    else if (damage == QLatin1String("letter"))
        bytes.replace(bytes.lastIndexOf("Table"), 5, "Tablf");
    else if (damage == QLatin1String("empty"))
        bytes.clear();
    else if (damage == QLatin1String("foreign"))
        bytes = "[Database]\nPassword=1\n";
    else if (damage == QLatin1String("no break"))
        bytes.chop(1);
    else if (damage == QLatin1String("field"))
        bytes += handBatch("20261216\t100\t1\tTable\tHall\t11\tMara\t42\t142\t2\tMara\n");
    else if (damage == QLatin1String("escape"))
        bytes += handBatch(QByteArray(goodRow).replace("Hall", "Ha\\ll"));
    else if (damage == QLatin1String("address"))
        bytes += handBatch(QByteArray(goodRow).replace("\t1\tTable", "\t65536\tTable"));
    QVERIFY(damage == QLatin1String("empty") || damage == QLatin1String("foreign") ||
            bytes.startsWith(header));
    writeFile(pending.path(), bytes);

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    const PendingRecords::Outcome outcome = pending.importInto(temp.db());
    setDebugSink(nullptr);
    QCOMPARE(outcome.status, PendingRecords::Outcome::Damaged);
    QVERIFY2(outcome.message.contains(why), qPrintable(outcome.message));
    QCOMPARE(lines, QStringList{outcome.message});
    QCOMPARE(rows(temp.db()), QStringList()); // not even the whole first batch
    QVERIFY(!QFileInfo::exists(pending.path()));
    QCOMPARE(fileBytes(pending.path() + QStringLiteral(".damaged")), bytes);
    QVERIFY(outcome.message.contains(pending.path() + QStringLiteral(".damaged")));
}

void TestPendingRecords::keepingRowsBesideADamagedFileSetsItAside()
{
    TempDatabase temp;
    PendingRecords pending(QDir(temp.folder()).filePath(QStringLiteral("Pending.records")));
    writeFile(pending.path(), "half a file");
    writeFile(pending.path() + QStringLiteral(".damaged"), "an older one");
    setDebugSink([](const QString&) {});
    QVERIFY(pending.append({call(5, 500)}));
    QCOMPARE(fileBytes(pending.path() + QStringLiteral(".damaged-2")), QByteArray("half a file"));
    QCOMPARE(fileBytes(pending.path() + QStringLiteral(".damaged")), QByteArray("an older one"));
    QCOMPARE(pending.importInto(temp.db()).status, PendingRecords::Outcome::Imported);
    setDebugSink(nullptr);
    QCOMPARE(rows(temp.db()), QStringList({"5 500 Table"}));
}

void TestPendingRecords::startWritesTheKeptRowsFirst()
{
    QTemporaryDir dir;
    const QString key = QStringLiteral("80264708826");
    Schema::create(*Database::create(dir.filePath(QStringLiteral("Varnick.db")), key));
    PendingRecords pending(InstallFolder::at(dir.path()).pendingRecordsPath());
    QVERIFY(pending.append({call(1, 100), call(2, 200)}));
    const QByteArray file = fileBytes(pending.path());

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    {
        // Another program writes while the program starts: it starts all the
        // same, and the rows wait for the next start.
        auto other = Database::open(dir.filePath(QStringLiteral("Varnick.db")), key);
        QVERIFY(other);
        other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        DataContext data;
        QString error;
        QVERIFY2(data.start(dir.path(), &error), qPrintable(error));
        QVERIFY2(data.pendingProblem.startsWith(pending.path()) &&
                     data.pendingProblem.contains(QLatin1String("locked")),
                 qPrintable(data.pendingProblem));
        QCOMPARE(data.writeProblem, QString()); // a lock is no reason to warn of a read-only database
        QCOMPARE(fileBytes(pending.path()), file);
        other->exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(rows(*data.db), QStringList());
    }
    for (int start = 0; start < 2; ++start) {
        DataContext data;
        QString error;
        QVERIFY2(data.start(dir.path(), &error), qPrintable(error));
        QCOMPARE(data.pendingProblem, QString());
        QCOMPARE(rows(*data.db), QStringList({"1 100 Table", "2 200 Table"}));
        QVERIFY(!QFileInfo::exists(pending.path()));
    }
    setDebugSink(nullptr);
    QCOMPARE(lines.filter(QStringLiteral("call records kept at the last exit were written")).size(), 1);
}

QTEST_GUILESS_MAIN(TestPendingRecords)
#include "tst_pendingrecords.moc"
