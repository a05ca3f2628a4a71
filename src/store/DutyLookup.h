#pragma once

#include <QString>

#include <optional>

class Database;
struct CALLER_ITEM;

// The staff member on duty for a call button at a time of day (seconds since
// midnight): the user name of the first timetable entry of the button's layer
// that serves this button (or all buttons, CallerAddr 65535) at that time.
// Nothing when no entry matches or the database fails.
std::optional<QString> lookupOnDuty(Database& db, const CALLER_ITEM& caller, quint32 timeOfDay);

// Whether an entry from start to end covers a time of day: start == end is
// the whole day; start > end runs through midnight.
bool dutyCovers(quint32 start, quint32 end, quint32 timeOfDay);
