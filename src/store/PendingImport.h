#pragma once

#include "PendingRecords.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Database;

// Writes the call records kept at the last exit while the program runs, so
// that the window and the serial link never wait for them. A worker thread
// reads and checks the files (a few bytes of memory per batch, whatever
// their size) and hands their rows over slice by slice; each slice is
// written on the thread this object lives on, the one that owns the
// database connection, in a transaction that does not wait for a lock
// another program holds. The call monitor's own writes go between two
// slices. Stopping early (the program ends) loses nothing: the rows not
// written wait in their file, and those written are noted.
class PendingImport : public QObject
{
    Q_OBJECT

public:
    // `paths` are imported in order (PendingRecords::importPaths).
    PendingImport(Database& db, const QStringList& paths, QObject* parent = nullptr);
    // Stops the worker and waits for it.
    ~PendingImport() override;

    // Starts the worker; once only.
    void start();
    bool isRunning() const { return m_running; }

    qint64 written() const { return m_written; }
    // Rows of the intact batches of every file, once they were read.
    qint64 total() const { return m_total; }
    // Why rows wait for the next start, or what was set aside as damaged;
    // empty when all went well.
    QString problem() const { return m_problem; }
    // How long a slice is tried again while another program holds the
    // database before the rest waits for the next start.
    void setLockPatience(int ms) { m_patienceMs = ms; }

signals:
    // After every slice written, and once the files were read (written 0).
    void progress(qint64 written, qint64 total);
    // Every file was written, or what is left waits for the next start.
    void finished();

private:
    struct Slice
    {
        QUuid id;
        qint64 batchRows = 0;
        qint64 first = 0;
        QList<CALL_ITEM> rows;
    };
    struct SliceResult
    {
        bool ready = false;
        qint64 written = 0;
        bool alreadyWritten = false;
        QString error; // the database's reason, when it refused
    };

    void work();
    // On the worker: hands a slice over and waits for its result; false
    // when stopping.
    bool handOver(Slice slice, SliceResult* result);
    // On this object's thread.
    void writeSlice(const Slice& slice, int tries);
    void report(const QString& line, bool isProblem);

    Database& m_db;
    QStringList m_paths;
    int m_patienceMs = 30000;
    bool m_running = false;
    qint64 m_written = 0;
    qint64 m_total = 0;
    QString m_problem;

    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    SliceResult m_result; // of the slice handed over last
};
