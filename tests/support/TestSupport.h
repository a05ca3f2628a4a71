#pragma once

#include "Database.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A new encrypted database with every table, in its own temporary folder.
class TempDatabase
{
public:
    static constexpr const char* Key = "test-key";

    TempDatabase();

    Database& db() { return *m_db; }
    QString folder() const { return m_dir.path(); }
    QString path() const { return m_dir.filePath(QStringLiteral("Varnick.db")); }
    // Closes the connection, for tests that reopen the file.
    void close() { m_db.reset(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};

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
