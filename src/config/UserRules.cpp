/*
 * Widget-free checks shared by the users page and the account form; every name comparison goes
 * through sameName, trimmed and case-insensitive.
 */
#include "UserRules.h"

#include <algorithm>

bool UserRules::sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool UserRules::isOwnAccount(const USER_ITEM& user, const QString& loggedInName)
{
    // An empty login name matches no account, not even one with a blank name.
    return !loggedInName.isEmpty() && sameName(user.UName, loggedInName);
}

int UserRules::formError(const QString& name, const QString& cancelAddress, const QStringList& otherNames)
{
    bool number = false;
    // toInt fails on empty or non-numeric text: "" and "3a" both give 880.
    const int address = cancelAddress.toInt(&number);
    if (!number || address < 0 || address > USER_ITEM::CancelAddrMax)
        return 880;
    if (name.trimmed().isEmpty())
        return 571;
    if (std::any_of(otherNames.begin(), otherNames.end(),
                    [&name](const QString& other) { return sameName(name, other); }))
        return 572;
    return 0;
}

QString UserRules::listName(const QStringList& names, int index)
{
    // With three names, index 5 or -1 shows as "5" or "-1".
    return index >= 0 && index < names.size() ? names.at(index) : QString::number(index);
}
