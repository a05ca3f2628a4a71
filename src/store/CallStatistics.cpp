#include "CallStatistics.h"

#include "Database.h"
#include "SqlWhere.h"

#include <algorithm>

namespace CallStatistics {

namespace {

// The counts of a group: every state but 2 (completed) is overtime; then the
// response times and the calls answered within each limit.
QString counts()
{
    QString sql =
        QStringLiteral("count(*) AS CallTimes, SUM(CASE WHEN State=2 THEN 0 ELSE 1 END) AS OverTimes, "
                       "SUM(ResponseTime) AS Seconds");
    for (const int limit : ResponseLimits)
        sql += QStringLiteral(", SUM(CASE WHEN State=2 AND ResponseTime<=%1 THEN 1 ELSE 0 END) AS Within%1")
                   .arg(limit);
    return sql;
}

// Whom a call counts for: its person in charge, or, for a call no one took
// (one closed at the final warning has none), the staff on duty of its
// button. NULL and '' are no name.
const char kStaffOfCall[] =
    "CASE WHEN coalesce(ProcPersonnel, '')<>'' THEN ProcPersonnel ELSE coalesce(SERPersonnel, '') END";

// Each statement groups by its keys, then by day and hour, so that one pass
// over the records also gives the hours of the week; the reader folds the
// day-and-hour rows of a key into one row.
const char kDayAndHour[] = "CallDate AS CallDay, CallTime / 3600 AS CallHour";

// One day when to is 0 or equals from, else the range.
SqlWhere dates(int from, int to)
{
    SqlWhere where;
    if (to == 0 || to == from)
        where.add(QStringLiteral("CallDate=?"), {qint64(from)});
    else
        where.add(QStringLiteral("CallDate>=? AND CallDate<=?"), {qint64(from), qint64(to)});
    return where;
}

// Day of the week of a yyyymmdd date, 0 Sunday .. 6 Saturday.
int weekDay(int yyyymmdd)
{
    const QDate date(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
    return date.isValid() ? date.dayOfWeek() % 7 : 0;
}

// Reads rows whose first `keys` columns are the key cells, followed by the
// day, the hour and counts(), ordered by the keys; rows with the same key
// cells in a row make one statistic row.
QList<Row> read(Database& db, const QString& sql, const SqlWhere& where, int keys)
{
    Statement query = db.prepare(sql);
    where.bindTo(query);
    QList<Row> rows;
    QStringList cells;
    int lastDate = -1;
    int lastWeekDay = 0;
    while (query.next()) {
        cells.clear();
        for (int column = 0; column < keys; ++column)
            cells << query.text(column);
        if (rows.isEmpty() || rows.last().keys != cells) {
            rows.append(Row{});
            rows.last().keys = cells;
        }
        Row& row = rows.last();
        const int date = query.integer(keys);
        const int hour = std::clamp(query.integer(keys + 1), 0, 23);
        const qint64 calls = query.int64(keys + 2);
        if (date != lastDate) {
            lastDate = date;
            lastWeekDay = weekDay(date);
        }
        if (row.firstDate == 0 || date < row.firstDate)
            row.firstDate = date;
        row.calls += calls;
        row.overtimes += query.int64(keys + 3);
        row.responseSeconds += query.int64(keys + 4);
        qint64 within = 0;
        for (int limit = 0; limit < int(ResponseLimits.size()); ++limit) {
            const qint64 answered = query.int64(keys + 5 + limit);
            row.responses[size_t(limit)] += answered - within;
            within = answered;
        }
        row.responses[ResponseLimits.size()] += calls - within;
        row.weekHours[size_t(lastWeekDay * 24 + hour)] += calls;
    }
    return rows;
}

// The days of the calls that match `where`, keyed by their date.
QList<Row> days(Database& db, SqlWhere where)
{
    return read(
        db,
        QStringLiteral("SELECT CallDate, %1, %2 FROM TB_CallRecord WHERE %3 GROUP BY 2, 3 ORDER BY 2, 3")
            .arg(QLatin1String(kDayAndHour), counts(), where.text),
        where, 1);
}

} // namespace

QList<Row> staff(Database& db, int from, int to)
{
    const SqlWhere where = dates(from, to);
    // A name the accounts do not know keeps an empty staff number.
    const QString sql =
        QStringLiteral("SELECT coalesce(TB_Users.JobNO, ''), A.* FROM "
                       "(SELECT %3 AS Name, %4, %1 FROM TB_CallRecord "
                       "WHERE %2 GROUP BY 1, 2, 3) A "
                       "LEFT JOIN TB_Users ON lower(A.Name)=lower(TB_Users.UName) "
                       "ORDER BY 1, 2, 3, 4")
            .arg(counts(), where.text, QLatin1String(kStaffOfCall), QLatin1String(kDayAndHour));
    return read(db, sql, where, 2);
}

QList<Row> positions(Database& db, int from, int to, const QString& zone)
{
    SqlWhere where = dates(from, to);
    if (!zone.isEmpty())
        where.add(QStringLiteral("LayerName=?"), {zone});
    const QString sql = QStringLiteral("SELECT coalesce(LayerName, ''), coalesce(CallerName, ''), %3, %1 "
                                       "FROM TB_CallRecord WHERE %2 GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4")
                            .arg(counts(), where.text, QLatin1String(kDayAndHour));
    return read(db, sql, where, 2);
}

QList<Row> staffDays(Database& db, int from, int to, const QString& person)
{
    SqlWhere where = dates(from, to);
    where.add(QStringLiteral("(%1)=?").arg(QLatin1String(kStaffOfCall)), {person});
    return days(db, where);
}

QList<Row> positionDays(Database& db, int from, int to, const QString& zone, const QString& position)
{
    SqlWhere where = dates(from, to);
    if (!zone.isEmpty())
        where.add(QStringLiteral("LayerName=?"), {zone});
    where.add(QStringLiteral("CallerName=?"), {position});
    return days(db, where);
}

QList<Row> daysOfMonth(Database& db, int yyyymm)
{
    // A range of CallDate, which the date index serves.
    const SqlWhere where = dates(yyyymm * 100 + 1, yyyymm * 100 + 31);
    return read(db,
                QStringLiteral(
                    "SELECT CallDate % 100, %1, %2 FROM TB_CallRecord WHERE %3 GROUP BY 2, 3 ORDER BY 2, 3")
                    .arg(QLatin1String(kDayAndHour), counts(), where.text),
                where, 1);
}

QList<Row> monthsOfYear(Database& db, int year)
{
    // Days in date order are months in order: the date index serves the
    // grouping, and the reader folds the days of a month.
    const SqlWhere where = dates(year * 10000 + 101, year * 10000 + 1231);
    return read(
        db,
        QStringLiteral("SELECT CallDate / 100 % 100, %1, %2 FROM TB_CallRecord WHERE %3 GROUP BY 2, 3 "
                       "ORDER BY 2, 3")
            .arg(QLatin1String(kDayAndHour), counts(), where.text),
        where, 1);
}

QString percentOfPass(qint64 calls, qint64 overtimes)
{
    const double percent = calls > 0 ? 100.0 - double(overtimes) * 100.0 / double(calls) : 100.0;
    return QString::asprintf("%.2f %%", percent);
}

QString totalPercentOfPass(qint64 calls, qint64 overtimes)
{
    if (calls < 1)
        return QStringLiteral("100 %");
    const float percent = 100.0f - float(overtimes) * 100.0f / float(calls);
    return QString::asprintf("%.2f %%", double(percent));
}

Week weekOf(const QDate& date)
{
    // dayOfWeek: 1 Monday .. 7 Sunday; the week starts on Sunday.
    const int sinceSunday = date.dayOfWeek() % 7;
    const QDate sunday = date.addDays(-sinceSunday);
    return {dateNumber(sunday), dateNumber(sunday.addDays(6))};
}

int dateNumber(const QDate& date)
{
    return date.year() * 10000 + date.month() * 100 + date.day();
}

} // namespace CallStatistics
