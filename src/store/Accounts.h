#pragma once

#include <QString>

class Database;
struct LoginState;

// Failed logins in a row slow the next attempt: it is not even checked until
// 1 second after the first failure, 2 after the second, doubling up to 30
// seconds; a login that works starts again from none. Times are a Clock's
// elapsed milliseconds.
class LoginThrottle
{
public:
    static constexpr quint64 FirstDelayMs = 1000;
    static constexpr quint64 LongestDelayMs = 30000;

    // Milliseconds until the next attempt may be checked; 0 when it may now.
    quint64 waitMs(quint64 nowMs) const;
    // The wait that follows this many failures in a row.
    static quint64 delayAfter(int failures);
    int failures() const { return m_failures; }
    void failed(quint64 nowMs);
    void succeeded() { m_failures = 0; }

private:
    int m_failures = 0;
    quint64 m_lastFailureMs = 0;
};

// The rules of logging in and changing one's password, without windows.
namespace Accounts {

enum class LoginOutcome
{
    LoggedIn,
    EmptyName,       // nothing entered as user name
    Invalid,         // no such account that may log in, or a wrong password
    DatabaseFailure, // *error holds the description; the login state is unchanged
};

// Accounts of access type 0 (Admin) or 1 (Edit) may log in; the name is
// matched without regard to letter case and kept as entered.
LoginOutcome login(Database& db, const QString& name, const QString& password, LoginState& state,
                   QString* error = nullptr);

enum class ChangeOutcome
{
    Changed,
    ConfirmationDiffers,
    OldPasswordWrong, // also when the account no longer exists
    DatabaseFailure,
};

// Stores the new password of `userName` in hash form; an empty new password
// is accepted.
ChangeOutcome changePassword(Database& db, const QString& userName, const QString& oldPassword,
                             const QString& newPassword, const QString& confirmation,
                             QString* error = nullptr);

} // namespace Accounts
