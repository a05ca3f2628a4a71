/*
 * Removes the unfinished workbooks that earlier, killed runs left, then runs each check in two
 * halves. check() works on the window thread: it takes the due periods and copies all a worker
 * needs into a Run, then starts the worker. work() writes the workbooks over its own read-only
 * connection, and queues deliver() on this object's thread after each workbook and once at the
 * end. deliver() records and saves the written keys, and on the last call also joins the worker,
 * publishes the failure and runs a deferred check. m_written and m_failure are shared between the
 * threads under m_mutex.
 */
#include "AutoExporter.h"

#include "Clock.h"
#include "DataContext.h"
#include "DebugOutput.h"

#include <QDir>

AutoExporter::AutoExporter(DataContext& data, const Clock& clock,
                           std::function<Workbook::HistoryTexts()> texts, QObject* parent)
    : QObject(parent), m_data(data), m_clock(clock), m_texts(std::move(texts))
{
    // Workbooks a killed run was writing.
    QStringList folders{m_data.folder.exportDir};
    if (!m_data.config.ExportDir.isEmpty())
        folders << m_data.config.ExportDir;
    for (const QString& folder : std::as_const(folders)) {
        for (const QString& path : Workbook::removeLeftovers(folder))
            debugLine(QStringLiteral("%1: an unfinished workbook of an earlier run, removed").arg(path));
    }
}

AutoExporter::~AutoExporter()
{
    // m_stop makes the progress callback return false, so a workbook being written is cancelled
    // and no further period starts. The join comes before recordWritten so that keys the worker
    // posted, but which no queued deliver() handled, are still saved.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
    recordWritten();
}

void AutoExporter::check()
{
    // Only one worker runs at a time; the final deliver() runs this check again.
    if (m_busy) {
        m_checkAgain = true;
        return;
    }
    if (!m_data.db)
        return;
    const QList<AutoExport::Job> jobs =
        AutoExport::due(m_clock.now(), m_data.config.ExportPeriod, m_data.autoExport);
    if (jobs.isEmpty()) {
        setProblem({}); // nothing waits any more (the period was turned off)
        return;
    }
    Run run;
    run.database = m_data.db->address();
    run.installExportDir = m_data.folder.exportDir;
    run.folder = AutoExport::folder(m_data.config.ExportDir, run.installExportDir);
    run.jobs = jobs;
    if (m_texts)
        run.texts = m_texts();
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    if (m_worker.joinable())
        m_worker.join();
    m_busy = true;
    // Reset before the thread starts, so the deliver() calls queued by this run's post() only
    // record keys.
    m_workerDone = false;
    m_worker = std::thread([this, run] { work(run); });
}

void AutoExporter::work(const Run& run)
{
    const auto failed = [this](const QString& path, const QString& why) {
        debugLine(QStringLiteral("The automatic export of %1 failed and is tried again at the next check: %2")
                      .arg(path, why));
        std::lock_guard lock(m_mutex);
        m_failure = Problem{path, why.simplified()};
    };
    {
        // Cleared at the start, so a run in which nothing fails clears the shown problem.
        std::lock_guard lock(m_mutex);
        m_failure = {};
    }
    QString problem;
    std::unique_ptr<Database> db;
    // When the folder cannot be prepared, db stays null and the first period fails with the
    // folder's error.
    if (AutoExport::prepareFolder(run.folder, run.installExportDir, &problem))
        db = Database::openReadOnly(run.database, &problem);
    for (const AutoExport::Job& job : run.jobs) {
        const QString path = QDir(run.folder).filePath(job.fileName);
        if (!db) {
            failed(path, problem);
            // The periods after a failed one wait, so keys stay in order.
            break;
        }
        if (m_stop)
            break;
        debugLine(path);
        const Workbook::Result result =
            Workbook::writeHistory(path, *db, job.filter(), run.texts, [this](qint64) { return !m_stop; });
        if (result.outcome == Workbook::Result::Cancelled)
            break;
        if (result.outcome == Workbook::Result::Failed) {
            // The error names the path on its first line.
            failed(path, result.error.section(QLatin1Char('\n'), 1));
            break;
        }
        // Each period is posted at once, so its key is saved even if a later one fails or the
        // program ends.
        post(job);
    }
    // Set before the final deliver() is queued, so that call finds the worker done.
    m_workerDone = true;
    QMetaObject::invokeMethod(this, &AutoExporter::deliver, Qt::QueuedConnection);
}

void AutoExporter::post(const AutoExport::Job& written)
{
    {
        std::lock_guard lock(m_mutex);
        m_written << written;
    }
    QMetaObject::invokeMethod(this, &AutoExporter::deliver, Qt::QueuedConnection);
}

void AutoExporter::deliver()
{
    if (!m_busy || !m_workerDone) {
        recordWritten();
        return;
    }
    // Once the worker is joined, every workbook it wrote is in the list.
    m_worker.join();
    recordWritten();
    m_busy = false;
    Problem failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    // A check stopped by the program's end leaves the last problem as it was.
    if (!m_stop)
        setProblem(failure);
    emit finished();
    if (m_checkAgain) {
        m_checkAgain = false;
        check();
    }
}

void AutoExporter::setProblem(const Problem& problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void AutoExporter::recordWritten()
{
    QList<AutoExport::Job> written;
    {
        std::lock_guard lock(m_mutex);
        // The list is taken under the lock and left empty; recording and saving happen outside it.
        written.swap(m_written);
    }
    if (written.isEmpty())
        return;
    for (const AutoExport::Job& job : written)
        AutoExport::record(m_data.autoExport, job);
    if (m_data.db)
        m_data.configStore().SaveAutoExportState(m_data.autoExport);
}
