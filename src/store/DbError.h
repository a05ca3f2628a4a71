#pragma once

#include <QString>

#include <stdexcept>

// A failed database call. Raised by Database and Statement, caught by the
// operation that issued the call, which stops there.
class DbError : public std::runtime_error
{
public:
    // What went wrong, whatever the engine. The numbers are SQLite's result
    // codes; PostgreSQL's conditions are mapped onto them.
    enum Code
    {
        Other = 0,
        Failed = 1,       // an SQL error: no such table, bad syntax
        Busy = 5,         // another connection holds a lock
        Locked = 6,       // a table locked within the connection
        ReadOnly = 8,     // the database takes no writes
        Interrupted = 9,  // cancelled
        IoError = 10,     // the file or the server could not be reached
        Full = 13,        // the disk is full
        CantOpen = 14,    // the database could not be opened
        Constraint = 19,  // a unique or check constraint
        Range = 25,       // no such parameter or column
        NotADatabase = 26 // wrong key, or no database
    };

    DbError(int code, const QString& description)
        : std::runtime_error(description.toStdString()), m_code(code), m_description(description)
    {
    }

    int code() const { return m_code; }
    QString description() const { return m_description; }
    // Another connection held what this one needed: trying again later may work.
    bool busy() const { return m_code == Busy || m_code == Locked; }

private:
    int m_code;
    QString m_description;
};
