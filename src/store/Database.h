#pragma once

#include "DbError.h"
#include "Statement.h"

#include <QString>

struct sqlite3;

// One connection to an encrypted database file. Every call that fails throws
// DbError; only open() reports through its return value, because a failed
// connection is an expected outcome at start-up.
class Database
{
public:
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens an existing file with the given key and proves the key with a read.
    // A missing file, a wrong key or a file that is no database gives nullptr
    // and the reason in *error; the file is neither created nor changed.
    static std::unique_ptr<Database> open(const QString& path, const QString& key, QString* error = nullptr);

    // Creates a new encrypted file. Fails (throws) when the file exists.
    static std::unique_ptr<Database> create(const QString& path, const QString& key);

    // Runs statements that carry no values (schema, PRAGMA, BEGIN ...).
    void exec(const QString& sql);

    Statement prepare(const QString& sql);

    qint64 lastInsertRowId() const;
    int changes() const;

    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    Database(sqlite3* db, const QString& path);

    sqlite3* m_db;
    QString m_path;
};

// Begins a transaction; rolls it back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};
