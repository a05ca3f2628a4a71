/*
 * Loads and replaces the TB_Users rows behind the users page. load maps each row to a USER_ITEM
 * and reports a database error through *error. replaceAll checks for an Admin, then deletes every
 * account and reinserts the list, each cut by fitted, inside one Transaction that carries the
 * optional VersionCheck.
 */
#include "UserStore.h"

#include "Database.h"
#include "TextField.h"
#include "Texts.h"

#include <algorithm>

namespace {

// A limit counts characters while a TextField capacity also counts a terminator, hence limit + 1:
// NameLimit 32 keeps at most 32 units, or 31 when a surrogate pair would be split.
QString cut(const QString& text, int limit)
{
    return TextField::fit(text, limit + 1);
}

} // namespace

std::vector<USER_ITEM> UserStore::load(QString* error) const
{
    std::vector<USER_ITEM> users;
    try {
        Statement query =
            m_db.prepare(QStringLiteral("SELECT UName, UPass, JobNO, Phone, Remark, Type, "
                                        "Gender, CancelAddr FROM TB_Users ORDER BY lower(UName)"));
        while (query.next()) {
            USER_ITEM user;
            user.UName = query.text(0);
            // A NULL password stays nullopt, so replaceAll writes NULL back rather than an empty
            // text.
            if (!query.isNull(1))
                user.UPass = query.text(1);
            user.JobNO = query.text(2);
            user.Phone = query.text(3);
            user.Remark = query.text(4);
            user.Type = query.integer(5);
            user.Gender = query.integer(6);
            user.CancelAddr = static_cast<quint16>(query.integer(7));
            users.push_back(std::move(user));
        }
        // The rows are reordered by Texts::sortByName on UName after the SQL ordering.
        Texts::sortByName(&users, [](const USER_ITEM& user) { return user.UName; });
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
    }
    return users;
}

UserStore::SaveOutcome UserStore::replaceAll(const std::vector<USER_ITEM>& users, QString* error)
{
    // Checked before any database work, so a list without an Admin opens no transaction and leaves
    // the table untouched.
    if (!hasAdmin(users))
        return SaveOutcome::NoAdmin;
    try {
        // m_check may be null. A StaleTables refusal is a DbError, so it is caught below and
        // reported as DatabaseFailure with its description.
        Transaction transaction(m_db, m_check);
        // Every row is deleted and rewritten, and commit() below is reached only after each insert
        // ran.
        m_db.exec(QStringLiteral("DELETE FROM TB_Users"));
        Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO TB_Users (UName, UPass, JobNO, Gender, Phone, Remark, Type, CancelAddr)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        for (const USER_ITEM& original : users) {
            // Only the four texts are cut; the password and the numbers are stored as given.
            const USER_ITEM user = fitted(original);
            insert.reset();
            insert.bind(1, user.UName);
            if (user.UPass)
                insert.bind(2, *user.UPass);
            else
                insert.bindNull(2);
            insert.bind(3, user.JobNO)
                .bind(4, user.Gender)
                .bind(5, user.Phone)
                .bind(6, user.Remark)
                .bind(7, user.Type)
                .bind(8, static_cast<int>(user.CancelAddr))
                .run();
        }
        transaction.commit();
        return SaveOutcome::Saved;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return SaveOutcome::DatabaseFailure;
    }
}

bool UserStore::hasAdmin(const std::vector<USER_ITEM>& users)
{
    return std::any_of(users.begin(), users.end(),
                       [](const USER_ITEM& user) { return user.Type == USER_ITEM::Admin; });
}

USER_ITEM UserStore::fitted(const USER_ITEM& user)
{
    USER_ITEM result = user;
    result.UName = cut(user.UName, USER_ITEM::NameLimit);
    result.JobNO = cut(user.JobNO, USER_ITEM::JobNoLimit);
    result.Phone = cut(user.Phone, USER_ITEM::PhoneLimit);
    result.Remark = cut(user.Remark, USER_ITEM::RemarkLimit);
    return result;
}
