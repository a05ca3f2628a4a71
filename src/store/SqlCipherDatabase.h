#pragma once

#include "Database.h"

struct sqlite3;

// The encrypted database file of one station (SQLCipher).
class SqlCipherDatabase : public Database
{
public:
    ~SqlCipherDatabase() override;

    static std::unique_ptr<Database> open(const QString& path, const QString& key, bool readOnly,
                                          QString* error);
    static std::unique_ptr<Database> create(const QString& path, const QString& key);

    DatabaseAddress::Engine engine() const override { return DatabaseAddress::SqlCipher; }
    void exec(const QString& sql) override;
    Statement prepare(const QString& sql) override;
    qint64 lastInsertRowId() override;
    int changes() const override;
    void setBusyTimeout(int ms) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void interruptWhen(std::atomic<bool>* flag) override;
    void interrupt() override;
    // Begins a write of the file header and rolls it back, so a read-only
    // file and a folder where the journal cannot be made both show.
    QString writeProblem() override;
    // The same device and inode, and the same first 16 bytes (the salt an
    // encrypted database begins with, read through the connection's own
    // descriptor, so no other descriptor of the file is ever opened).
    QString checkFile() override;

    sqlite3* handle() const { return m_db; }

private:
    SqlCipherDatabase(sqlite3* db, const QString& path, const QString& key);
    // Switches to WAL; a file system that cannot share memory between
    // connections keeps the old mode, with a debug line.
    void useWriteAheadLog();
    // The first bytes of the file as the connection reads them; empty when
    // it holds none yet (a new database whose pages are all in the WAL).
    QByteArray fileHead() const;

    sqlite3* m_db;
    // The file this connection opened.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QByteArray m_head;
    bool m_replacedInPlace = false; // the same inode holds other contents
};
