#pragma once

#include <QString>

// The application: prepares the process-wide state, runs the main window and
// releases everything afterwards.
class CVarnickApp
{
public:
    // installRoot: the installation folder (see InstallFolder::resolveRoot).
    explicit CVarnickApp(const QString& installRoot) : m_root(installRoot) {}

    // Start-up, the main window, then the clean-up. Returns the process exit
    // status: non-zero when the database could not be opened.
    int InitInstance();

private:
    QString m_root;
};
