/*
 * Runs one read at a time on a worker thread, using a read-only connection that the worker opens
 * on its first read, and reports each end on the context object's thread. start() spawns the
 * worker. work() runs the read and queues finish() to the context. finish() joins the worker,
 * clears the busy and cancel flags and calls the callback. cancel() sets the shared flag and
 * interrupts the connection under the mutex that guards m_db.
 */
#include "ReadConnection.h"

#include "DataContext.h"

ReadConnection::ReadConnection(DataContext& data, QObject* context)
    : m_context(context), m_address(data.db ? data.db->address() : DatabaseAddress())
{
}

ReadConnection::~ReadConnection()
{
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool ReadConnection::start(Read read, Finished finished)
{
    if (m_busy)
        return false;
    // Reclaims a worker whose thread has ended but was never joined; assigning over a joinable
    // std::thread would call std::terminate.
    if (m_worker.joinable())
        m_worker.join();
    m_busy = true;
    m_cancel = false;
    m_finished = std::move(finished);
    m_worker = std::thread([this, read = std::move(read)] { work(read); });
    return true;
}

void ReadConnection::cancel()
{
    if (!m_busy)
        return;
    m_cancel = true;
    // The progress handler ends the statement at its next check; the
    // interrupt ends it at once where it is.
    const std::lock_guard lock(m_mutex);
    if (m_db)
        m_db->interrupt();
}

void ReadConnection::work(const Read& read)
{
    Outcome outcome = Done;
    QString error;
    try {
        Database* db = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            db = m_db.get();
        }
        if (!db) {
            QString why;
            std::unique_ptr<Database> opened = Database::openReadOnly(m_address, &why);
            if (!opened)
                throw DbError(DbError::CantOpen, why);
            opened->interruptWhen(&m_cancel);
            const std::lock_guard lock(m_mutex);
            m_db = std::move(opened);
            db = m_db.get();
        }
        if (!m_cancel)
            read(*db);
    } catch (const DbError& e) {
        outcome = Failed;
        error = e.description();
    }
    // An interrupted statement throws DbError, so without this check a cancelled read would end as
    // Failed.
    if (m_cancel)
        outcome = Cancelled;
    if (m_context)
        QMetaObject::invokeMethod(
            m_context, [this, outcome, error] { finish(outcome, error); }, Qt::QueuedConnection);
}

void ReadConnection::finish(Outcome outcome, const QString& error)
{
    if (m_worker.joinable())
        m_worker.join();
    // A cancel that came after the read ended still wins: the window has
    // gone back to what it showed before.
    if (m_cancel)
        outcome = Cancelled;
    m_busy = false;
    m_cancel = false;
    Finished finished = std::move(m_finished);
    m_finished = {};
    if (finished)
        finished(outcome, error);
}
