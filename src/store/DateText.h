#pragma once

#include <QString>

// Dates are integers year * 10000 + month * 100 + day, times of day and
// durations are seconds. DateFormat: 0 year/month/day, 1 month/day/year,
// 2 day/month/year; any other value behaves as 0.
namespace DateText {

// "2026/12/16", "12/16/2026" or "16/12/2026".
QString date(int yyyymmdd, int dateFormat);
// "12/2026" for formats 1 and 2, "2026/12" otherwise.
QString month(int yyyymmdd, int dateFormat);
// "%.2d:%.2d:%.2d"; the hours are not wrapped at 24.
QString duration(quint32 seconds);

// The strftime-style formats derived from DateFormat at load.
QString fullDateFormat(int dateFormat);
QString monthFormat(int dateFormat);
// The matching date-picker display formats.
QString pickerDateFormat(int dateFormat);
QString pickerMonthFormat(int dateFormat);

} // namespace DateText
