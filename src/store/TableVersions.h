#pragma once

#include "DbError.h"

#include <QMap>
#include <QString>
#include <QStringList>

class Database;

// How often each configuration table had changed when something was read
// from it (TB_TableVersion: triggers count every change; a table without a
// row has version 0). A settings page keeps the versions of what it shows
// and hands them to its save transaction, which refuses to write when
// another station changed one of those tables since: no Apply ever writes
// silently over a change it has not shown.
class TableVersions
{
public:
    TableVersions() = default;

    // The versions of `tables` now. Throws DbError.
    static TableVersions read(Database& db, const QStringList& tables);

    QStringList tables() const { return m_versions.keys(); }
    bool contains(const QString& table) const { return m_versions.contains(table); }
    qint64 version(const QString& table) const { return m_versions.value(table, 0); }
    void set(const QString& table, qint64 version) { m_versions.insert(table, version); }
    // Takes over the versions `other` holds, table by table.
    void update(const TableVersions& other);
    // The versions of those tables alone.
    TableVersions only(const QStringList& tables) const;

    bool operator==(const TableVersions&) const = default;

    // Within the caller's write transaction: the tables whose version moved
    // since these were read. On the server each table's version row is
    // locked first (and made when missing), so a second station checking the
    // same table waits for this transaction and then sees its change; the
    // file's write transaction keeps every other writer out already. Throws
    // DbError.
    QStringList changedSince(Database& db) const;

private:
    QMap<QString, qint64> m_versions;
};

// What a save transaction checks: the versions a page showed. Given to
// Transaction, it refuses the write with StaleTables as soon as the
// transaction begins when one of them moved, and on commit takes the
// versions the transaction's own writes left, so the page's next Apply is
// checked against its own last save.
class VersionCheck
{
public:
    explicit VersionCheck(const TableVersions& expected) : m_expected(expected) {}

    const TableVersions& expected() const { return m_expected; }
    void setExpected(const TableVersions& expected) { m_expected = expected; }
    // The tables the last refused transaction found changed; empty after a
    // transaction that went through.
    const QStringList& changed() const { return m_changed; }
    bool refused() const { return !m_changed.isEmpty(); }

    // Called by Transaction: after BEGIN, before COMMIT and after it.
    void begun(Database& db);
    void committing(Database& db);
    void committed();

private:
    TableVersions m_expected;
    TableVersions m_next;
    QStringList m_changed;
};

// A write refused because the tables it would change were changed by
// another station since they were read.
class StaleTables : public DbError
{
public:
    explicit StaleTables(const QStringList& tables);
    const QStringList& tables() const { return m_tables; }

private:
    QStringList m_tables;
};
