#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <variant>

class Statement;

// A value of a WHERE clause: bound, never written into the text.
using SqlValue = std::variant<qint64, QString>;

// Conditions joined by AND, with one value for each '?' in the order they
// appear, so that several statements (a page, a count, an export) can put the
// same conditions into their own text and bind the same values.
struct SqlWhere
{
    QString text; // without the word WHERE; empty when there is no condition
    QList<SqlValue> values;

    // Adds a condition holding values.size() '?' marks.
    void add(const QString& condition, std::initializer_list<SqlValue> conditionValues);

    // Binds the values to the parameters first, first + 1, ...; returns the
    // index after the last one bound.
    int bindTo(Statement& statement, int first = 1) const;
};
