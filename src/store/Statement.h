#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// What an engine does for a prepared statement; Statement is its handle.
class StatementEngine
{
public:
    virtual ~StatementEngine() = default;
    virtual void bindInt64(int index, qint64 value) = 0;
    virtual void bindText(int index, const QString& value) = 0;
    virtual void bindBlob(int index, const QByteArray& value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool next() = 0;
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual std::optional<QByteArray> blob(int column) const = 0;
};

// A prepared statement. Values are always bound, never formatted into the text.
// Parameters are numbered from 1 (written ?1, ?2 ... or ? in the text, on
// every engine), result columns from 0 or found by name.
class Statement
{
public:
    explicit Statement(std::unique_ptr<StatementEngine> engine) : m_engine(std::move(engine)) {}
    Statement(Statement&& other) noexcept = default;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() = default;

    Statement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    Statement& bind(int index, unsigned value) { return bind(index, static_cast<qint64>(value)); }
    Statement& bind(int index, qint64 value)
    {
        m_engine->bindInt64(index, value);
        return *this;
    }
    Statement& bind(int index, const QString& value)
    {
        m_engine->bindText(index, value);
        return *this;
    }
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    // A zero-length array is still a blob, not NULL.
    Statement& bind(int index, const QByteArray& value)
    {
        m_engine->bindBlob(index, value);
        return *this;
    }
    Statement& bindNull(int index)
    {
        m_engine->bindNull(index);
        return *this;
    }

    // Advances to the next row: true while a row is there, false at the end.
    bool next() { return m_engine->next(); }
    // Runs a statement that returns no rows.
    void run()
    {
        while (next()) {
        }
    }
    // Makes the statement ready to run again; bindings stay.
    void reset() { m_engine->reset(); }

    int columnCount() const { return m_engine->columnCount(); }
    QString columnName(int column) const { return m_engine->columnName(column); }
    // Index of a named result column (ASCII case-insensitive); throws when absent.
    int column(const char* name) const;

    bool isNull(int column) const { return m_engine->isNull(column); }
    qint64 int64(int column) const { return m_engine->int64(column); }
    int integer(int column) const { return static_cast<int>(int64(column)); }
    QString text(int column) const { return m_engine->text(column); }
    // The value as bytes when it is a blob; std::nullopt for any other kind.
    std::optional<QByteArray> blob(int column) const { return m_engine->blob(column); }

private:
    std::unique_ptr<StatementEngine> m_engine;
};
