/*
 * Declares the SQLite engine of a prepared statement, which owns its sqlite3_stmt. Copying is
 * deleted, so the handle is finalized exactly once.
 */
#pragma once

#include "Statement.h"

struct sqlite3;
struct sqlite3_stmt;

class SqlCipherStatement : public StatementEngine
{
public:
    SqlCipherStatement(sqlite3* db, const QString& sql);
    ~SqlCipherStatement() override;
    SqlCipherStatement(const SqlCipherStatement&) = delete;
    SqlCipherStatement& operator=(const SqlCipherStatement&) = delete;

    void bindInt64(int index, qint64 value) override;
    void bindText(int index, const QString& value) override;
    void bindBlob(int index, const QByteArray& value) override;
    void bindNull(int index) override;
    bool next() override;
    void reset() override;
    int columnCount() const override;
    QString columnName(int column) const override;
    bool isNull(int column) const override;
    qint64 int64(int column) const override;
    QString text(int column) const override;
    std::optional<QByteArray> blob(int column) const override;

private:
    /* Never returns, so next() needs no return after calling it. */
    [[noreturn]] void fail(int rc) const;

    /* Not closed here: used only to prepare the statement and to read error messages, so it must
       outlive the statement. */
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};
