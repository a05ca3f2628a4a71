/*
 * Turns a HistoryFilter into SqlWhere conditions on the call-record columns. The date range is
 * always added. Each set time or response range, each non-empty text and the service key add one
 * more condition each. The conditions go in a fixed order, so the placeholders line up with their
 * bound values.
 */
#include "HistoryFilter.h"

namespace {

// from == to: one value; from < to: the range; from > to: the range that
// wraps around, either end alone: an open range.
void addRange(SqlWhere& where, const QString& column, std::optional<quint32> from, std::optional<quint32> to)
{
    // Both ends are widened to qint64 before binding. For example, from 79200 and to 7200 give
    // (CallTime>=? OR CallTime<=?) bound to 79200 and 7200, which takes calls from 22:00 through
    // 02:00.
    if (from && to) {
        const qint64 a = *from;
        const qint64 b = *to;
        if (a == b)
            where.add(column + QLatin1String("=?"), {a});
        else if (a < b)
            where.add(QStringLiteral("%1>=? AND %1<=?").arg(column), {a, b});
        else
            where.add(QStringLiteral("(%1>=? OR %1<=?)").arg(column), {a, b});
    } else if (from) {
        where.add(column + QLatin1String(">=?"), {qint64(*from)});
    } else if (to) {
        where.add(column + QLatin1String("<=?"), {qint64(*to)});
    }
}

void addText(SqlWhere& where, const QString& column, const QString& text)
{
    if (!text.isEmpty())
        where.add(column + QLatin1String("=?"), {text});
}

} // namespace

SqlWhere HistoryFilter::where() const
{
    SqlWhere where;
    // Equal dates take the single-value form. The defaults 0 and 99991231 take the range form.
    if (dateFrom == dateTo)
        where.add(QStringLiteral("CallDate=?"), {qint64(dateFrom)});
    else
        where.add(QStringLiteral("CallDate>=? AND CallDate<=?"), {qint64(dateFrom), qint64(dateTo)});
    addRange(where, QStringLiteral("CallTime"), callTimeFrom, callTimeTo);
    addText(where, QStringLiteral("LayerName"), zone);
    addText(where, QStringLiteral("CallerName"), position);
    if (serviceKey)
        where.add(QStringLiteral("SERType=?"), {qint64(*serviceKey)});
    addRange(where, QStringLiteral("ResponseTime"), responseFrom, responseTo);
    addText(where, QStringLiteral("SERPersonnel"), servicePerson);
    addText(where, QStringLiteral("ProcPersonnel"), inchargePerson);
    if (newestId)
        where.add(QStringLiteral("ID<=?"), {*newestId});
    return where;
}
