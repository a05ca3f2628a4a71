/*
 * Checks logins and password changes against TB_Users, and spaces out login attempts after
 * failures. LoginThrottle holds only a failure count and the time of the last failure, and waitMs
 * derives the remaining wait from the two. Database errors are caught and returned as
 * DatabaseFailure, with their description in *error when one is given.
 */
#include "Accounts.h"

#include "DataContext.h"
#include "Database.h"
#include "PasswordHash.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// A NULL UPass reaches PasswordHash::check as no value, not as an empty string.
std::optional<QString> storedPassword(const Statement& row, int column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.text(column));
}

} // namespace

quint64 LoginThrottle::delayAfter(int failures)
{
    if (failures <= 0)
        return 0;
    // 1, 2, 4, 8, 16, then 30 seconds.
    const int doublings = std::min(failures - 1, 5);
    // E.g. a third failure gives doublings 2, so FirstDelayMs is shifted left twice; from the
    // sixth failure on, the shift stays at 5, and LongestDelayMs caps the result.
    return std::min(FirstDelayMs << doublings, LongestDelayMs);
}

quint64 LoginThrottle::waitMs(quint64 nowMs) const
{
    const quint64 until = m_lastFailureMs + delayAfter(m_failures);
    return m_failures > 0 && nowMs < until ? until - nowMs : 0;
}

void LoginThrottle::failed(quint64 nowMs)
{
    // The count stops at the int maximum rather than overflowing.
    if (m_failures < std::numeric_limits<int>::max())
        ++m_failures;
    m_lastFailureMs = nowMs;
}

Accounts::LoginOutcome Accounts::login(Database& db, const QString& name, const QString& password,
                                       LoginState& state, QString* error)
{
    if (name.isEmpty())
        return LoginOutcome::EmptyName;
    try {
        // Names match regardless of case, and only users of Type 0 or 1 can log in.
        Statement query = db.prepare(QStringLiteral(
            "SELECT UPass, Type FROM TB_Users WHERE lower(UName)=lower(?1) AND (Type=0 OR Type=1)"));
        query.bind(1, name);
        if (!query.next() || !PasswordHash::check(storedPassword(query, 0), password))
            return LoginOutcome::Invalid;
        state.accessType = query.integer(1);
        state.userName = name;
        return LoginOutcome::LoggedIn;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return LoginOutcome::DatabaseFailure;
    }
}

Accounts::ChangeOutcome Accounts::changePassword(Database& db, const QString& userName,
                                                 const QString& oldPassword, const QString& newPassword,
                                                 const QString& confirmation, QString* error)
{
    if (newPassword != confirmation)
        return ChangeOutcome::ConfirmationDiffers;
    try {
        Statement query =
            db.prepare(QStringLiteral("SELECT UName, UPass FROM TB_Users WHERE lower(UName)=lower(?1)"));
        query.bind(1, userName);
        if (!query.next() || !PasswordHash::check(storedPassword(query, 1), oldPassword))
            return ChangeOutcome::OldPasswordWrong;
        // The name is kept as stored so that the UPDATE, which compares exactly, finds the same
        // row; the query is reset before the update runs.
        const QString stored = query.text(0);
        query.reset();

        const QString hash = PasswordHash::hash(newPassword);
        // A failed hash is thrown into the catch below, so it reports DatabaseFailure and the
        // stored password stays as it was.
        if (hash.isEmpty())
            throw DbError(0, QStringLiteral("the password could not be hashed"));
        Statement update = db.prepare(QStringLiteral("UPDATE TB_Users SET UPass=?1 WHERE UName=?2"));
        update.bind(1, hash).bind(2, stored).run();
        return ChangeOutcome::Changed;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return ChangeOutcome::DatabaseFailure;
    }
}
