/*
 * Builds database addresses, describes them for messages, and sends each open to one of two engine
 * classes according to the address's engine. The overloads that take a path and key always use the
 * encrypted-file engine. Statement::column finds a column by name. Transaction begins a write
 * transaction in its constructor, calls an optional VersionCheck after begin and before and after
 * commit, and rolls back in its destructor unless commit() finished.
 */
#include "Database.h"

#include "PgDatabase.h"
#include "SqlCipherDatabase.h"
#include "TableVersions.h"

#include <QFileInfo>

#include <libpq-fe.h>

DatabaseAddress DatabaseAddress::file(const QString& path, const QString& key)
{
    DatabaseAddress address;
    address.engine = SqlCipher;
    address.path = path;
    address.key = key;
    // The file's absolute parent folder becomes the address folder, so a file address needs no
    // separate folder argument.
    address.folder = QFileInfo(path).absolutePath();
    return address;
}

DatabaseAddress DatabaseAddress::server(const QString& connection, const QString& folder)
{
    DatabaseAddress address;
    address.engine = PostgreSql;
    address.connection = connection;
    address.folder = folder;
    return address;
}

QString DatabaseAddress::name() const
{
    if (engine == SqlCipher)
        return path;
    // Built from what identifies the database; a password or any other
    // keyword never shows.
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), nullptr);
    if (!options)
        return QStringLiteral("the site database");
    QString host;
    QString port;
    QString database;
    QString user;
    // The option array ends with an entry whose keyword is null.
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        const QString value = o->val ? QString::fromUtf8(o->val) : QString();
        // hostaddr is taken only while no host value has been set. An unset option gives an empty
        // value.
        if (qstrcmp(o->keyword, "host") == 0 || (qstrcmp(o->keyword, "hostaddr") == 0 && host.isEmpty()))
            host = value;
        else if (qstrcmp(o->keyword, "port") == 0)
            port = value;
        else if (qstrcmp(o->keyword, "dbname") == 0)
            database = value;
        else if (qstrcmp(o->keyword, "user") == 0)
            user = value;
    }
    // The array from PQconninfoParse is freed with libpq's own call. The values copied above stay
    // valid because they are QString copies.
    PQconninfoFree(options);
    // Falls back to the user name when no dbname is given. For example, "dbname=calls host=srv
    // port=5433" gives: site database "calls" on srv:5433.
    QString text = QStringLiteral("site database \"%1\"").arg(database.isEmpty() ? user : database);
    if (!host.isEmpty())
        text += QStringLiteral(" on %1").arg(host);
    if (!port.isEmpty())
        text += QLatin1Char(':') + port;
    return text;
}

std::unique_ptr<Database> Database::open(const DatabaseAddress& address, QString* error)
{
    // The false argument asks for a read-write connection. openReadOnly passes true.
    if (address.engine == DatabaseAddress::PostgreSql)
        return PgDatabase::open(address, false, error);
    return SqlCipherDatabase::open(address.path, address.key, false, error);
}

std::unique_ptr<Database> Database::openReadOnly(const DatabaseAddress& address, QString* error)
{
    if (address.engine == DatabaseAddress::PostgreSql)
        return PgDatabase::open(address, true, error);
    return SqlCipherDatabase::open(address.path, address.key, true, error);
}

std::unique_ptr<Database> Database::open(const QString& path, const QString& key, QString* error)
{
    return SqlCipherDatabase::open(path, key, false, error);
}

std::unique_ptr<Database> Database::openReadOnly(const QString& path, const QString& key, QString* error)
{
    return SqlCipherDatabase::open(path, key, true, error);
}

std::unique_ptr<Database> Database::create(const QString& path, const QString& key)
{
    return SqlCipherDatabase::create(path, key);
}

// The name match ignores case, and the first matching column wins. A missing column throws Range
// rather than returning -1.
int Statement::column(const char* name) const
{
    const QString wanted = QString::fromUtf8(name);
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        if (columnName(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw DbError(DbError::Range, QStringLiteral("no such column: %1").arg(wanted));
}

Transaction::Transaction(Database& db, VersionCheck* check) : m_db(db), m_check(check)
{
    // If begin throws, there is nothing to undo yet, and the exception leaves the constructor as
    // it is.
    m_db.begin();
    if (!m_check)
        return;
    // A constructor that throws runs no destructor, so the rollback has to happen here before the
    // error is rethrown.
    try {
        m_check->begun(m_db);
    } catch (const DbError&) {
        // A rollback error is swallowed so that the DbError from begun is the one the caller sees.
        try {
            m_db.rollback();
        } catch (const DbError&) {
        }
        throw;
    }
}

Transaction::~Transaction()
{
    // m_done becomes true only after commit succeeds, so an exception from committing or from
    // commit leaves a rollback to this destructor.
    if (!m_done) {
        try {
            m_db.rollback();
        } catch (const DbError&) {
            // The transaction may already have been rolled back by the engine.
        }
    }
}

void Transaction::commit()
{
    if (m_check)
        m_check->committing(m_db);
    m_db.commit();
    m_done = true;
    // Runs only after the commit has gone through. If committed throws, the transaction is already
    // marked done and is not rolled back.
    if (m_check)
        m_check->committed();
}
