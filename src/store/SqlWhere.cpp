/*
 * Joins conditions with AND and later binds their collected values in order: qint64 values as
 * integers, QString values as text.
 */
#include "SqlWhere.h"

#include "Statement.h"

void SqlWhere::add(const QString& condition, std::initializer_list<SqlValue> conditionValues)
{
    if (!text.isEmpty())
        text += QLatin1String(" AND ");
    text += condition;
    values.append(conditionValues);
}

int SqlWhere::bindTo(Statement& statement, int first) const
{
    int index = first;
    for (const SqlValue& value : values) {
        if (const auto* number = std::get_if<qint64>(&value))
            statement.bind(index, *number);
        else
            statement.bind(index, std::get<QString>(value));
        ++index;
    }
    return index;
}
