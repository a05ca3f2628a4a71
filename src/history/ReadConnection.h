#pragma once

#include "Database.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DataContext;

// The second, read-only connection of a window that reads much (counts over
// millions of rows, pages, statistics, exports). A read runs on a worker
// thread, the connection being opened there on the first one, while the
// window thread goes on serving the live monitor, which writes on the main
// connection meanwhile. The end of a read is handed to a callback on the
// window thread, with the window as context: a window that goes first never
// hears back.
//
// One read at a time. cancel() stops the running read within moments: the
// connection ends the statement running (and any started
// after it) with DbError::Interrupted, and the read ends as Cancelled.
class ReadConnection
{
public:
    enum Outcome
    {
        Done,
        Cancelled,
        Failed
    };
    using Read = std::function<void(Database&)>;
    using Finished = std::function<void(Outcome outcome, const QString& error)>;

    // `context` lives on the window thread and outlives this object (it is
    // usually the window that owns it).
    ReadConnection(DataContext& data, QObject* context);
    // Cancels a read still running and waits for its thread.
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    // Runs `read` on the worker; `finished` follows on the window thread.
    // DbError thrown by `read` ends it as Failed with the error's text, or as
    // Cancelled once cancel() was called. False, and nothing started, while
    // another read runs.
    bool start(Read read, Finished finished);
    void cancel();
    bool busy() const { return m_busy; }
    // True once cancel() was called for the read running; safe on any
    // thread, so that a read can stop its own loops.
    bool cancelRequested() const { return m_cancel; }

private:
    void work(const Read& read);
    void finish(Outcome outcome, const QString& error);

    QObject* m_context;
    DatabaseAddress m_address;
    std::thread m_worker;
    std::mutex m_mutex;
    // Read by the connection's progress handler: declared before it.
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<Database> m_db; // set on the worker under m_mutex, used by it alone
    bool m_busy = false;
    Finished m_finished;
};
