#pragma once

#include "Database.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Which engine the tests of this run use: the encrypted file, unless the
// environment says VARNICK_TEST_ENGINE=postgresql; then the server that
// VARNICK_TEST_PG names (a libpq connection string), where each test
// database is a schema of its own.
bool testsOnServer();

// Makes a new installation's database with every table for the folder: the
// encrypted file Varnick.db with the key, or a new schema on the test
// server, which a Varnick.ini written into the folder names (with the key,
// so that the program opens it as it would a file). A folder that has a
// Varnick.ini keeps it, with the engine and connection added. Fails the
// test (throws DbError) when the server is missing.
std::unique_ptr<Database> createTestDatabase(const QString& folder, const QString& key);
// A connection string to a new, empty schema of the test server that
// VARNICK_TEST_PG names; throws DbError without one.
QString newTestSchema();
// Another connection to the database createTestDatabase made for the folder.
std::unique_ptr<Database> openTestDatabase(const QString& folder, const QString& key,
                                           QString* error = nullptr);
// The address of that database.
DatabaseAddress testDatabaseAddress(const QString& folder, const QString& key);

// A new database with every table, in its own temporary folder.
class TempDatabase
{
public:
    static constexpr const char* Key = "test-key";

    TempDatabase();

    Database& db() { return *m_db; }
    QString folder() const { return m_dir.path(); }
    QString path() const { return m_dir.filePath(QStringLiteral("Varnick.db")); }
    // Another connection to the same database.
    std::unique_ptr<Database> open(QString* error = nullptr) const
    {
        return openTestDatabase(folder(), QString::fromLatin1(Key), error);
    }
    // Closes the connection, for tests that reopen the file.
    void close() { m_db.reset(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};

// Begins a transaction on `other` that holds the whole database against
// writes from every other connection, as another program in the middle of
// its writes would; reads go on. other.rollback() (or closing it) lets go.
void holdWriteLock(Database& other);

// Runs one statement with no values on the database.
void execSql(Database& db, const QString& sql);
// First column of the first row of a query, as an integer.
qint64 scalar(Database& db, const QString& sql);
// Writes the call records kept at the last exit into `db`, as the main
// window does in the background after a start; false when that did not end
// within 30 seconds.
bool writeKeptRecords(Database& db, const QString& installRoot);
// Bytes of a whole file.
QByteArray fileBytes(const QString& path);
