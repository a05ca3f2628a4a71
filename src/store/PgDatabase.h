#pragma once

#include "Database.h"

#include <QByteArrayList>
#include <QElapsedTimer>

typedef struct pg_conn PGconn;
typedef struct pg_cancel PGcancel;
typedef struct pg_result PGresult;

// A statement whose rows come from the server one at a time while it is
// read; before the connection serves anything else, it takes the rest of
// its rows in (spill()), so that statements may still be read side by side.
class PgStreaming
{
public:
    virtual void spill() noexcept = 0;

protected:
    ~PgStreaming() = default;
};

// A site database on a PostgreSQL server, through libpq. One connection is
// used by one thread at a time (as every Database); interrupt() alone may
// come from another thread.
class PgDatabase : public Database
{
public:
    ~PgDatabase() override;

    static std::unique_ptr<Database> open(const DatabaseAddress& address, bool readOnly, QString* error);
    // Why the connection string may not be used as it stands (it holds a
    // password, or names a password file others may read); empty when it
    // may.
    static QString connectionProblem(const QString& connection);

    DatabaseAddress::Engine engine() const override { return DatabaseAddress::PostgreSql; }
    void exec(const QString& sql) override;
    Statement prepare(const QString& sql) override;
    qint64 lastInsertRowId() override;
    int changes() const override { return m_changes; }
    void setBusyTimeout(int ms) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void interruptWhen(std::atomic<bool>* flag) override;
    void interrupt() override;
    // The session is read-only, or the login may not add call records.
    QString writeProblem() override;
    // A connection the server dropped is made again here, a step a tick,
    // without waiting; until then statements fail with DbError::IoError.
    QString checkFile() override;

    // For PgStatement.
    PGconn* connection() const { return m_conn; }
    QByteArray newStatementName();
    void statementGone(const QByteArray& name);
    // Counts the sessions: one more each time the connection is made again,
    // which forgets what was prepared.
    quint64 session() const { return m_session; }
    // Throws unless the result reports success; returns it otherwise.
    PGresult* checked(PGresult* result, const QString& sql = {});
    // The error a result (or the connection) reports; clears the result.
    DbError errorOf(PGresult* result, const QString& sql);
    // Makes the connection free for a command: the statement whose rows
    // are coming takes the rest in, unless it is `who`.
    void claim(PgStreaming* who = nullptr);
    void streaming(PgStreaming* who) { m_streaming = who; }
    void streamed(PgStreaming* who)
    {
        if (m_streaming == who)
            m_streaming = nullptr;
    }
    bool stopRequested() const { return m_stop && m_stop->load(); }
    void setChanges(int changes) { m_changes = changes; }

private:
    PgDatabase(PGconn* conn, const DatabaseAddress& address, bool readOnly);
    // Applies the session's settings (after connecting and reconnecting).
    void setUpSession();
    void dropUnusedStatements();

    PGconn* m_conn;
    PGcancel* m_cancel = nullptr;
    bool m_readOnly;
    std::atomic<bool>* m_stop = nullptr;
    int m_changes = 0;
    quint64 m_names = 0;
    QByteArrayList m_unused; // prepared statements to deallocate
    PgStreaming* m_streaming = nullptr;
    bool m_resetting = false;
    bool m_lostReported = false;
    quint64 m_session = 0; // "connection lost" said once until connected again
    QElapsedTimer m_sinceReset;
};
