#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement. Values are always bound, never formatted into the text.
// Parameters are numbered from 1, result columns from 0 or found by name.
class Statement
{
public:
    Statement(sqlite3* db, const QString& sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, int value);
    Statement& bind(int index, unsigned value);
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    Statement& bind(int index, const QByteArray& value);
    Statement& bindNull(int index);

    // Advances to the next row: true while a row is there, false at the end.
    bool next();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again; bindings stay.
    void reset();

    int columnCount() const;
    // Index of a named result column (ASCII case-insensitive); throws when absent.
    int column(const char* name) const;

    bool isNull(int column) const;
    qint64 int64(int column) const;
    int integer(int column) const { return static_cast<int>(int64(column)); }
    QString text(int column) const;
    // The value as bytes when it is a blob; std::nullopt for any other kind.
    std::optional<QByteArray> blob(int column) const;

private:
    [[noreturn]] void fail(int rc) const;

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};
