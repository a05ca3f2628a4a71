#pragma once

#include "DbError.h"
#include "Statement.h"

#include <QString>

#include <atomic>
#include <memory>

// Where an installation's database lives: an encrypted file beside the
// settings (one station, no server), or a site database on a PostgreSQL
// server that several stations share.
struct DatabaseAddress
{
    enum Engine
    {
        SqlCipher,
        PostgreSql
    };
    Engine engine = SqlCipher;
    // The installation folder whose settings name the database; call records
    // the database refused at exit are kept there.
    QString folder;
    QString path; // the encrypted file
    QString key;  // its key
    // A libpq connection string (keywords or a postgresql:// address). It
    // never holds the password: libpq reads that from a password file or
    // the environment.
    QString connection;

    static DatabaseAddress file(const QString& path, const QString& key);
    static DatabaseAddress server(const QString& connection, const QString& folder = {});
    // The database named in messages: the file's path, or the server's
    // address without any secret.
    QString name() const;
};

// One connection to the database, whatever its engine. Every call that fails
// throws DbError; only opening reports through its return value, because a
// failed connection is an expected outcome at start-up.
class VersionCheck;

class Database
{
public:
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    virtual ~Database() = default;

    // Opens the database at the address; nullptr and the reason in *error
    // (naming the file or the server) when that fails. Nothing is created.
    static std::unique_ptr<Database> open(const DatabaseAddress& address, QString* error = nullptr);
    // A second, read-only connection, for long reads off the window thread
    // (statistics, exports). Each statement reads the database as it was
    // when the statement started, while the first connection goes on
    // writing. Fails as open() does.
    static std::unique_ptr<Database> openReadOnly(const DatabaseAddress& address, QString* error = nullptr);

    // The encrypted file: opens an existing file with the given key and
    // proves the key with a read. A missing file, an empty (0-byte) file, a
    // wrong key or a file that is no database gives nullptr and the reason in
    // *error, naming the path; the file is neither created nor changed. A file
    // the program may not write is opened read-only (see writeProblem()).
    // An opened file is put in WAL journal mode (-wal and -shm files beside
    // it while it is open), so that readers on other connections never hold
    // up its writes.
    static std::unique_ptr<Database> open(const QString& path, const QString& key, QString* error = nullptr);
    static std::unique_ptr<Database> openReadOnly(const QString& path, const QString& key,
                                                  QString* error = nullptr);
    // Creates a new encrypted file, in WAL mode, the user's alone (mode 0600)
    // whatever the umask. Fails (throws) when the file exists.
    static std::unique_ptr<Database> create(const QString& path, const QString& key);

    virtual DatabaseAddress::Engine engine() const = 0;
    const DatabaseAddress& address() const { return m_address; }
    // The file's path, or the server's address in messages.
    QString path() const
    {
        return m_address.engine == DatabaseAddress::SqlCipher ? m_address.path : m_address.name();
    }

    // Runs statements that carry no values (one or several, separated by ";").
    virtual void exec(const QString& sql) = 0;
    virtual Statement prepare(const QString& sql) = 0;

    // The id the last INSERT on this connection gave its row.
    virtual qint64 lastInsertRowId() = 0;
    // Rows the last INSERT, UPDATE or DELETE changed.
    virtual int changes() const = 0;

    // How long a statement waits for a lock another connection holds before
    // it fails with DbError::Busy; 2000 ms unless changed.
    int busyTimeout() const { return m_busyTimeout; }
    virtual void setBusyTimeout(int ms) = 0;

    // Transactions (see Transaction).
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Ends the statement running on this connection, from any thread, with
    // DbError::Interrupted; while *flag is set (from any thread) every
    // statement started or running ends so too. flag outlives the connection.
    virtual void interruptWhen(std::atomic<bool>* flag) = 0;
    virtual void interrupt() = 0;

    // Why the database takes no writes: empty when it does. A lock held by
    // another connection is no such reason.
    virtual QString writeProblem() = 0;

    // Whether the database is still the one this connection opened (an
    // encrypted file copied or moved over it is another one: from then on
    // the connection writes nothing and this answers why); empty while it
    // is. Cheap enough for every tick.
    virtual QString checkFile() { return {}; }
    // What checkFile() found last; empty while the database is the one opened.
    QString replacedProblem() const { return m_replaced; }

protected:
    explicit Database(const DatabaseAddress& address) : m_address(address) {}

    DatabaseAddress m_address;
    int m_busyTimeout = 2000;
    QString m_replaced;
};

// Begins a transaction that writes (on SQLite it takes the write lock at
// once); rolls it back unless commit() was called. With a VersionCheck the
// transaction first makes sure the tables it writes are as its caller read
// them (StaleTables when not).
class Transaction
{
public:
    explicit Transaction(Database& db, VersionCheck* check = nullptr);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& m_db;
    VersionCheck* m_check;
    bool m_done = false;
};
