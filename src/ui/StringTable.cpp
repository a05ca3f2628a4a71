/*
 * builtIn hands out one table that is made on first use; parsePack only reports failure.
 */
#include "StringTable.h"

const StringTable& StringTable::builtIn()
{
    static const StringTable table;
    return table;
}

bool StringTable::parsePack(const QByteArray&, StringTable*, QString* error)
{
    if (error)
        *error = QStringLiteral("not implemented");
    return false;
}
