#pragma once

#include <QString>

#include <stdexcept>

// A failed database call. Raised by Database and Statement, caught by the
// operation that issued the call, which stops there.
class DbError : public std::runtime_error
{
public:
    DbError(int code, const QString& description)
        : std::runtime_error(description.toStdString()), m_code(code), m_description(description)
    {
    }

    // SQLite result code (SQLITE_BUSY, SQLITE_FULL, ...).
    int code() const { return m_code; }
    QString description() const { return m_description; }

private:
    int m_code;
    QString m_description;
};
