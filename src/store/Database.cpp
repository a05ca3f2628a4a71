#include "Database.h"

#include "DebugOutput.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace {

QString errorText(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Applies the key and proves it with a read of the schema: with a wrong key,
// or on a file that is no database, the read fails with SQLITE_NOTADB.
int applyKey(sqlite3* db, const QString& key)
{
    const QByteArray k = key.toUtf8();
    int rc = sqlite3_key(db, k.constData(), static_cast<int>(k.size()));
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

} // namespace

Database::Database(sqlite3* db, const QString& path) : m_db(db), m_path(path)
{
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, 2000);
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Database> Database::connect(const QString& path, const QString& key, int flags,
                                            QString* error)
{
    auto report = [error](const QString& text) {
        if (error)
            *error = text;
        return nullptr;
    };
    if (!QFileInfo(path).isFile())
        return report(QStringLiteral("%1: no such database file").arg(path));

    sqlite3* db = nullptr;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    int rc = sqlite3_open_v2(file.constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = applyKey(db, key);
    if (rc != SQLITE_OK) {
        const QString text = QStringLiteral("%1: %2").arg(path, errorText(db, rc));
        sqlite3_close_v2(db);
        return report(text);
    }
    return std::unique_ptr<Database>(new Database(db, path));
}

std::unique_ptr<Database> Database::open(const QString& path, const QString& key, QString* error)
{
    std::unique_ptr<Database> db = connect(path, key, SQLITE_OPEN_READWRITE, error);
    if (db)
        db->useWriteAheadLog();
    return db;
}

std::unique_ptr<Database> Database::openReadOnly(const QString& path, const QString& key, QString* error)
{
    return connect(path, key, SQLITE_OPEN_READONLY, error);
}

void Database::useWriteAheadLog()
{
    // The pragma answers the mode in force afterwards.
    QString mode;
    try {
        Statement pragma = prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (pragma.next())
            mode = pragma.text(0);
    } catch (const DbError& e) {
        mode = e.description();
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        debugLine(QStringLiteral("%1: the journal stays in mode \"%2\"; readers may hold up writes")
                      .arg(m_path, mode));
}

std::unique_ptr<Database> Database::create(const QString& path, const QString& key)
{
    if (QFileInfo::exists(path))
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("%1: the file already exists").arg(path));
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    int rc = sqlite3_open_v2(file.constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = applyKey(db, key);
    if (rc != SQLITE_OK) {
        const QString text = errorText(db, rc);
        sqlite3_close_v2(db);
        throw DbError(rc, QStringLiteral("%1: %2").arg(path, text));
    }
    std::unique_ptr<Database> created(new Database(db, path));
    created->useWriteAheadLog();
    return created;
}

void Database::exec(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : errorText(m_db, rc);
        sqlite3_free(message);
        throw DbError(rc, text);
    }
}

Statement Database::prepare(const QString& sql)
{
    return Statement(m_db, sql);
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

Transaction::Transaction(Database& db) : m_db(db)
{
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // The transaction may already have been rolled back by the engine.
        }
    }
}

void Transaction::commit()
{
    m_db.exec(QStringLiteral("COMMIT"));
    m_done = true;
}
