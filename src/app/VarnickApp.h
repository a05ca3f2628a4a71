#pragma once

#include "InstallFolder.h"
#include "RunTrace.h"

#include <QString>

class Clock;

// The application: prepares the process-wide state, runs the main window and
// releases everything afterwards.
class CVarnickApp
{
public:
    // installRoot: the installation folder (see InstallFolder::resolveRoot).
    explicit CVarnickApp(const QString& installRoot) : m_root(installRoot) { m_decision.root = installRoot; }
    // The folder as InstallFolder::decideRoot chose it, so that a failure can
    // also tell what was passed over.
    explicit CVarnickApp(const InstallFolder::RootDecision& decision)
        : m_decision(decision), m_root(decision.root)
    {
    }

    // Start-up, the main window, then the clean-up. Returns the process exit
    // status: non-zero when the database could not be opened.
    int InitInstance();

    // The clock of the run; Clock::system() unless a test sets its own.
    void setClock(const Clock& clock) { m_clock = &clock; }
    // What the run prints on standard error besides its messages.
    void setTrace(const RunTrace::Options& trace) { m_trace = trace; }

private:
    InstallFolder::RootDecision m_decision;
    QString m_root;
    const Clock* m_clock = nullptr;
    RunTrace::Options m_trace;
};
