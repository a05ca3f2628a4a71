#include "CopyDatabase.h"

#include "Database.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "Installation.h"
#include "LayoutStore.h"
#include "Schema.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kProgressRows = 100000;
constexpr int kFetchRows = 2000;
// Values a multi-row INSERT carries at most (the file's engine takes no
// more than 999 parameters), and bytes held before the rows go in one by one
// (pictures).
constexpr int kValuesPerInsert = 999;
constexpr qsizetype kBufferedBytes = 8 * 1024 * 1024;

// The counts kept beside TB_CallRecord by triggers.
const QStringList kCounts = {QStringLiteral("TB_CallDayCount"), QStringLiteral("TB_CallDayZoneCount"),
                             QStringLiteral("TB_CallDayPositionCount")};
const QLatin1String kSchemaVersion("TB_Schema");
// How often each configuration table changed: written by the target's own
// triggers while the rows go in, so copied last, over what they wrote.
const QLatin1String kTableVersions("TB_TableVersion");

enum class Kind : char
{
    Null = 'n',
    Integer = 'i',
    Text = 't',
    Blob = 'b'
};

struct Value
{
    Kind kind = Kind::Null;
    qint64 integer = 0;
    QString text;
    QByteArray bytes;
};

struct Column
{
    QString name;
    Kind declared = Kind::Text; // Integer, Text or Blob
};

using Row = std::vector<Value>;

// The columns of a table as the database declares them, in their order.
QList<Column> columnsOf(Database& db, const QString& table)
{
    const bool server = db.engine() == DatabaseAddress::PostgreSql;
    Statement query = db.prepare(
        server ? QStringLiteral(
                     "SELECT column_name, data_type FROM information_schema.columns WHERE "
                     "table_schema=current_schema() AND table_name=lower(?1) ORDER BY ordinal_position")
               : QStringLiteral("PRAGMA table_info(%1)").arg(table));
    if (server)
        query.bind(1, table);
    const int name = server ? 0 : 1;
    QList<Column> columns;
    while (query.next()) {
        const QString type = query.text(name + 1).toLower();
        Column column{query.text(name), Kind::Text};
        if (type == QLatin1String("blob") || type == QLatin1String("bytea"))
            column.declared = Kind::Blob;
        else if (type == QLatin1String("integer") || type == QLatin1String("bigint"))
            column.declared = Kind::Integer;
        columns << column;
    }
    return columns;
}

QString columnList(const QList<Column>& columns)
{
    QStringList names;
    for (const Column& column : columns)
        names << column.name;
    return names.join(QStringLiteral(", "));
}

// Every row of a table with each value's kind, in the order the database
// keeps them. The encrypted file is read with one statement; the server
// through a cursor, a few thousand rows at a time, so that memory stays the
// same whatever the table's size. Runs inside the caller's transaction.
class RowReader
{
public:
    RowReader(Database& db, const QString& table, const QList<Column>& columns)
        : m_db(db), m_table(table), m_columns(columns), m_server(db.engine() == DatabaseAddress::PostgreSql)
    {
        m_row.resize(static_cast<size_t>(columns.size()));
        if (m_server) {
            m_db.exec(QStringLiteral("DECLARE varnick_rows NO SCROLL CURSOR FOR SELECT %1 FROM %2")
                          .arg(columnList(columns), table));
            m_open = true;
            m_query.emplace(m_db.prepare(QStringLiteral("FETCH %1 FROM varnick_rows").arg(kFetchRows)));
        } else {
            // A number to tell each value's kind, then the value.
            QStringList parts;
            for (const Column& column : columns)
                parts << QStringLiteral(
                             "CASE typeof(%1) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 WHEN 'text' "
                             "THEN 2 WHEN 'blob' THEN 3 ELSE 4 END, %1")
                             .arg(column.name);
            m_query.emplace(m_db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                             .arg(parts.join(QStringLiteral(", ")), table)));
        }
    }
    ~RowReader()
    {
        if (!m_open)
            return;
        try {
            m_db.exec(QStringLiteral("CLOSE varnick_rows"));
        } catch (const DbError&) {
            // The transaction failed; the cursor went with it.
        }
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    bool next()
    {
        if (!m_server)
            return m_query->next() && readFile();
        while (!m_query->next()) {
            if (m_fetched == 0)
                return false;
            m_fetched = 0;
            m_query->reset();
        }
        ++m_fetched;
        return readServer();
    }
    const Row& row() const { return m_row; }

private:
    bool readFile()
    {
        for (int i = 0; i < m_columns.size(); ++i) {
            Value& value = m_row[static_cast<size_t>(i)];
            const int at = 2 * i + 1;
            switch (m_query->integer(2 * i)) {
            case 0:
                value.kind = Kind::Null;
                break;
            case 1:
                value.kind = Kind::Integer;
                value.integer = m_query->int64(at);
                break;
            case 2:
                value.kind = Kind::Text;
                value.text = m_query->text(at);
                break;
            case 3:
                value.kind = Kind::Blob;
                value.bytes = m_query->blob(at).value_or(QByteArray());
                break;
            default:
                throw DbError(
                    DbError::Failed,
                    QStringLiteral("%1: the column %2 holds a number with a fraction, which no Varnick "
                                   "table keeps; nothing was copied")
                        .arg(m_table, m_columns.at(i).name));
            }
        }
        return true;
    }
    bool readServer()
    {
        for (int i = 0; i < m_columns.size(); ++i) {
            Value& value = m_row[static_cast<size_t>(i)];
            if (m_query->isNull(i)) {
                value.kind = Kind::Null;
                continue;
            }
            value.kind = m_columns.at(i).declared;
            if (value.kind == Kind::Integer)
                value.integer = m_query->int64(i);
            else if (value.kind == Kind::Blob)
                value.bytes = m_query->blob(i).value_or(QByteArray());
            else
                value.text = m_query->text(i);
        }
        return true;
    }

    Database& m_db;
    QString m_table;
    QList<Column> m_columns;
    bool m_server;
    bool m_open = false;
    std::optional<Statement> m_query;
    int m_fetched = 0;
    Row m_row;
};

void bindValue(Statement& statement, int index, const Value& value)
{
    switch (value.kind) {
    case Kind::Null:
        statement.bindNull(index);
        break;
    case Kind::Integer:
        statement.bind(index, value.integer);
        break;
    case Kind::Text:
        statement.bind(index, value.text);
        break;
    case Kind::Blob:
        statement.bind(index, value.bytes);
        break;
    }
}

// Adds rows to a table with prepared INSERTs of many rows each, reused.
class RowWriter
{
public:
    RowWriter(Database& db, const QString& table, const QList<Column>& columns)
        : m_db(db), m_table(table), m_columns(columns),
          m_batch(std::max<qsizetype>(1, kValuesPerInsert / std::max<qsizetype>(1, columns.size())))
    {
    }

    void add(const Row& row)
    {
        for (const Value& value : row)
            m_bytes += value.bytes.size() + value.text.size() * 2;
        m_rows.push_back(row);
        if (static_cast<qsizetype>(m_rows.size()) == m_batch || m_bytes > kBufferedBytes)
            flush();
    }
    void flush()
    {
        if (static_cast<qsizetype>(m_rows.size()) == m_batch) {
            write(m_many, m_batch, 0);
        } else {
            for (size_t row = 0; row < m_rows.size(); ++row)
                write(m_one, 1, row);
        }
        m_rows.clear();
        m_bytes = 0;
    }

private:
    void write(std::optional<Statement>& statement, qsizetype rows, size_t first)
    {
        const auto width = static_cast<int>(m_columns.size());
        if (!statement) {
            QStringList tuples;
            for (qsizetype row = 0; row < rows; ++row) {
                QStringList marks;
                for (int column = 0; column < width; ++column)
                    marks << QStringLiteral("?%1").arg(row * width + column + 1);
                tuples << QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            }
            statement.emplace(
                m_db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                 .arg(m_table, columnList(m_columns), tuples.join(QLatin1Char(',')))));
        }
        statement->reset();
        for (qsizetype row = 0; row < rows; ++row) {
            const Row& values = m_rows[first + static_cast<size_t>(row)];
            for (int column = 0; column < width; ++column)
                bindValue(*statement, static_cast<int>(row) * width + column + 1,
                          values[static_cast<size_t>(column)]);
        }
        statement->run();
    }

    Database& m_db;
    QString m_table;
    QList<Column> m_columns;
    qsizetype m_batch;
    std::vector<Row> m_rows;
    qsizetype m_bytes = 0;
    std::optional<Statement> m_many;
    std::optional<Statement> m_one;
};

// A table's row count and checksum: the sum of the rows' SHA-256 digests, as
// four 64-bit numbers, so that the order the rows come in does not matter
// and each engine may read them as it keeps them. Each value counts with its
// kind; a text in a column declared for bytes counts as those bytes, as the
// server keeps any value of such a column.
class TableCheck
{
public:
    explicit TableCheck(const QList<Column>& columns) : m_columns(columns) {}

    void add(const Row& row)
    {
        m_hash->reset();
        for (size_t i = 0; i < row.size(); ++i) {
            const Value& value = row[i];
            Kind kind = value.kind;
            if (kind == Kind::Text && m_columns.at(static_cast<qsizetype>(i)).declared == Kind::Blob)
                kind = Kind::Blob;
            m_hash->addData(QByteArrayView(reinterpret_cast<const char*>(&kind), 1));
            switch (kind) {
            case Kind::Null:
                break;
            case Kind::Integer:
                addNumber(value.integer);
                break;
            case Kind::Text:
            case Kind::Blob: {
                const QByteArray bytes = value.kind == Kind::Text ? value.text.toUtf8() : value.bytes;
                addNumber(bytes.size());
                m_hash->addData(bytes);
                break;
            }
            }
        }
        const QByteArray digest = m_hash->result();
        for (size_t lane = 0; lane < m_sum.size(); ++lane)
            m_sum[lane] += qFromLittleEndian<quint64>(digest.constData() + 8 * lane);
        ++m_rows;
    }
    qint64 rows() const { return m_rows; }
    bool operator==(const TableCheck& other) const { return m_rows == other.m_rows && m_sum == other.m_sum; }

private:
    void addNumber(qint64 number)
    {
        const quint64 little = qToLittleEndian(static_cast<quint64>(number));
        m_hash->addData(QByteArrayView(reinterpret_cast<const char*>(&little), sizeof little));
    }

    QList<Column> m_columns;
    std::unique_ptr<QCryptographicHash> m_hash =
        std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    std::array<quint64, 4> m_sum{};
    qint64 m_rows = 0;
};

qint64 count(Database& db, const QString& sql)
{
    Statement query = db.prepare(sql);
    return query.next() ? query.int64(0) : 0;
}

// Says how far a long table has come.
class Progress
{
public:
    Progress(const std::function<void(const QString&)>& report, const QString& table, qint64 total,
             const char* done)
        : m_report(report), m_table(table), m_total(total), m_done(QLatin1String(done))
    {
    }
    void step()
    {
        if (++m_rows % kProgressRows == 0 && m_report)
            m_report(
                QStringLiteral("%1: %2 of %3 rows %4").arg(m_table).arg(m_rows).arg(m_total).arg(m_done));
    }

private:
    const std::function<void(const QString&)>& m_report;
    QString m_table;
    qint64 m_total;
    QString m_done;
    qint64 m_rows = 0;
};

TableCheck checkTable(Database& db, const QString& table, const QList<Column>& columns, qint64 total,
                      const std::function<void(const QString&)>& report)
{
    TableCheck check(columns);
    Progress progress(report, table, total, "checked");
    RowReader reader(db, table, columns);
    while (reader.next()) {
        check.add(reader.row());
        progress.step();
    }
    return check;
}

bool sameColumns(const QList<Column>& a, const QList<Column>& b)
{
    return columnList(a).compare(columnList(b), Qt::CaseInsensitive) == 0;
}

// One end of a copy.
struct End
{
    DatabaseAddress address;
    QString folder;       // an installation folder; empty for a connection string
    bool newFile = false; // a folder without a database, whose file the copy makes
};

std::optional<End> resolve(const QString& text, bool target, QString* error)
{
    End end;
    if (isConnectionString(text)) {
        end.address = DatabaseAddress::server(text);
        return end;
    }
    end.folder = text;
    const InstallFolder folder = InstallFolder::at(text);
    if (target) {
        // A folder without settings, or whose settings name the file while
        // it is missing, gets a new file (where the folder allows it).
        if (!QFileInfo::exists(folder.iniPath())) {
            end.newFile = true;
            return end;
        }
        InstallSettings settings;
        QString why;
        if (InstallSettings::loadOrCreate(folder.root, &settings, &why))
            end.address = settings.databaseAddress(folder.databasePath(), folder.root, &why);
        if (!why.isEmpty()) {
            *error = why;
            return std::nullopt;
        }
        end.newFile =
            end.address.engine == DatabaseAddress::SqlCipher && !QFileInfo::exists(end.address.path);
        return end;
    }
    const std::optional<DatabaseAddress> address = installationAddress(text, error);
    if (!address)
        return std::nullopt;
    end.address = *address;
    return end;
}

QString versionProblem(Database& db)
{
    const int version = Schema::version(db);
    const int latest = Schema::latestVersion();
    if (version > latest)
        return QStringLiteral(
                   "%1 has schema version %2, newer than the version %3 this program reads: copy it "
                   "with the newer Varnick")
            .arg(db.path())
            .arg(version)
            .arg(latest);
    if (version < latest)
        return QStringLiteral("%1 has schema version %2, older than this program's %3: start Varnick on it "
                              "once, which upgrades it, and copy again")
            .arg(db.path())
            .arg(version)
            .arg(latest);
    return {};
}

// Why the source cannot be copied as it stands; empty when it can.
QString sourceProblem(Database& db)
{
    const QStringList missing = Schema::missingTables(db);
    if (!missing.isEmpty())
        return QStringLiteral("%1: not a Varnick database, the tables %2 are missing")
            .arg(db.path(), missing.join(QStringLiteral(", ")));
    if (const QString problem = versionProblem(db); !problem.isEmpty())
        return problem;
    if (!Schema::dayCountsKept(db))
        return QStringLiteral("%1: the calls per day are not kept: start Varnick on it once, which counts "
                              "them again, and copy again")
            .arg(db.path());
    return {};
}

// Whether the target needs its tables made; throws DbError when it cannot
// take the copy (it holds rows, or tables of another version or only some).
bool targetNeedsTables(Database& db)
{
    if (Schema::presentTables(db).isEmpty())
        return true;
    const QStringList missing = Schema::missingTables(db);
    if (!missing.isEmpty())
        throw DbError(DbError::Failed, QStringLiteral("%1: not a Varnick database, the tables %2 are missing")
                                           .arg(db.path(), missing.join(QStringLiteral(", "))));
    if (const QString problem = versionProblem(db); !problem.isEmpty())
        throw DbError(DbError::Failed, problem);
    for (const QString& table : Schema::tables()) {
        // The schema version is what a new database holds.
        if (table == kSchemaVersion || table == kTableVersions)
            continue;
        const qint64 rows = count(db, QStringLiteral("SELECT count(*) FROM %1").arg(table));
        if (rows > 0)
            throw DbError(DbError::Failed,
                          QStringLiteral("%1 already holds %2 rows in %3; copy only into an empty database")
                              .arg(db.path())
                              .arg(rows)
                              .arg(table));
    }
    return false;
}

// The copy itself, inside the target's transaction, which the caller
// commits when this returns.
void copyRows(Database& source, Database& target, bool makeTables, CopySummary* summary,
              const std::function<void(const QString&)>& report)
{
    const bool sourceOnServer = source.engine() == DatabaseAddress::PostgreSql;
    // One view of the source for every table.
    source.exec(
        QString::fromLatin1(sourceOnServer ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN"));
    if (makeTables)
        Schema::make(target);
    // The counts go last, as the source holds them (days whose calls were all
    // deleted keep a row of 0): the target's triggers, paused while the calls
    // go in, would count each call again. The schema version is the same on
    // both sides (see versionProblem()) and stays.
    QStringList tables = Schema::tables();
    tables.removeOne(kSchemaVersion);
    for (const QString& table : kCounts) {
        tables.removeOne(table);
        tables.append(table);
    }
    tables.removeOne(kTableVersions);
    tables.append(kTableVersions);
    std::vector<TableCheck> sourceChecks;
    std::vector<QList<Column>> allColumns;
    std::vector<qint64> totals;
    Schema::pauseDayCounts(target);
    for (const QString& table : std::as_const(tables)) {
        const QList<Column> columns = columnsOf(source, table);
        if (!sameColumns(columns, columnsOf(target, table)))
            throw DbError(DbError::Failed, QStringLiteral("%1: the columns differ between %2 and %3")
                                               .arg(table, source.path(), target.path()));
        allColumns.push_back(columns);
        totals.push_back(count(source, QStringLiteral("SELECT count(*) FROM %1").arg(table)));
        if (table == kCounts.first()) {
            Schema::resumeDayCounts(target);
            for (const QString& counts : kCounts)
                target.exec(QStringLiteral("DELETE FROM %1").arg(counts));
        }
        if (table == kTableVersions)
            target.exec(QStringLiteral("DELETE FROM %1").arg(table));
        TableCheck check(columns);
        Progress progress(report, table, totals.back(), "copied");
        RowReader reader(source, table, columns);
        RowWriter writer(target, table, columns);
        while (reader.next()) {
            check.add(reader.row());
            writer.add(reader.row());
            progress.step();
        }
        writer.flush();
        sourceChecks.push_back(std::move(check));
    }
    // Later rows take ids past the copied ones.
    Schema::idsFollowRows(target);

    summary->tables.clear();
    summary->rows = 0;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const auto at = static_cast<size_t>(i);
        const TableCheck copied = checkTable(target, tables.at(i), allColumns[at], totals[at], report);
        const TableCheck& original = sourceChecks[at];
        if (copied.rows() != original.rows())
            throw DbError(
                DbError::Failed,
                QStringLiteral("%1: the copy in %2 holds %3 rows where %4 holds %5; nothing was copied")
                    .arg(tables.at(i), target.path())
                    .arg(copied.rows())
                    .arg(source.path())
                    .arg(original.rows()));
        if (!(copied == original))
            throw DbError(
                DbError::Failed,
                QStringLiteral("%1: the copy in %2 differs from %3 in its values; nothing was copied")
                    .arg(tables.at(i), target.path(), source.path()));
        summary->tables.append({tables.at(i), copied.rows()});
        summary->rows += copied.rows();
    }
    source.exec(QStringLiteral("COMMIT"));
}

// A folder copied to a site database brings the plan pictures of its Layer
// folder, which the stations of the site fetch from there; the summary
// counts them.
void storeFolderPictures(Database& target, const QString& folder, CopySummary* summary)
{
    LayoutStore(target, InstallFolder::at(folder).layerDir).storePictures();
    const QLatin1String table("TB_LayerPicture");
    const qint64 rows = count(target, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    for (CopySummary::Table& entry : summary->tables) {
        if (entry.name == table) {
            summary->rows += rows - entry.rows;
            entry.rows = rows;
        }
    }
}

} // namespace

bool isConnectionString(const QString& text)
{
    return text.contains(QLatin1Char('=')) || text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://"));
}

bool copyDatabase(const QString& from, const QString& to, CopySummary* summary, QString* error,
                  const std::function<void(const QString&)>& progress)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QString why;
    const std::optional<End> sourceEnd = resolve(from, false, &why);
    if (!sourceEnd)
        return fail(why);
    // Opened for writing, where the file allows it, so that closing it
    // removes the log files beside it; only read.
    const std::unique_ptr<Database> source = Database::open(sourceEnd->address, &why);
    if (!source)
        return fail(why);
    summary->from = source->path();
    try {
        if (const QString problem = sourceProblem(*source); !problem.isEmpty())
            return fail(problem);
    } catch (const DbError& e) {
        return fail(QStringLiteral("%1: %2").arg(source->path(), e.description()));
    }

    const std::optional<End> targetEnd = resolve(to, true, &why);
    if (!targetEnd)
        return fail(why);
    if (targetEnd->newFile) {
        summary->to = InstallFolder::at(targetEnd->folder).databasePath();
        // The source's view ends with its connection, also on a failure.
        return makeDatabaseFile(
            targetEnd->folder,
            [&](Database& target, const InstallSettings&) {
                copyRows(*source, target, true, summary, progress);
            },
            error);
    }
    const std::unique_ptr<Database> target = Database::open(targetEnd->address, &why);
    if (!target)
        return fail(why);
    summary->to = target->path();
    try {
        const bool makeTables = targetNeedsTables(*target);
        Transaction transaction(*target);
        copyRows(*source, *target, makeTables, summary, progress);
        if (!sourceEnd->folder.isEmpty() && target->engine() == DatabaseAddress::PostgreSql)
            storeFolderPictures(*target, sourceEnd->folder, summary);
        transaction.commit();
    } catch (const DbError& e) {
        return fail(e.description());
    }
    return true;
}
