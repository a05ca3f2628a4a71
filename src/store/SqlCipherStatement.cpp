/*
 * Wraps one prepared SQLite statement behind the StatementEngine interface that Statement forwards
 * to. The constructor compiles the text and throws DbError when it cannot. Binds, next and the
 * column readers then work on that same handle, and every failing call goes through fail, which
 * throws with the connection's latest message. The destructor finalizes the handle.
 */
#include "SqlCipherStatement.h"

#include "DbError.h"

#include <sqlite3.h>

SqlCipherStatement::SqlCipherStatement(sqlite3* db, const QString& sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    // Passing the byte length and a null tail pointer compiles only the first statement in the
    // text; anything after it is ignored.
    const int rc =
        sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Finalized here because a constructor that throws never reaches the destructor;
        // finalizing a null handle does nothing.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(rc);
    }
}

SqlCipherStatement::~SqlCipherStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqlCipherStatement::fail(int rc) const
{
    // The message is read from the connection, so it describes the call that just failed on m_db.
    throw DbError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void SqlCipherStatement::bindInt64(int index, qint64 value)
{
    if (const int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        fail(rc);
}

void SqlCipherStatement::bindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this method returns.
    const int rc =
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqlCipherStatement::bindBlob(int index, const QByteArray& value)
{
    // An empty array is bound as a zero-length blob, so blob() later gives an empty array, not
    // std::nullopt.
    const int rc = value.isEmpty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                                   : sqlite3_bind_blob(m_stmt, index, value.constData(),
                                                       static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqlCipherStatement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK)
        fail(rc);
}

bool SqlCipherStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The reset comes before the throw so that a caller who catches the DbError can step the
    // statement again.
    sqlite3_reset(m_stmt);
    fail(rc);
}

void SqlCipherStatement::reset()
{
    sqlite3_reset(m_stmt);
}

int SqlCipherStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqlCipherStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

bool SqlCipherStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqlCipherStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString SqlCipherStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    // The text is read before its byte count, so the count is that of the UTF-8 form, and embedded
    // NUL characters are kept.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QByteArray> SqlCipherStatement::blob(int column) const
{
    // Only values stored as blobs count: a text value gives std::nullopt even though it has bytes.
    if (sqlite3_column_type(m_stmt, column) != SQLITE_BLOB)
        return std::nullopt;
    const void* data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QByteArray(static_cast<const char*>(data), size);
}
