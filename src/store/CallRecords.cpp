/*
 * Stores finished calls in TB_CallRecord and reads them back as counts, keyset pages and offset
 * pages through the Database and Statement wrappers. Counts and offset jumps use the per-day,
 * per-zone or per-position count tables when Schema reports them kept. They subtract the rows
 * whose ID lies above the filter's newestId, so the figure stays that of one snapshot; otherwise
 * they fall back to count(*) or LIMIT/OFFSET. Keyset pages compare the row value (CallDate,
 * CallTime, ID) with a Key from a shown row. The prepared insert and both Schema answers are
 * cached per object.
 */
#include "CallRecords.h"

#include "Database.h"
#include "Schema.h"
#include "TextField.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// The order here fixes the column indices readRecord uses; a change to one must be made in the
// other.
const char kColumns[] = "ID, CallDate, CallTime, Addr, SERType, ProcTime, ResponseTime, State, CallerName, "
                        "LayerName, SERPersonnel, ProcPersonnel, Remark";

// Times are read as 64-bit values and narrowed to the record's unsigned fields; texts are cut to
// the record's capacities, the same cut the edits apply.
CALL_ITEM readRecord(const Statement& row)
{
    CALL_ITEM record;
    record.ID = row.integer(0);
    record.CallDate = row.integer(1);
    record.CallTime = static_cast<quint32>(row.int64(2));
    record.Addr = static_cast<quint16>(row.integer(3));
    record.SERType = static_cast<quint8>(row.integer(4));
    record.ProcTime = static_cast<quint32>(row.int64(5));
    record.ResponseTime = static_cast<quint32>(row.int64(6));
    record.State = row.integer(7);
    record.CallerName = TextField::fit(row.text(8), CALL_ITEM::NameCapacity);
    record.LayerName = TextField::fit(row.text(9), CALL_ITEM::NameCapacity);
    record.SERPersonnel = TextField::fit(row.text(10), CALL_ITEM::NameCapacity);
    record.ProcPersonnel = TextField::fit(row.text(11), CALL_ITEM::NameCapacity);
    record.Remark = TextField::fit(row.text(12), CALL_ITEM::RemarkCapacity);
    return record;
}

} // namespace

CallRecords::Key CallRecords::keyOf(const CALL_ITEM& record)
{
    return {record.CallDate, record.CallTime, record.ID};
}

CallRecords::CallRecords(Database& db) : m_db(db) {}

CallRecords::~CallRecords() = default;

qint64 CallRecords::insert(const CALL_ITEM& call)
{
    // Prepared on the first call and kept for later ones. The binds follow the INSERT's column
    // list, in which ResponseTime (8) comes before ProcTime (9), not the struct's order.
    if (!m_insert)
        m_insert = std::make_unique<Statement>(
            m_db.prepare(QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, CallerName, "
                                        "LayerName, SERType, SERPersonnel, "
                                        "ResponseTime, ProcTime, State, ProcPersonnel, Remark) "
                                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")));
    Statement& insert = *m_insert;
    insert.reset();
    insert.bind(1, call.CallDate).bind(2, call.CallTime).bind(3, static_cast<int>(call.Addr));
    insert.bind(4, call.CallerName).bind(5, call.LayerName).bind(6, static_cast<int>(call.SERType));
    insert.bind(7, call.SERPersonnel).bind(8, call.ResponseTime).bind(9, call.ProcTime).bind(10, call.State);
    insert.bind(11, call.ProcPersonnel).bind(12, call.Remark).run();
    // The row ID of the insert that run() just finished on this connection.
    return m_db.lastInsertRowId();
}

void CallRecords::insertWithoutWaiting(const QList<CALL_ITEM>& rows, const std::function<void()>& alsoWrite,
                                       const std::function<bool(const CALL_ITEM&)>& wanted)
{
    if (rows.isEmpty())
        return;
    // A busy timeout of 0 makes a lock held by another connection fail at once with DbError
    // instead of waiting; the earlier timeout is put back on the error path and after the commit
    // alike.
    const int timeout = m_db.busyTimeout();
    m_db.setBusyTimeout(0);
    try {
        Transaction transaction(m_db);
        for (const CALL_ITEM& row : rows) {
            // An empty `wanted` keeps every row.
            if (!wanted || wanted(row))
                insert(row);
        }
        if (alsoWrite)
            alsoWrite();
        transaction.commit();
    } catch (const DbError&) {
        m_db.setBusyTimeout(timeout);
        throw;
    }
    m_db.setBusyTimeout(timeout);
}

bool CallRecords::byDayCounts(const HistoryFilter& filter)
{
    // Only a filter on dates alone can be read from the per-day table; Schema is asked once and
    // the answer cached.
    if (!filter.datesOnly())
        return false;
    if (!m_dayCounts)
        m_dayCounts = Schema::dayCountsKept(m_db);
    return *m_dayCounts;
}

std::optional<qint64> CallRecords::countByPlace(const HistoryFilter& filter)
{
    HistoryFilter rest = filter;
    rest.zone.clear();
    rest.position.clear();
    // Goes on only when the filter, apart from zone and position, is dates alone and exactly one
    // of the two is set; both set or both empty gives nullopt and count() tries the other ways.
    if (!rest.datesOnly() || filter.zone.isEmpty() == filter.position.isEmpty())
        return std::nullopt;
    if (!m_placeCounts)
        m_placeCounts = Schema::placeCountsKept(m_db);
    if (!*m_placeCounts)
        return std::nullopt;
    const bool zone = !filter.zone.isEmpty();
    const QLatin1String table(zone ? "TB_CallDayZoneCount" : "TB_CallDayPositionCount");
    const QLatin1String column(zone ? "LayerName" : "CallerName");
    // As by the calls per day; coalesce() keeps the newer rows' part off the
    // column's index, so that it reads them by their IDs.
    Statement query = m_db.prepare(
        QStringLiteral(
            "SELECT (SELECT coalesce(sum(Calls), 0) FROM %1 WHERE %2=?3 AND CallDate>=?1 AND "
            "CallDate<=?2) - "
            "(SELECT count(*) FROM TB_CallRecord WHERE ID>?4 AND +CallDate>=?1 AND +CallDate<=?2 AND "
            "coalesce(%2, '')=?3)")
            .arg(table, column));
    query.bind(1, static_cast<qint64>(filter.dateFrom)).bind(2, static_cast<qint64>(filter.dateTo));
    query.bind(3, zone ? filter.zone : filter.position);
    // Without a newestId the bound is the largest qint64, so no row is subtracted.
    query.bind(4, filter.newestId.value_or(std::numeric_limits<qint64>::max()));
    return query.next() ? query.int64(0) : 0;
}

qint64 CallRecords::count(const HistoryFilter& filter)
{
    // Tried in order: per zone or position counts, per-day counts, then a count over the records,
    // each falling through when its table or filter does not fit.
    if (const std::optional<qint64> byPlace = countByPlace(filter))
        return *byPlace;
    if (byDayCounts(filter)) {
        // One statement, so both parts see the same rows. Rows written after
        // the newest one counted are few and found by their IDs.
        Statement query = m_db.prepare(QStringLiteral(
            "SELECT (SELECT coalesce(sum(Calls), 0) FROM TB_CallDayCount WHERE CallDate>=?1 AND "
            "CallDate<=?2) - "
            "(SELECT count(*) FROM TB_CallRecord WHERE ID>?3 AND +CallDate>=?1 AND +CallDate<=?2)"));
        query.bind(1, static_cast<qint64>(filter.dateFrom)).bind(2, static_cast<qint64>(filter.dateTo));
        query.bind(3, filter.newestId.value_or(std::numeric_limits<qint64>::max()));
        // Example: the day table sums to 120 over the range and 3 rows in it have IDs above
        // newestId, so the count is 117.
        return query.next() ? query.int64(0) : 0;
    }
    // Any other filter counts the matching records directly, at a cost that grows with their
    // number.
    const SqlWhere where = filter.where();
    Statement query = m_db.prepare(QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE ") + where.text);
    where.bindTo(query);
    return query.next() ? query.int64(0) : 0;
}

qint64 CallRecords::newestId()
{
    Statement query = m_db.prepare(QStringLiteral("SELECT max(ID) FROM TB_CallRecord"));
    return query.next() ? query.int64(0) : 0;
}

void CallRecords::forEach(const HistoryFilter& filter, const std::function<bool(const CALL_ITEM&)>& row)
{
    const SqlWhere where = filter.where();
    Statement query = m_db.prepare(QStringLiteral("SELECT %1 FROM TB_CallRecord WHERE %2 "
                                                  "ORDER BY CallDate DESC, CallTime DESC, ID DESC")
                                       .arg(QLatin1String(kColumns), where.text));
    where.bindTo(query);
    while (query.next()) {
        if (!row(readRecord(query)))
            return;
    }
}

// Builds one SELECT whose placeholders are bound by position in text order: the key's three
// values, then the filter's, then LIMIT and OFFSET.
QList<CALL_ITEM> CallRecords::readPage(const QString& keyCondition, const Key* key,
                                       const HistoryFilter& filter, bool newestFirst, int limit,
                                       qint64 offset)
{
    if (limit <= 0)
        return {};
    const SqlWhere where = filter.where();
    // The key's range comes first: of two bounds on CallDate the planner takes
    // the first, and the key's is the narrower one, since a shown row lies
    // inside the filter's dates.
    QString sql = QStringLiteral("SELECT %1 FROM TB_CallRecord WHERE ").arg(QLatin1String(kColumns));
    if (key)
        sql += keyCondition + QLatin1String(" AND ");
    sql += where.text;
    sql += newestFirst ? QLatin1String(" ORDER BY CallDate DESC, CallTime DESC, ID DESC")
                       : QLatin1String(" ORDER BY CallDate, CallTime, ID");
    sql += QLatin1String(" LIMIT ? OFFSET ?");

    Statement query = m_db.prepare(sql);
    int index = 1;
    if (key) {
        query.bind(index++, static_cast<qint64>(key->callDate));
        query.bind(index++, static_cast<qint64>(key->callTime));
        query.bind(index++, key->id);
    }
    index = where.bindTo(query, index);
    query.bind(index++, static_cast<qint64>(limit));
    query.bind(index, offset);

    QList<CALL_ITEM> page;
    page.reserve(limit);
    while (query.next())
        page.append(readRecord(query));
    // An oldest-first read is turned round, so every page comes back in display order;
    // previousPage, for one, reads the n nearest newer rows ascending and returns them newest
    // first.
    if (!newestFirst)
        std::reverse(page.begin(), page.end());
    return page;
}

QList<CALL_ITEM> CallRecords::firstPage(const HistoryFilter& filter, int n)
{
    return readPage({}, nullptr, filter, true, n);
}

QList<CALL_ITEM> CallRecords::nextPage(const HistoryFilter& filter, int n, const Key& after)
{
    return readPage(QStringLiteral("(CallDate, CallTime, ID) < (?, ?, ?)"), &after, filter, true, n);
}

QList<CALL_ITEM> CallRecords::previousPage(const HistoryFilter& filter, int n, const Key& before)
{
    return readPage(QStringLiteral("(CallDate, CallTime, ID) > (?, ?, ?)"), &before, filter, false, n);
}

QList<CALL_ITEM> CallRecords::lastPage(const HistoryFilter& filter, int n, qint64 total)
{
    if (n <= 0 || total <= 0)
        return {};
    // Example: total 45 and n 20 give pages = 44/20+1 = 3 and rows = 45-40 = 5, the five oldest
    // rows; a total of 40 gives a full last page of 20.
    const qint64 pages = (total - 1) / n + 1;
    const qint64 rows = total - (pages - 1) * n;
    return readPage({}, nullptr, filter, false, static_cast<int>(rows));
}

std::optional<CallRecords::Key> CallRecords::keyAt(const HistoryFilter& filter, qint64 offset,
                                                   bool newestFirst, bool* pastEnd)
{
    *pastEnd = false;
    // Rows written after newestId are left out of both queries, so the walk agrees with count().
    const qint64 newest = filter.newestId.value_or(std::numeric_limits<qint64>::max());
    Statement days =
        m_db.prepare(QStringLiteral("SELECT d.CallDate, d.Calls - (SELECT count(*) FROM TB_CallRecord r "
                                    "WHERE r.ID>?3 AND +r.CallDate=d.CallDate) FROM TB_CallDayCount d "
                                    "WHERE d.CallDate>=?1 AND d.CallDate<=?2 ORDER BY d.CallDate %1")
                         .arg(newestFirst ? QLatin1String("DESC") : QLatin1String("ASC")));
    days.bind(1, static_cast<qint64>(filter.dateFrom))
        .bind(2, static_cast<qint64>(filter.dateTo))
        .bind(3, newest);
    qint64 left = offset;
    std::optional<qint32> day;
    while (days.next()) {
        const qint64 calls = days.int64(1);
        // Days are taken in page order and their counts subtracted until the offset falls inside
        // one. Example: offset 25 with days of 10 and 20 calls leaves 15 after the first day, and
        // 15 < 20 picks the second day at its sixteenth row. A negative count subtracts nothing.
        if (left < calls) {
            day = days.integer(0);
            break;
        }
        left -= std::max<qint64>(calls, 0);
    }
    if (!day) {
        *pastEnd = true;
        return std::nullopt;
    }

    // Within one day the index is walked from the day's first key on.
    Statement key =
        m_db.prepare(QStringLiteral("SELECT CallTime, ID FROM TB_CallRecord WHERE CallDate=?1 AND "
                                    "ID<=?2 ORDER BY CallTime %1, ID %1 LIMIT 1 OFFSET ?3")
                         .arg(newestFirst ? QLatin1String("DESC") : QLatin1String("ASC")));
    key.bind(1, static_cast<qint64>(*day)).bind(2, newest).bind(3, left);
    // A day with fewer rows than its count gives nothing with pastEnd clear, and pageByOffset then
    // falls back to OFFSET.
    if (!key.next())
        return std::nullopt;
    return Key{*day, static_cast<quint32>(key.int64(0)), key.int64(1)};
}

QList<CALL_ITEM> CallRecords::pageByOffset(const HistoryFilter& filter, int n, qint64 offset,
                                           bool newestFirst)
{
    // A negative offset reads from the first row.
    offset = std::max<qint64>(offset, 0);
    if (n > 0 && byDayCounts(filter)) {
        bool pastEnd = false;
        // The found key is the page's first row, so the bound includes it (<= or >=).
        if (const std::optional<Key> first = keyAt(filter, offset, newestFirst, &pastEnd))
            return readPage(newestFirst ? QStringLiteral("(CallDate, CallTime, ID) <= (?, ?, ?)")
                                        : QStringLiteral("(CallDate, CallTime, ID) >= (?, ?, ?)"),
                            &*first, filter, newestFirst, n);
        // An offset past every day's calls gives an empty page without the scanning query.
        if (pastEnd)
            return {};
    }
    // Fallback, also for n <= 0, where readPage returns nothing: LIMIT/OFFSET steps over every
    // skipped row.
    return readPage({}, nullptr, filter, newestFirst, n, offset);
}

QList<CALL_ITEM> CallRecords::pageAt(const HistoryFilter& filter, int n, qint64 offset)
{
    return pageByOffset(filter, n, offset, true);
}

QList<CALL_ITEM> CallRecords::pageFromOldest(const HistoryFilter& filter, int n, qint64 offset)
{
    return pageByOffset(filter, n, offset, false);
}

int CallRecords::setText(const char* column, const QList<qint64>& ids, const QString& text)
{
    // No IDs means no statement and 0 changes.
    if (ids.isEmpty())
        return 0;
    // The IDs are numbers written as such: a list of any length fits one
    // statement, which a '?' for each would not (999 at most).
    QStringList numbers;
    numbers.reserve(ids.size());
    for (qint64 id : ids)
        numbers << QString::number(id);
    // The column name goes into the SQL text, so it comes only from the two callers' fixed names;
    // IDs are joined as, for example, "4,9". changes() counts the rows this UPDATE modified, so an
    // ID with no row adds nothing.
    Statement update = m_db.prepare(QStringLiteral("UPDATE TB_CallRecord SET %1=?1 WHERE ID IN (%2)")
                                        .arg(QLatin1String(column), numbers.join(QLatin1Char(','))));
    update.bind(1, text).run();
    return m_db.changes();
}

int CallRecords::setProcPersonnel(const QList<qint64>& ids, const QString& text)
{
    return setText("ProcPersonnel", ids, TextField::fit(text, CALL_ITEM::NameCapacity));
}

int CallRecords::setRemark(const QList<qint64>& ids, const QString& text)
{
    return setText("Remark", ids, TextField::fit(text, CALL_ITEM::RemarkCapacity));
}
