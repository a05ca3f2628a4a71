/*
 * Builds and upgrades the installation's tables from numbered SQL step files kept as resources,
 * one folder per engine, and records the last step taken in TB_Schema. The sqlite step files are
 * also where table names, count triggers and count-filling statements are found, pulled out with
 * regular expressions. An upgrade runs every missing step in one transaction. On a PostgreSQL
 * server it first takes an advisory lock; on an SqlCipher file it first copies the file and its
 * log aside. The day-count helpers check, rebuild, pause and resume the tables and triggers that
 * keep per-day call counts beside TB_CallRecord.
 */
#include "Schema.h"

#include "Database.h"
#include "DebugOutput.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString engineFolder(const Database& db)
{
    return db.engine() == DatabaseAddress::PostgreSql ? QStringLiteral("postgresql")
                                                      : QStringLiteral("sqlite");
}

// The text of step `number` for the engine; empty when there is no such step.
QString step(const QString& engine, int number)
{
    // Step 7 for sqlite reads :/schema/sqlite/007.sql, with the number padded to three digits.
    QFile file(QStringLiteral(":/schema/%1/%2.sql").arg(engine).arg(number, 3, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void writeVersion(Database& db, int version)
{
    // The table keeps a single row: the old one is deleted before the new version goes in.
    db.exec(QStringLiteral("DELETE FROM TB_Schema"));
    db.prepare(QStringLiteral("INSERT INTO TB_Schema (Version) VALUES (?1)")).bind(1, version).run();
}

// The tables made by the steps from `from` to `to`, in the order they are made.
QStringList tablesOf(int from, int to)
{
    QStringList found;
    const QRegularExpression table(QStringLiteral("CREATE TABLE (\\w+)"));
    for (int number = from; number <= to; ++number) {
        // Table names are always taken from the sqlite steps, whatever the engine.
        auto it = table.globalMatch(step(QStringLiteral("sqlite"), number));
        while (it.hasNext())
            found << it.next().captured(1);
    }
    return found;
}

Statement tableCount(Database& db)
{
    // PostgreSQL stores unquoted names in lower case, so the name is compared lowered.
    return db.prepare(QString::fromLatin1(
        db.engine() == DatabaseAddress::PostgreSql
            ? "SELECT count(*) FROM information_schema.tables WHERE table_schema=current_schema() AND "
              "table_name=lower(?1)"
            : "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1"));
}

// Those of `names` the database holds (or lacks), in their order.
QStringList held(Database& db, const QStringList& names, bool present)
{
    Statement exists = tableCount(db);
    QStringList found;
    for (const QString& table : names) {
        exists.reset();
        exists.bind(1, table);
        // A name is kept when its existence matches present; a count query that yields no row
        // drops the name either way.
        if (exists.next() && (exists.int64(0) > 0) == present)
            found << table;
    }
    return found;
}

void takeSteps(Database& db, int from, int to)
{
    const QString engine = engineFolder(db);
    // Going from 2 to 5 runs steps 3, 4 and 5 in order and then records 5; make passes 0, so that
    // every step runs.
    for (int number = from + 1; number <= to; ++number)
        db.exec(step(engine, number));
    writeVersion(db, to);
}

// Copies a file as it stands, the user's alone; false with *error otherwise.
bool copyFile(const QString& from, const QString& to, QString* error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(from, in.errorString());
        return false;
    }
    // The file is opened with mode 0600 and truncated, so an existing copy is overwritten;
    // setPermissions below also narrows a file that already existed with wider rights.
    const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QFile out;
    if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("%1: could not be written").arg(to);
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The file is read in 1 MiB chunks; an empty chunk with an error set is a read failure, not
    // the end of the file.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = QStringLiteral("%1: %2").arg(from, in.errorString());
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            *error = QStringLiteral("%1: %2").arg(to, out.errorString());
            return false;
        }
    }
    // The copy counts as made only once its data has been flushed and synced to the disk.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        *error = QStringLiteral("%1: could not be written to the disk").arg(to);
        return false;
    }
    return true;
}

// The day-count objects of each engine.
constexpr int kDayCountObjects = 4;
const char* const kSqliteDayCounts =
    "SELECT count(*) FROM sqlite_master WHERE (type='table' AND name='TB_CallDayCount') OR "
    "(type='trigger' AND name IN ('TR_CallRecord_CountInsert', 'TR_CallRecord_CountDelete', "
    "'TR_CallRecord_CountDate'))";
// The server query adds 1 to its table count and two trigger counts, so a complete set totals
// kDayCountObjects (1 + 2 + 1 = 4), as the sqlite table and its three triggers do.
const char* const kServerDayCounts =
    "SELECT (SELECT count(*) FROM information_schema.tables WHERE table_schema=current_schema() AND "
    "table_name='tb_calldaycount') + (SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid=t.tgrelid "
    "WHERE c.relnamespace=current_schema()::regnamespace AND t.tgname IN ('tr_callrecord_count', "
    "'tr_callrecord_countdate') AND t.tgenabled<>'D') + 1";

int dayCountObjects(Database& db)
{
    Statement query = db.prepare(QString::fromLatin1(
        db.engine() == DatabaseAddress::PostgreSql ? kServerDayCounts : kSqliteDayCounts));
    // A query that yields no row counts as nothing present.
    return query.next() ? query.integer(0) : 0;
}

// The statements of the file's steps up to `version` that match.
QStringList sqliteStatements(int version, const QString& pattern)
{
    QStringList found;
    // DotMatchesEverything lets a match run across lines, as a trigger body does.
    const QRegularExpression statement(pattern, QRegularExpression::DotMatchesEverythingOption);
    for (int number = 1; number <= version; ++number) {
        auto it = statement.globalMatch(step(QStringLiteral("sqlite"), number));
        while (it.hasNext())
            found << it.next().captured(0);
    }
    return found;
}

// The triggers that keep counts beside TB_CallRecord, as made.
QStringList sqliteTriggers(int version)
{
    // A match runs from CREATE TRIGGER to the first END; that closes a line, for triggers on
    // TB_CallRecord only.
    return sqliteStatements(version,
                            QStringLiteral("CREATE TRIGGER \\w+ [^;]*? ON TB_CallRecord\\b.*?\\nEND;"));
}

// The statements that count the calls per day (of each zone, of each
// position) from the records, each with the table it fills.
QStringList countFills(int version)
{
    return sqliteStatements(version,
                            QStringLiteral("INSERT INTO TB_CallDay\\w+ \\([^)]*\\)\\s+SELECT [^;]*;"));
}

QString filledTable(const QString& fill)
{
    // The third space-separated word: "INSERT INTO TB_CallDayCount (..." gives TB_CallDayCount.
    return fill.section(QLatin1Char(' '), 2, 2);
}

} // namespace

int Schema::latestVersion()
{
    // Counts the consecutive sqlite step files from 001, once, and caches the result; the first
    // gap ends the count.
    static const int latest = [] {
        int number = 0;
        while (!step(QStringLiteral("sqlite"), number + 1).isEmpty())
            ++number;
        return number;
    }();
    return latest;
}

int Schema::version(Database& db)
{
    Statement exists = tableCount(db);
    exists.bind(1, QStringLiteral("TB_Schema"));
    if (!exists.next() || exists.int64(0) == 0)
        return 1;
    Statement query = db.prepare(QStringLiteral("SELECT max(Version) FROM TB_Schema"));
    const qint64 number = query.next() ? query.int64(0) : 0;
    // A TB_Schema that is present but empty, or that holds a version below 1, is an error, not
    // step 1.
    if (number < 1)
        throw DbError(DbError::Failed, QStringLiteral("TB_Schema holds no schema version"));
    return static_cast<int>(number);
}

void Schema::create(Database& db)
{
    Transaction transaction(db);
    make(db);
    transaction.commit();
}

void Schema::make(Database& db)
{
    takeSteps(db, 0, latestVersion());
}

Schema::Upgrade Schema::upgrade(Database& db)
{
    Upgrade upgrade;
    upgrade.from = version(db);
    upgrade.to = upgrade.from;
    const int latest = latestVersion();
    if (upgrade.from > latest)
        throw DbError(DbError::Failed,
                      QStringLiteral("the database has schema version %1, newer than the version %2 this "
                                     "program reads: it was made or upgraded by a newer Varnick")
                          .arg(upgrade.from)
                          .arg(latest));
    if (upgrade.from == latest)
        return upgrade;
    Transaction transaction(db);
    // A station that waited for the lock reads the version again and returns without steps when
    // another station has already reached the latest.
    if (db.engine() == DatabaseAddress::PostgreSql) {
        // Stations of a site starting at once: one upgrades, the others
        // wait for it and find the work done.
        db.exec(QStringLiteral("SELECT pg_advisory_xact_lock(1447248205)"));
        upgrade.from = version(db);
        upgrade.to = upgrade.from;
        if (upgrade.from >= latest)
            return upgrade;
    }
    if (db.engine() == DatabaseAddress::SqlCipher) {
        // The write lock is held: the file and its log are as the copy takes them.
        const QString path = db.address().path;
        // A file at version 2 is copied to <path>.schema-2, with <path>.schema-2-wal beside it
        // when a log exists.
        upgrade.copy = QStringLiteral("%1.schema-%2").arg(path).arg(upgrade.from);
        QString error;
        bool copied = copyFile(path, upgrade.copy, &error);
        const QString wal = path + QStringLiteral("-wal");
        if (copied && QFile::exists(wal))
            copied = copyFile(wal, upgrade.copy + QStringLiteral("-wal"), &error);
        // Without a complete copy, no step is taken.
        if (!copied)
            throw DbError(DbError::CantOpen,
                          QStringLiteral("the database was not upgraded from schema version %1, as its copy "
                                         "could not be made: %2")
                              .arg(upgrade.from)
                              .arg(error));
    }
    takeSteps(db, upgrade.from, latest);
    transaction.commit();
    // to is set only after the commit, so done() is true only for a committed upgrade.
    upgrade.to = latest;
    return upgrade;
}

QStringList Schema::tables()
{
    // Worked out once from steps 1 to the latest, then cached.
    static const QStringList names = tablesOf(1, latestVersion());
    return names;
}

void Schema::idsFollowRows(Database& db)
{
    if (db.engine() != DatabaseAddress::PostgreSql)
        return;
    // setval with max+1 and false makes the next id handed out max+1: with ids up to 7 the next is
    // 8, and an empty table gives 1.
    for (const char* table : {"TB_Resource", "TB_Onduty", "TB_CallRecord"})
        db.exec(QStringLiteral(
                    "SELECT setval(pg_get_serial_sequence('%1', 'id'), coalesce(max(ID), 0) + 1, false) "
                    "FROM %1")
                    .arg(QLatin1String(table)));
}

QStringList Schema::presentTables(Database& db)
{
    return held(db, tables(), true);
}

QStringList Schema::missingTables(Database& db)
{
    // Those of the first step (later ones are made when it is upgraded) but
    // the calls per day, made again from the records when missing (see
    // keepDayCounts).
    QStringList required = tablesOf(1, 1);
    required.removeOne(QStringLiteral("TB_CallDayCount"));
    return held(db, required, false);
}

bool Schema::keepDayCounts(Database& db)
{
    Transaction transaction(db);
    // present counts the table and triggers found; when all 4 are there, it returns at once and
    // nothing is committed.
    const int present = dayCountObjects(db);
    if (present == kDayCountObjects)
        return false;
    if (db.engine() == DatabaseAddress::PostgreSql) {
        // Made by the first step and never dropped: only paused ones are left.
        resumeDayCounts(db);
    } else {
        // A part left by hand is made again from the records.
        if (present > 0) {
            // Only step 1's triggers and the table are dropped, so the step-1 text below can make
            // them again without clashing.
            for (const QString& trigger : sqliteTriggers(1))
                db.exec(
                    QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.section(QLatin1Char(' '), 2, 2)));
            db.exec(QStringLiteral("DROP TABLE IF EXISTS TB_CallDayCount"));
        }
        const QString first = step(QStringLiteral("sqlite"), 1);
        // Runs the rest of step 1 from the count table's CREATE TABLE onward, which assumes that
        // table and its triggers are the last part of step 1.
        const QString made = first.mid(first.indexOf(QLatin1String("CREATE TABLE TB_CallDayCount")));
        db.exec(made); // the table, filled from the records, and its triggers
    }
    transaction.commit();
    return true;
}

void Schema::pauseDayCounts(Database& db)
{
    if (db.engine() == DatabaseAddress::PostgreSql) {
        db.exec(QStringLiteral("ALTER TABLE TB_CallRecord DISABLE TRIGGER USER"));
        return;
    }
    // Drops the triggers of every step up to the current version, each named by the third word of
    // its CREATE TRIGGER.
    for (const QString& trigger : sqliteTriggers(version(db)))
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.section(QLatin1Char(' '), 2, 2)));
}

void Schema::resumeDayCounts(Database& db)
{
    const int at = version(db);
    // Each count table is emptied before its fill runs, so the records are not counted twice.
    for (const QString& fill : countFills(at)) {
        db.exec(QStringLiteral("DELETE FROM %1").arg(filledTable(fill)));
        db.exec(fill);
    }
    if (db.engine() == DatabaseAddress::PostgreSql) {
        db.exec(QStringLiteral("ALTER TABLE TB_CallRecord ENABLE TRIGGER USER"));
        return;
    }
    // The CREATE TRIGGER statements are run again as the steps write them.
    for (const QString& trigger : sqliteTriggers(at))
        db.exec(trigger);
}

bool Schema::placeCountsKept(Database& db)
{
    // Place counts come with step 3; earlier versions never keep them.
    if (version(db) < 3)
        return false;
    Statement query = db.prepare(QString::fromLatin1(
        db.engine() == DatabaseAddress::PostgreSql
            ? "SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid=t.tgrelid WHERE "
              "c.relnamespace=current_schema()::regnamespace AND t.tgname IN ('tr_callrecord_placecount', "
              "'tr_callrecord_placeupdate') AND t.tgenabled<>'D'"
            : "SELECT count(*) - 1 FROM sqlite_master WHERE type='trigger' AND name IN "
              "('TR_CallRecord_PlaceInsert', 'TR_CallRecord_PlaceDelete', 'TR_CallRecord_PlaceUpdate')"));
    // Both queries give 2 only for a full set: the two enabled server triggers, or the three
    // sqlite ones less one.
    return query.next() && query.integer(0) == 2;
}

bool Schema::dayCountsKept(Database& db)
{
    return dayCountObjects(db) == kDayCountObjects;
}
