#pragma once

#include "UserItem.h"

#include <vector>

class Database;
class VersionCheck;

// Reads and writes the whole account table for the users page.
class UserStore
{
public:
    // With `check`, a save first makes sure the table is as the page read
    // it (see VersionCheck).
    explicit UserStore(Database& db, VersionCheck* check = nullptr) : m_db(db), m_check(check) {}

    // Every account, ordered by name. A database error ends the read, with
    // the rows read so far and the description in *error.
    std::vector<USER_ITEM> load(QString* error = nullptr) const;

    enum class SaveOutcome
    {
        Saved,
        NoAdmin,        // the accounts hold no Admin: nothing was written
        DatabaseFailure // *error holds the description; the table is as it was
    };

    // Replaces the table by `users`, in their order, in one transaction:
    // every row or none. Texts longer than their column's limit are cut.
    SaveOutcome replaceAll(const std::vector<USER_ITEM>& users, QString* error = nullptr);

    // Whether at least one account is of access type Admin.
    static bool hasAdmin(const std::vector<USER_ITEM>& users);
    // The account with its texts cut to the table's limits.
    static USER_ITEM fitted(const USER_ITEM& user);

private:
    Database& m_db;
    VersionCheck* m_check;
};
