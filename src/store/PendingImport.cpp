/*
 * Imports the call records left in files at the last exit, splitting the work between a worker
 * thread and this object's own thread. start() spawns work() only when a file exists. work() scans
 * every file, reports the total, then reads the intact parts slice by slice and passes each slice
 * to handOver(). handOver() queues writeSlice() on this object's thread and blocks until m_result
 * is ready or m_stop is set. The counters, m_problem and the signals are only touched through
 * queued calls on the object's thread; m_result crosses between the threads under m_mutex.
 */
#include "PendingImport.h"

#include "Database.h"
#include "DebugOutput.h"
#include "Texts.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// Between two tries of a slice while another program holds the database.
constexpr int kRetryMs = 250;

} // namespace

PendingImport::PendingImport(Database& db, const QStringList& paths, QObject* parent)
    : QObject(parent), m_db(db), m_paths(paths)
{
}

// m_stop is set under the lock before the notify, so a waiting handOver() cannot miss the wake-up;
// it then returns false and work() ends without emitting finished().
PendingImport::~PendingImport()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void PendingImport::start()
{
    // The thread stays joinable until the destructor joins it, so a second call never starts
    // another worker.
    if (m_worker.joinable())
        return;
    const bool waiting = std::any_of(m_paths.cbegin(), m_paths.cend(),
                                     [](const QString& path) { return QFileInfo::exists(path); });
    // When no file exists, no thread starts, m_running stays false and finished() is never
    // emitted.
    if (!waiting)
        return;
    m_running = true;
    m_worker = std::thread([this] { work(); });
}

void PendingImport::report(const QString& line, bool isProblem)
{
    debugLine(line);
    if (!isProblem)
        return;
    // Problems are joined on the object's thread with "; ", so "a" and then "b" give "a; b".
    QMetaObject::invokeMethod(
        this,
        [this, line] { m_problem = m_problem.isEmpty() ? line : m_problem + QStringLiteral("; ") + line; },
        Qt::QueuedConnection);
}

void PendingImport::work()
{
    struct File
    {
        QString path;
        PendingRecords::Scan scan;
    };
    QList<File> files;
    qint64 total = 0;
    for (const QString& path : std::as_const(m_paths)) {
        QFile file(path);
        if (m_stop)
            return;
        if (!file.exists())
            continue;
        PendingRecords::Scan scan;
        QString why;
        if (!file.open(QIODevice::ReadOnly) || !PendingRecords::scan(file, &scan, &why)) {
            report(QStringLiteral("%1: %2; the call records kept there wait for the next start")
                       .arg(path, why.isEmpty() ? file.errorString() : why),
                   true);
            continue;
        }
        file.close();
        // A file whose scan is unreadable goes to finish() with zero rows written, is reported as
        // a problem and is not imported.
        if (scan.unreadable()) {
            PendingRecords::Outcome outcome;
            report(PendingRecords(path).finish(scan, 0, 0, &outcome), true);
            continue;
        }
        files.append({path, scan});
        total += scan.intactRows();
    }
    // progress(0, total) is emitted once, after every file was scanned and before any slice is
    // written.
    QMetaObject::invokeMethod(
        this,
        [this, total] {
            m_total = total;
            emit progress(m_written, m_total);
        },
        Qt::QueuedConnection);

    // The paths that end through done() emit finished() on the object's thread. The stop path
    // returns without it.
    auto done = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                emit finished();
            },
            Qt::QueuedConnection);
    };
    for (const File& kept : std::as_const(files)) {
        QFile file(kept.path);
        if (!file.open(QIODevice::ReadOnly)) {
            report(QStringLiteral("%1: %2; the call records kept there wait for the next start")
                       .arg(kept.path, file.errorString()),
                   true);
            continue;
        }
        qint64 rows = 0;
        int already = 0;
        for (const PendingRecords::Part& part : kept.scan.parts) {
            if (!part.intact)
                continue;
            // A failed seek or read abandons this file and every later file; their rows wait in
            // the files.
            if (!file.seek(part.firstRow)) {
                report(QStringLiteral("%1: %2; the call records kept there wait for the next start")
                           .arg(kept.path, file.errorString()),
                       true);
                return done();
            }
            // Parts are cut into slices of SliceRows rows: with a SliceRows of 1000, a 2500-row
            // part gives slices at 0, 1000 and 2000 holding 1000, 1000 and 500 rows.
            for (qint64 first = 0; first < part.rows; first += PendingRecords::SliceRows) {
                Slice slice;
                slice.id = part.id;
                slice.batchRows = part.rows;
                slice.first = first;
                if (!PendingRecords::readRows(
                        file, std::min<qint64>(PendingRecords::SliceRows, part.rows - first), &slice.rows)) {
                    report(
                        QStringLiteral("%1: the file changed while it was read; the call records kept there "
                                       "wait for the next start")
                            .arg(kept.path),
                        true);
                    return done();
                }
                SliceResult result;
                if (!handOver(std::move(slice), &result))
                    return; // the program ends
                if (!result.error.isEmpty()) {
                    report(uiString(1130).arg(kept.path, result.error), true);
                    return done();
                }
                rows += result.written;
                // When the first slice finds its batch already written, the rest of the part is
                // skipped and the part is counted in `already`.
                if (first == 0 && result.alreadyWritten) {
                    ++already;
                    break;
                }
            }
        }
        file.close();
        PendingRecords::Outcome outcome;
        const QString line = PendingRecords(kept.path).finish(kept.scan, rows, already, &outcome);
        // finish()'s line counts as a problem unless the outcome is Imported.
        report(line, outcome.status != PendingRecords::Outcome::Imported);
    }
    done();
}

bool PendingImport::handOver(Slice slice, SliceResult* result)
{
    {
        std::lock_guard lock(m_mutex);
        // Clearing m_result before queueing the write keeps the previous slice's ready flag from
        // ending this wait.
        m_result = SliceResult();
    }
    QMetaObject::invokeMethod(
        this, [this, slice = std::move(slice)] { writeSlice(slice, 0); }, Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups, and m_stop wins even when a result is ready.
    m_changed.wait(lock, [this] { return m_result.ready || m_stop; });
    if (m_stop)
        return false;
    *result = m_result;
    return true;
}

void PendingImport::writeSlice(const Slice& slice, int tries)
{
    SliceResult result;
    result.ready = true;
    try {
        result.written = PendingRecords::writeSlice(m_db, slice.id, slice.batchRows, slice.first, slice.rows,
                                                    false, &result.alreadyWritten);
    } catch (const DbError& e) {
        const bool locked = e.busy();
        // With 250 ms steps and the default 30000 ms patience, a busy database is tried again
        // while (tries+1)*250 ≤ 30000. That allows 120 retries after the first try, before the
        // error is kept.
        if (locked && (tries + 1) * kRetryMs <= m_patienceMs) {
            // The timer uses this object as its context, so no retry runs after the object is
            // destroyed.
            QTimer::singleShot(kRetryMs, this, [this, slice, tries] { writeSlice(slice, tries + 1); });
            return;
        }
        result.error = e.description();
    }
    // The counters advance and progress is emitted only for a slice that was written without
    // error.
    if (result.error.isEmpty()) {
        m_written += result.written;
        emit progress(m_written, m_total);
    }
    {
        std::lock_guard lock(m_mutex);
        m_result = result;
    }
    m_changed.notify_all();
}
