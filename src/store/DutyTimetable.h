#pragma once

#include <QString>

#include <optional>
#include <vector>

class Database;
struct CALLER_ITEM;

// The duty timetable, TB_Onduty, held in memory so that opening a call reads
// no database. Answers as lookupOnDuty() does: the user name of the first
// entry, in the order the entries were entered, of the button's layer that
// serves this button (or all buttons, CallerAddr 65535) at the time of day.
// The timetable page reloads it after saving the table.
class DutyTimetable
{
public:
    struct Entry
    {
        qint64 id = 0;
        QString userName; // cut to 63 characters
        qint64 layerId = 0;
        qint64 callerAddr = 65535;
        quint32 start = 0; // seconds since midnight
        quint32 end = 0;
    };

    // Replaces the entries with the table's. On a database error the entries
    // stay as they were and the error is returned; empty on success.
    QString reload(Database& db);

    std::optional<QString> lookup(const CALLER_ITEM& caller, quint32 timeOfDay) const;

    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries; // by ID
};
