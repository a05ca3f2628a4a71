/*
 * Implements a Statement that holds an sqlite3_stmt directly. The constructor prepares the text on
 * a connection. The bind overloads and next act on that handle, and any failing call throws
 * DbError with the connection's message. A moved-from statement holds a null handle, so its
 * destructor's finalize does nothing.
 */
#include "Statement.h"

#include "DbError.h"

#include <sqlite3.h>

#include <utility>

Statement::Statement(sqlite3* db, const QString& sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(rc);
    }
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::fail(int rc) const
{
    throw DbError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

Statement& Statement::bind(int index, int value)
{
    if (const int rc = sqlite3_bind_int(m_stmt, index, value); rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement& Statement::bind(int index, unsigned value)
{
    // Bound as 64 bits, so values above INT_MAX stay positive: 4294967295 is stored as itself, not
    // as -1.
    return bind(index, static_cast<qint64>(value));
}

Statement& Statement::bind(int index, qint64 value)
{
    if (const int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement& Statement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    const int rc =
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& value)
{
    // A zero-length blob is still a blob, not NULL.
    const int rc = value.isEmpty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                                   : sqlite3_bind_blob(m_stmt, index, value.constData(),
                                                       static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK)
        fail(rc);
    return *this;
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The reset comes before the throw, so a caller who catches the error can run the statement
    // again.
    sqlite3_reset(m_stmt);
    fail(rc);
}

void Statement::run()
{
    // Rows that come back are skipped; the loop ends at SQLITE_DONE, or with a throw on any error.
    while (next()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

int Statement::column(const char* name) const
{
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        // The comparison ignores ASCII case, and the first match wins when two result columns have
        // the same name.
        if (sqlite3_stricmp(sqlite3_column_name(m_stmt, i), name) == 0)
            return i;
    }
    // Thrown with SQLITE_RANGE as its code, so a missing column shows up as a DbError like any
    // engine failure.
    throw DbError(SQLITE_RANGE, QStringLiteral("no such column: %1").arg(QString::fromUtf8(name)));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    // Calling column_text before column_bytes gives the byte length of the UTF-8 form; a NULL
    // value reads as an empty string.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QByteArray> Statement::blob(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_BLOB)
        return std::nullopt;
    const void* data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QByteArray(static_cast<const char*>(data), size);
}
