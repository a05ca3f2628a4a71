#pragma once

#include "UserItem.h"

#include <QStringList>

// The rules of the users page and its form, without windows.
namespace UserRules {

// Account names are one name whatever their letter case and the blanks
// around them.
bool sameName(const QString& a, const QString& b);

// Whether the account is the one logged in (nobody logged in: never).
bool isOwnAccount(const USER_ITEM& user, const QString& loggedInName);

// The string number of what the form refuses: 571 a name that is empty or
// blanks only, 572 a name another account has, 880 (the range message) a
// cancel address that is no number of 0..CancelAddrMax; 0 when the entry is
// accepted. The name is taken without the blanks around it.
int formError(const QString& name, const QString& cancelAddress, const QStringList& otherNames);

// The name of a stored index from a list of names; the number itself when
// the list has no such entry.
QString listName(const QStringList& names, int index);

} // namespace UserRules
