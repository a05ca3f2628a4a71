/*
 * Reads and rewrites the timetable table TB_Onduty, and supplies the account and area lists its
 * form chooses from. load() joins each entry to TB_Layer to get its area's name. replaceAll()
 * deletes every row and inserts the list again inside one Transaction. userNames() and areas()
 * read TB_Users and TB_Layer, then reorder the result with Texts' sorting. Each read stops at a
 * database error and returns what it gathered so far, with the description in *error.
 */
#include "OndutyStore.h"

#include "Database.h"
#include "TextField.h"
#include "Texts.h"

#include <QStringList>

std::vector<ONDUTY_ITEM> OndutyStore::load(QString* error) const
{
    std::vector<ONDUTY_ITEM> entries;
    try {
        // The LEFT JOIN keeps an entry whose layer no longer exists; its LayerName column is then
        // NULL, so the entry's LayerName stays empty.
        Statement query = m_db.prepare(
            QStringLiteral("SELECT TB_Onduty.ID, TB_Onduty.UName, TB_Onduty.LayerID, TB_Onduty.CallerAddr,"
                           " TB_Onduty.STime, TB_Onduty.ETime, TB_Layer.LayerName"
                           " FROM TB_Onduty LEFT JOIN TB_Layer ON TB_Onduty.LayerID = TB_Layer.ID"
                           " ORDER BY TB_Onduty.ID"));
        while (query.next()) {
            ONDUTY_ITEM entry;
            entry.ID = query.int64(0);
            entry.UName = TextField::fit(query.text(1), ONDUTY_ITEM::UNameCapacity);
            entry.LayerID = query.integer(2);
            // Only the low 16 bits survive the cast: 65535 (AllButtons) stays 65535, while 65536
            // would read as 0.
            entry.CallerAddr = static_cast<quint16>(query.int64(3));
            entry.STime = query.integer(4);
            entry.ETime = query.integer(5);
            if (!query.isNull(6))
                entry.LayerName = query.text(6);
            entries.push_back(std::move(entry));
        }
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
    }
    return entries;
}

bool OndutyStore::replaceAll(const std::vector<ONDUTY_ITEM>& entries, QString* error)
{
    try {
        Transaction transaction(m_db, m_check);
        m_db.exec(QStringLiteral("DELETE FROM TB_Onduty"));
        // ID is left out of the insert, so each row gets whatever ID the database assigns, and an
        // entry's loaded ID is not written back.
        Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES (?1, ?2, ?3, ?4, ?5)"));
        for (const ONDUTY_ITEM& entry : entries) {
            insert.reset();
            // The name is cut to its capacity on write as well as on read.
            insert.bind(1, TextField::fit(entry.UName, ONDUTY_ITEM::UNameCapacity))
                .bind(2, entry.LayerID)
                .bind(3, entry.CallerAddr)
                .bind(4, entry.STime)
                .bind(5, entry.ETime)
                .run();
        }
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return false;
    }
}

QStringList OndutyStore::userNames(QString* error) const
{
    QStringList names;
    try {
        // The SQL order only prepares the list; Texts::sortNames decides the final order.
        Statement query = m_db.prepare(QStringLiteral("SELECT UName FROM TB_Users ORDER BY lower(UName)"));
        while (query.next())
            names.append(query.text(0));
        Texts::sortNames(&names);
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
    }
    return names;
}

std::vector<AreaChoice> OndutyStore::areas(QString* error) const
{
    std::vector<AreaChoice> areas;
    try {
        Statement query =
            m_db.prepare(QStringLiteral("SELECT ID, LayerName FROM TB_Layer ORDER BY LayerName"));
        while (query.next())
            areas.push_back({query.integer(0), query.text(1)});
        // As with the user names, Texts::sortByName on the area name replaces the order the query
        // gave.
        Texts::sortByName(&areas, [](const AreaChoice& area) { return area.name; });
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
    }
    return areas;
}
