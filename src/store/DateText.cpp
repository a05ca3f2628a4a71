/*
 * Turns integer dates and second counts into slash-separated text. It also returns the
 * strftime-style and date-picker format strings for each of the three date orders. Any format
 * number other than 1 or 2 gives year first.
 */
#include "DateText.h"

namespace {

// Pads to at least two digits and never cuts digits off: 7 becomes "07", and 2026 stays "2026".
QString two(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString DateText::date(int yyyymmdd, int dateFormat)
{
    // For example, 20261216 splits into year 2026, month 12 and day 16.
    const int year = yyyymmdd / 10000;
    const int month = yyyymmdd / 100 % 100;
    const int day = yyyymmdd % 100;
    const QString y = two(year);
    switch (dateFormat) {
    case 1:
        return QStringLiteral("%1/%2/%3").arg(two(month), two(day), y);
    case 2:
        return QStringLiteral("%1/%2/%3").arg(two(day), two(month), y);
    default:
        return QStringLiteral("%1/%2/%3").arg(y, two(month), two(day));
    }
}

QString DateText::month(int yyyymmdd, int dateFormat)
{
    const QString y = two(yyyymmdd / 10000);
    const QString m = two(yyyymmdd / 100 % 100);
    if (dateFormat == 1 || dateFormat == 2)
        return QStringLiteral("%1/%2").arg(m, y);
    return QStringLiteral("%1/%2").arg(y, m);
}

// For example, 3725 seconds gives "01:02:05". Hours go past 24, so 90000 seconds gives "25:00:00".
QString DateText::duration(quint32 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(two(static_cast<int>(seconds / 3600)), two(seconds % 3600 / 60), two(seconds % 60));
}

QString DateText::fullDateFormat(int dateFormat)
{
    switch (dateFormat) {
    case 1:
        return QStringLiteral("%m/%d/%Y");
    case 2:
        return QStringLiteral("%d/%m/%Y");
    default:
        return QStringLiteral("%Y/%m/%d");
    }
}

QString DateText::monthFormat(int dateFormat)
{
    return (dateFormat == 1 || dateFormat == 2) ? QStringLiteral("%m/%Y") : QStringLiteral("%Y/%m");
}

QString DateText::pickerDateFormat(int dateFormat)
{
    switch (dateFormat) {
    case 1:
        // Each slash is quoted so that the picker takes it as literal text.
        return QStringLiteral("MM'/'dd'/'yyyy");
    case 2:
        return QStringLiteral("dd'/'MM'/'yyyy");
    default:
        return QStringLiteral("yyyy'/'MM'/'dd");
    }
}

QString DateText::pickerMonthFormat(int dateFormat)
{
    return (dateFormat == 1 || dateFormat == 2) ? QStringLiteral("MM'/'yyyy") : QStringLiteral("yyyy'/'MM");
}
