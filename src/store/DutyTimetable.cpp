/*
 * Holds TB_Onduty in memory. reload reads every row in ID order into a local vector and moves it
 * in only after the whole read succeeds. lookup scans that vector with the same layer, button and
 * time rules as lookupOnDuty, so a call can be answered without a query.
 */
#include "DutyTimetable.h"

#include "Database.h"
#include "DutyLookup.h"
#include "ReferenceItems.h"
#include "TextField.h"

QString DutyTimetable::reload(Database& db)
{
    // Building a local vector means a read that throws halfway leaves m_entries untouched.
    std::vector<Entry> entries;
    try {
        Statement query = db.prepare(
            QStringLiteral("SELECT ID, UName, LayerID, CallerAddr, STime, ETime FROM TB_Onduty ORDER BY ID"));
        while (query.next()) {
            Entry entry;
            entry.id = query.int64(0);
            entry.userName = TextField::fit(query.text(1), 64);
            entry.layerId = query.int64(2);
            entry.callerAddr = query.int64(3);
            entry.start = static_cast<quint32>(query.int64(4));
            entry.end = static_cast<quint32>(query.int64(5));
            entries.push_back(std::move(entry));
        }
    } catch (const DbError& e) {
        return e.description();
    }
    m_entries = std::move(entries);
    return {};
}

std::optional<QString> DutyTimetable::lookup(const CALLER_ITEM& caller, quint32 timeOfDay) const
{
    for (const Entry& entry : m_entries) {
        if (entry.layerId != caller.LayerID)
            continue;
        // A callerAddr of 65535 matches every button on the layer.
        if (entry.callerAddr != caller.Addr && entry.callerAddr != 65535)
            continue;
        // The first entry in ID order that covers the time wins, just as in the SQL lookup.
        if (dutyCovers(entry.start, entry.end, timeOfDay))
            return entry.userName;
    }
    return std::nullopt;
}
