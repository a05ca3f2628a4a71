#pragma once

#include <QString>

// File modes bind the test for as long as this lives. A test run by root,
// whom the modes do not bind, hands the folder (and all in it) to the user
// nobody and acts as nobody; otherwise nothing changes. Set the modes after
// making this: a read-only file or folder is then refused by the system
// itself, as for any user of the program.
class WithoutPrivileges
{
public:
    explicit WithoutPrivileges(const QString& folder);
    WithoutPrivileges(const WithoutPrivileges&) = delete;
    WithoutPrivileges& operator=(const WithoutPrivileges&) = delete;
    ~WithoutPrivileges() { restore(); }

    // Acts as the test's own user again.
    void restore();
    // Empty when the modes bind now, otherwise why not.
    QString problem() const { return m_problem; }

private:
    bool m_dropped = false;
    QString m_problem;
};
