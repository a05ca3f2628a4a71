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
    // A missing file, an empty (0-byte) file, a wrong key or a file that is no
    // database gives nullptr and the reason in *error, naming the path; the
    // file is neither created nor changed. A file the program may not write
    // is opened read-only (see writeProblem()).
    // An opened database is put in WAL journal mode (-wal and -shm files
    // beside it while it is open), so that readers on other connections never
    // hold up its writes.
    static std::unique_ptr<Database> open(const QString& path, const QString& key, QString* error = nullptr);

    // A second, read-only connection to a database that open() has put in WAL
    // mode, for long reads off the window thread (statistics, exports). Each
    // statement reads the state of the file when it started, while the first
    // connection goes on writing. Fails as open() does.
    static std::unique_ptr<Database> openReadOnly(const QString& path, const QString& key,
                                                  QString* error = nullptr);

    // Creates a new encrypted file, in WAL mode, the user's alone (mode 0600)
    // whatever the umask. Fails (throws) when the file exists.
    static std::unique_ptr<Database> create(const QString& path, const QString& key);

    // Runs statements that carry no values (schema, PRAGMA, BEGIN ...).
    void exec(const QString& sql);

    Statement prepare(const QString& sql);

    qint64 lastInsertRowId() const;
    int changes() const;

    // How long a statement waits for a lock another connection holds before
    // it fails with SQLITE_BUSY; 2000 ms unless changed.
    int busyTimeout() const { return m_busyTimeout; }
    void setBusyTimeout(int ms);

    // Why the database takes no writes: empty when it does. Begins a write of
    // the file header and rolls it back, so a read-only file and a folder
    // where the journal cannot be made both show; a lock held by another
    // connection is no such reason and passes.
    QString writeProblem();

    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    Database(sqlite3* db, const QString& path);
    static std::unique_ptr<Database> connect(const QString& path, const QString& key, int flags,
                                             QString* error);
    // Switches to WAL; a file system that cannot share memory between
    // connections keeps the old mode, with a debug line.
    void useWriteAheadLog();

    sqlite3* m_db;
    QString m_path;
    int m_busyTimeout = 2000;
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
