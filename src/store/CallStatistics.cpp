#include "CallStatistics.h"

#include "Database.h"
#include "SqlWhere.h"

namespace CallStatistics {

namespace {

// The counts of a group: every state but 2 (completed) is overtime.
const char kCounts[] = "count(*) AS CallTimes, SUM(CASE WHEN State=2 THEN 0 ELSE 1 END) AS OverTimes";

// Whom a call counts for: its person in charge, or, for a call no one took
// (one closed at the final warning has none), the staff on duty of its
// button. NULL and '' are no name.
const char kStaffOfCall[] =
    "CASE WHEN coalesce(ProcPersonnel, '')<>'' THEN ProcPersonnel ELSE coalesce(SERPersonnel, '') END";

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

// Reads rows whose first `keys` columns are the key cells, followed by the
// calls and the overtimes.
QList<Row> read(Database& db, const QString& sql, const SqlWhere& where, int keys)
{
    Statement query = db.prepare(sql);
    where.bindTo(query);
    QList<Row> rows;
    while (query.next()) {
        Row row;
        for (int column = 0; column < keys; ++column)
            row.keys << query.text(column);
        row.calls = query.int64(keys);
        row.overtimes = query.int64(keys + 1);
        rows.append(row);
    }
    return rows;
}

QList<Row> days(Database& db, SqlWhere where)
{
    return read(
        db,
        QStringLiteral("SELECT CallDate, %1 FROM TB_CallRecord WHERE %2 GROUP BY CallDate ORDER BY CallDate")
            .arg(QLatin1String(kCounts), where.text),
        where, 1);
}

} // namespace

QList<Row> staff(Database& db, int from, int to)
{
    const SqlWhere where = dates(from, to);
    // A name the accounts do not know keeps an empty staff number.
    const QString sql =
        QStringLiteral("SELECT coalesce(TB_Users.JobNO, ''), A.Name, A.CallTimes, A.OverTimes FROM "
                       "(SELECT %3 AS Name, %1 FROM TB_CallRecord "
                       "WHERE %2 GROUP BY Name) A "
                       "LEFT JOIN TB_Users ON lower(A.Name)=lower(TB_Users.UName) "
                       "ORDER BY coalesce(TB_Users.JobNO, ''), A.Name")
            .arg(QLatin1String(kCounts), where.text, QLatin1String(kStaffOfCall));
    return read(db, sql, where, 2);
}

QList<Row> positions(Database& db, int from, int to, const QString& zone)
{
    SqlWhere where = dates(from, to);
    if (!zone.isEmpty())
        where.add(QStringLiteral("LayerName=?"), {zone});
    const QString sql =
        QStringLiteral("SELECT coalesce(LayerName, ''), coalesce(CallerName, ''), %1 FROM TB_CallRecord "
                       "WHERE %2 GROUP BY 1, 2 ORDER BY 1, 2")
            .arg(QLatin1String(kCounts), where.text);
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
    return read(
        db,
        QStringLiteral("SELECT CallDate % 100 AS D, %1 FROM TB_CallRecord WHERE %2 GROUP BY D ORDER BY D")
            .arg(QLatin1String(kCounts), where.text),
        where, 1);
}

QList<Row> monthsOfYear(Database& db, int year)
{
    const SqlWhere where = dates(year * 10000 + 101, year * 10000 + 1231);
    return read(db,
                QStringLiteral(
                    "SELECT CallDate / 100 % 100 AS M, %1 FROM TB_CallRecord WHERE %2 GROUP BY M ORDER BY M")
                    .arg(QLatin1String(kCounts), where.text),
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
