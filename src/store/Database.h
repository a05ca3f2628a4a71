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

    // Whether the file at path() is still the one this connection opened:
    // the same device and inode, and the same first 16 bytes (the salt an
    // encrypted database begins with, read through the connection's own
    // descriptor, so no other descriptor of the file is ever opened). A
    // file copied or moved over the database is another one: from then on
    // the connection writes nothing (every write fails) and this answers
    // why; empty while the file is the one opened. Cheap enough for every
    // tick.
    QString checkFile();
    // What checkFile() found last; empty while the file is the one opened.
    QString replacedProblem() const { return m_replaced; }

    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    Database(sqlite3* db, const QString& path);
    static std::unique_ptr<Database> connect(const QString& path, const QString& key, int flags,
                                             QString* error);
    // Switches to WAL; a file system that cannot share memory between
    // connections keeps the old mode, with a debug line.
    void useWriteAheadLog();

    // The first bytes of the file as the connection reads them; empty when
    // it holds none yet (a new database whose pages are all in the WAL).
    QByteArray fileHead() const;

    sqlite3* m_db;
    QString m_path;
    int m_busyTimeout = 2000;
    // The file this connection opened.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QByteArray m_head;
    QString m_replaced;
    bool m_replacedInPlace = false; // the same inode holds other contents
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
