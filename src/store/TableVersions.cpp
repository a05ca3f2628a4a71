/*
 * Reads and compares the per-table change counters in TB_TableVersion, and drives the check a save
 * transaction makes. TableVersions::read takes a snapshot of counters, and changedSince compares a
 * snapshot with the current rows inside the caller's transaction. VersionCheck strings these
 * together: begun refuses with StaleTables, committing reads the counters the transaction's own
 * writes left, and committed adopts them as the next expected set.
 */
#include "TableVersions.h"

#include "Database.h"

#include <optional>

TableVersions TableVersions::read(Database& db, const QStringList& tables)
{
    TableVersions versions;
    // Prepared once and reset for each table. A table with no row reads as 0 and is still set, so
    // tables() lists every requested name.
    Statement query = db.prepare(QStringLiteral("SELECT Version FROM TB_TableVersion WHERE TableName=?1"));
    for (const QString& table : tables) {
        query.reset();
        query.bind(1, table);
        versions.set(table, query.next() ? query.int64(0) : 0);
    }
    return versions;
}

void TableVersions::update(const TableVersions& other)
{
    for (auto it = other.m_versions.cbegin(); it != other.m_versions.cend(); ++it)
        m_versions.insert(it.key(), it.value());
}

TableVersions TableVersions::only(const QStringList& tables) const
{
    TableVersions part;
    // A table this set does not hold comes out as version 0.
    for (const QString& table : tables)
        part.set(table, version(table));
    return part;
}

QStringList TableVersions::changedSince(Database& db) const
{
    const bool server = db.engine() == DatabaseAddress::PostgreSql;
    // Only on the server: the insert gives FOR UPDATE a row to lock even for a table never changed
    // yet, and a new row starts at 0, the same value a missing row reads as.
    std::optional<Statement> make;
    if (server)
        make.emplace(db.prepare(QStringLiteral("INSERT INTO TB_TableVersion (TableName, Version) "
                                               "VALUES (?1, 0) ON CONFLICT (TableName) DO NOTHING")));
    Statement query =
        db.prepare(server ? QStringLiteral("SELECT Version FROM TB_TableVersion "
                                           "WHERE TableName=?1 FOR UPDATE")
                          : QStringLiteral("SELECT Version FROM TB_TableVersion WHERE TableName=?1"));
    QStringList changed;
    // In name order (the map's), so that two stations lock the same rows in
    // the same order.
    for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
        if (make) {
            make->reset();
            make->bind(1, it.key()).run();
        }
        query.reset();
        query.bind(1, it.key());
        const qint64 now = query.next() ? query.int64(0) : 0;
        // Example: shown version 3 with the row now at 4 marks the table changed, while a missing
        // row against a shown 0 does not.
        if (now != it.value())
            changed.append(it.key());
    }
    return changed;
}

void VersionCheck::begun(Database& db)
{
    // Overwritten on every begin, so a transaction that gets through clears the list left by an
    // earlier refusal.
    m_changed = m_expected.changedSince(db);
    if (!m_changed.isEmpty())
        throw StaleTables(m_changed);
}

void VersionCheck::committing(Database& db)
{
    // Read before COMMIT and inside the transaction, so these versions include its own writes and
    // become what the page expects next.
    m_next = TableVersions::read(db, m_expected.tables());
}

void VersionCheck::committed()
{
    m_expected = m_next;
}

StaleTables::StaleTables(const QStringList& tables)
    : DbError(DbError::Other,
              QStringLiteral("%1 changed since it was read").arg(tables.join(QStringLiteral(", ")))),
      m_tables(tables)
{
}
