/*
 * Finds who is on duty by querying TB_Onduty row by row. dutyCovers is the time test shared with
 * the in-memory DutyTimetable.
 */
#include "DutyLookup.h"

#include "Database.h"
#include "DebugOutput.h"
#include "ReferenceItems.h"
#include "TextField.h"

// Both bounds are inclusive. With start 79200 (22:00) and end 21600 (06:00), 10800 (03:00) is
// covered because it is at or before end, but 43200 (12:00) is not.
bool dutyCovers(quint32 start, quint32 end, quint32 timeOfDay)
{
    if (start == end)
        return true;
    if (start < end)
        return start <= timeOfDay && timeOfDay <= end;
    return timeOfDay >= start || timeOfDay <= end;
}

std::optional<QString> lookupOnDuty(Database& db, const CALLER_ITEM& caller, quint32 timeOfDay)
{
    try {
        // Entries are tried in the order they were entered.
        Statement query =
            db.prepare(QStringLiteral("SELECT UName, STime, ETime FROM TB_Onduty WHERE LayerID=?1 "
                                      "AND (CallerAddr=?2 OR CallerAddr=65535) ORDER BY ID"));
        // The row's own CallerAddr and the catch-all 65535 both match, so an entry for all buttons
        // also applies.
        query.bind(1, caller.LayerID).bind(2, static_cast<int>(caller.Addr));
        while (query.next()) {
            const auto start = static_cast<quint32>(query.int64(1));
            const auto end = static_cast<quint32>(query.int64(2));
            if (dutyCovers(start, end, timeOfDay))
                return TextField::fit(query.text(0), 64);
        }
    } catch (const DbError& e) {
        // A database error is logged and then treated the same as no match.
        debugLine(e.description());
    }
    return std::nullopt;
}
