#pragma once

#include "AutoExport.h"
#include "Database.h"
#include "Workbook.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class Clock;
class DataContext;

// The automatic export of the running program. A check (at start-up and on
// the main window's five-minute timer) works out the periods due from the
// clock, the settings and the context's AUTO_EXPORT_STATE; their workbooks
// are written on a worker thread over a read-only connection of its own, so
// the window thread never waits for them. A period's key is recorded and
// saved on the window thread only once its workbook is in place; a period
// that fails is written to the debug output, kept as the exporter's problem
// for the window to show and tried again at the next check, and the periods
// after it wait for it. The problem clears once a check leaves nothing
// failed.
class AutoExporter : public QObject
{
    Q_OBJECT

public:
    // `texts` is asked on the window thread at each check that has work.
    AutoExporter(DataContext& data, const Clock& clock, std::function<Workbook::HistoryTexts()> texts,
                 QObject* parent = nullptr);
    // Stops a workbook being written (it leaves no file and no key) and
    // records the ones already complete.
    ~AutoExporter() override;
    AutoExporter(const AutoExporter&) = delete;
    AutoExporter& operator=(const AutoExporter&) = delete;

    // Starts the periods due; a check while workbooks are being written
    // runs again once they are done.
    void check();
    bool busy() const { return m_busy; }
    // The workbook that failed at the latest check and why; both empty when
    // nothing failed.
    struct Problem
    {
        QString path;
        QString why;
        bool isEmpty() const { return path.isEmpty(); }
        bool operator==(const Problem&) const = default;
    };
    Problem problem() const { return m_problem; }

signals:
    // The workbooks of a check are written or given up, their keys saved.
    void finished();
    // problem() became something else.
    void problemChanged();

private:
    struct Run
    {
        DatabaseAddress database;
        QString folder;
        QString installExportDir;
        QList<AutoExport::Job> jobs;
        Workbook::HistoryTexts texts;
    };

    void work(const Run& run);
    void setProblem(const Problem& problem);
    // From the worker: a workbook is in place.
    void post(const AutoExport::Job& written);
    void deliver();
    // Records and saves the keys of the workbooks written so far.
    void recordWritten();

    DataContext& m_data;
    const Clock& m_clock;
    std::function<Workbook::HistoryTexts()> m_texts;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_workerDone{false};
    std::mutex m_mutex;
    QList<AutoExport::Job> m_written; // guarded by m_mutex
    Problem m_failure;                // guarded by m_mutex: the worker's failure, for problem()
    Problem m_problem;
    bool m_busy = false;
    bool m_checkAgain = false;
};
