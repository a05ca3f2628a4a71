#pragma once

#include <QString>

class Database;
struct LoginState;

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
