/*
 * Tests for CallRecords, the store of finished calls, and for HistoryFilter, which turns search
 * fields into SQL conditions with ? placeholders and a list of values. CallRecords counts the rows
 * that match a filter and reads them newest first, ordered by CallDate, CallTime and then ID. It
 * pages in two ways: from the key of a row already shown, or by an offset from either end. Each
 * test uses a fresh TempDatabase. The day-count test also covers a table of calls per day that
 * triggers keep up to date, and checks that counts and pages match the rows whether that table is
 * present, rebuilt or absent. Further tests write and read a full record back, cut over-long
 * stored texts, and update only the rows whose IDs are given.
 */
#include "CallRecords.h"
#include "HistoryFilter.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QtTest>

#include <algorithm>
#include <tuple>

// Lets QTest::addColumn and QFETCH carry a HistoryFilter as a data column.
Q_DECLARE_METATYPE(HistoryFilter)

namespace {

// Seconds since midnight for an hour and minute, for example hms(22, 30) = 81000. It is constexpr,
// so kHistory can use it in its initializer.
constexpr quint32 hms(int h, int m)
{
    return static_cast<quint32>(h * 3600 + m * 60);
}

// A history of seven calls over three days; the Remark names each one.
struct Call
{
    // Copied into Remark, so that query results can be compared as lists of labels.
    const char* label;
    int date;
    quint32 time;
    const char* zone;
    const char* position;
    int key;
    quint32 response;
    const char* service;
    const char* incharge;
};

// The rows test edge cases. r1 at 23:30 and r2 at 00:20 sit on either side of midnight. r6 has
// service key 0. r3's position contains a quote and r4's contains a percent sign. r7's "Table_1"
// differs from "Table 1" only by the underscore. r3 and r5 have no incharge person.
const Call kHistory[] = {
    {"r1", 20261215, hms(23, 30), "Hall", "Table 1", 11, 30, "Mara", "Mara"},
    {"r2", 20261216, hms(0, 20), "Hall", "Table 2", 12, 200, "Jonas", "Jonas"},
    {"r3", 20261216, hms(12, 0), "Terrace", "O'Brien's", 11, 5, "Mara", ""},
    {"r4", 20261216, hms(21, 0), "Hall", "100%", 3, 60, "Ines", "Mara"},
    {"r5", 20261217, hms(1, 0), "Terrace", "Table 1", 11, 180, "Ines", ""},
    {"r6", 20261217, hms(22, 30), "Hall", "Table 1", 0, 90, "Jonas", "Jonas"},
    {"r7", 20261217, hms(23, 0), "Hall", "Table_1", 2, 120, "Mara", "Mara"},
};

// Inserts the rows in array order. The update test relies on the IDs running from 1 to 7 in this
// order, so that ID 2 is r2 and ID 5 is r5.
void addHistory(Database& db)
{
    CallRecords records(db);
    for (const Call& c : kHistory) {
        CALL_ITEM call;
        call.CallDate = c.date;
        call.CallTime = c.time;
        call.Addr = 1;
        call.LayerName = QString::fromUtf8(c.zone);
        call.CallerName = QString::fromUtf8(c.position);
        call.SERType = static_cast<quint8>(c.key);
        call.ResponseTime = c.response;
        call.SERPersonnel = QString::fromUtf8(c.service);
        call.ProcPersonnel = QString::fromUtf8(c.incharge);
        call.Remark = QString::fromUtf8(c.label);
        call.State = 2;
        records.insert(call);
    }
}

QStringList remarks(const QList<CALL_ITEM>& page)
{
    QStringList labels;
    for (const CALL_ITEM& call : page)
        labels << call.Remark;
    return labels;
}

// "20261216 'Hall'": numbers as they are, texts in quotes.
QString describe(const QList<SqlValue>& values)
{
    QStringList parts;
    for (const SqlValue& value : values) {
        // Values are either numbers or texts; anything that is not a qint64 is read as a QString.
        if (const auto* number = std::get_if<qint64>(&value))
            parts << QString::number(*number);
        else
            parts << QLatin1Char('\'') + std::get<QString>(value) + QLatin1Char('\'');
    }
    return parts.join(QLatin1Char(' '));
}

// A filter with only the dates set; every other field keeps its default of no condition.
HistoryFilter days(int from, int to)
{
    HistoryFilter filter;
    filter.dateFrom = from;
    filter.dateTo = to;
    return filter;
}

using RowKey = std::tuple<int, quint32, qint64>; // date, time, ID

// Sorting these tuples with std::greater gives the same order as the store's ORDER BY CallDate
// DESC, CallTime DESC, ID DESC. This lets the tests build expected orders in C++.
RowKey keyTuple(const CALL_ITEM& call)
{
    return {call.CallDate, call.CallTime, call.ID};
}

} // namespace

class TestCallRecords : public QObject
{
    Q_OBJECT

private slots:
    void filterConditions_data();
    void filterConditions();
    void pagingGivesEveryRowOnceInOrder_data();
    void pagingGivesEveryRowOnceInOrder();
    void rowsWrittenBetweenPagesLeaveShownRowsAlone();
    void dayCountsAnswerAsTheRecordsDo_data();
    void dayCountsAnswerAsTheRecordsDo();
    void recordRoundTrip();
    void storedTextsAreReadIntoTheRecord();
    void updatesChangeOnlyTheGivenRows_data();
    void updatesChangeOnlyTheGivenRows();
};

// Each row gives the exact WHERE text, the bound values and the labels found, newest first. A
// range whose start is after its end is read as a wrap, with OR between the two ends. For example,
// call times 23:00 to 1:00 give "CallTime>=82800 OR CallTime<=3600", which finds r7, r1, r5 and
// r2. Equal ends become a single equality.
void TestCallRecords::filterConditions_data()
{
    QTest::addColumn<HistoryFilter>("filter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QStringList>("found"); // newest first

    const QString range = QStringLiteral("CallDate>=? AND CallDate<=?");
    // A default filter still sends the date range, from 0 to 99991231, so every expected text
    // starts with that range.
    const QString all = QStringLiteral("0 99991231");
    HistoryFilter f;

    QTest::newRow("the default dates take every row")
        << f << range << all
        << QStringList{QStringLiteral("r7"), QStringLiteral("r6"), QStringLiteral("r5"), QStringLiteral("r4"),
                       QStringLiteral("r3"), QStringLiteral("r2"), QStringLiteral("r1")};

    QTest::newRow("equal dates ask for one day")
        << days(20261216, 20261216) << QStringLiteral("CallDate=?") << QStringLiteral("20261216")
        << QStringList{QStringLiteral("r4"), QStringLiteral("r3"), QStringLiteral("r2")};

    QTest::newRow("a date range includes both ends")
        << days(20261215, 20261216) << range << QStringLiteral("20261215 20261216")
        << QStringList{QStringLiteral("r4"), QStringLiteral("r3"), QStringLiteral("r2"),
                       QStringLiteral("r1")};

    f = HistoryFilter();
    f.callTimeFrom = hms(12, 0);
    f.callTimeTo = hms(22, 0);
    QTest::newRow("a call time range within the day")
        << f << range + QStringLiteral(" AND CallTime>=? AND CallTime<=?")
        << all + QStringLiteral(" 43200 79200") << QStringList{QStringLiteral("r4"), QStringLiteral("r3")};

    f = HistoryFilter();
    f.callTimeFrom = hms(23, 0);
    f.callTimeTo = hms(1, 0);
    QTest::newRow("a call time range across midnight finds calls on both sides of it")
        << f << range + QStringLiteral(" AND (CallTime>=? OR CallTime<=?)")
        << all + QStringLiteral(" 82800 3600")
        << QStringList{QStringLiteral("r7"), QStringLiteral("r5"), QStringLiteral("r2"),
                       QStringLiteral("r1")};

    f = HistoryFilter();
    f.callTimeFrom = hms(12, 0);
    f.callTimeTo = hms(12, 0);
    QTest::newRow("equal call times ask for one second")
        << f << range + QStringLiteral(" AND CallTime=?") << all + QStringLiteral(" 43200")
        << QStringList{QStringLiteral("r3")};

    f = HistoryFilter();
    f.callTimeFrom = hms(22, 30);
    QTest::newRow("only the start of the call time")
        << f << range + QStringLiteral(" AND CallTime>=?") << all + QStringLiteral(" 81000")
        << QStringList{QStringLiteral("r7"), QStringLiteral("r6"), QStringLiteral("r1")};

    f = HistoryFilter();
    f.callTimeTo = hms(0, 20);
    QTest::newRow("only the end of the call time")
        << f << range + QStringLiteral(" AND CallTime<=?") << all + QStringLiteral(" 1200")
        << QStringList{QStringLiteral("r2")};

    f = HistoryFilter();
    f.responseTo = 60;
    QTest::newRow("only the end of the response time")
        << f << range + QStringLiteral(" AND ResponseTime<=?") << all + QStringLiteral(" 60")
        << QStringList{QStringLiteral("r4"), QStringLiteral("r3"), QStringLiteral("r1")};

    f = HistoryFilter();
    f.responseFrom = 180;
    f.responseTo = 30;
    // Response times of at least 180 s take r5 (180) and r2 (200); those of at most 30 s take r3
    // (5) and r1 (30).
    QTest::newRow("a response time range that wraps takes both ends")
        << f << range + QStringLiteral(" AND (ResponseTime>=? OR ResponseTime<=?)")
        << all + QStringLiteral(" 180 30")
        << QStringList{QStringLiteral("r5"), QStringLiteral("r3"), QStringLiteral("r2"),
                       QStringLiteral("r1")};

    f = HistoryFilter();
    f.zone = QStringLiteral("Hall");
    f.position = QStringLiteral("Table 1");
    // Matching uses = rather than LIKE, so r7's "Table_1" is not matched, although an underscore
    // would be a wildcard under LIKE.
    QTest::newRow("zone and position match whole texts")
        << f << range + QStringLiteral(" AND LayerName=? AND CallerName=?")
        << all + QStringLiteral(" 'Hall' 'Table 1'")
        << QStringList{QStringLiteral("r6"), QStringLiteral("r1")};

    f = HistoryFilter();
    f.position = QStringLiteral("O'Brien's");
    QTest::newRow("a quote in a text is part of the value")
        << f << range + QStringLiteral(" AND CallerName=?") << all + QStringLiteral(" 'O'Brien's'")
        << QStringList{QStringLiteral("r3")};

    f = HistoryFilter();
    f.position = QStringLiteral("100%");
    QTest::newRow("a percent sign is matched as itself")
        << f << range + QStringLiteral(" AND CallerName=?") << all + QStringLiteral(" '100%'")
        << QStringList{QStringLiteral("r4")};

    f = HistoryFilter();
    f.position = QStringLiteral("%");
    // With = a lone percent sign is compared as plain text, and no position is exactly "%".
    QTest::newRow("a percent sign alone matches no other text")
        << f << range + QStringLiteral(" AND CallerName=?") << all + QStringLiteral(" '%'") << QStringList();

    f = HistoryFilter();
    f.serviceKey = 0;
    // Key 0 must still produce an SERType condition, so the filter cannot be using 0 to mean no
    // condition.
    QTest::newRow("service key 0 is a condition")
        << f << range + QStringLiteral(" AND SERType=?") << all + QStringLiteral(" 0")
        << QStringList{QStringLiteral("r6")};

    f = HistoryFilter();
    f.servicePerson = QStringLiteral("Mara");
    f.inchargePerson = QStringLiteral("Mara");
    QTest::newRow("service and incharge person")
        << f << range + QStringLiteral(" AND SERPersonnel=? AND ProcPersonnel=?")
        << all + QStringLiteral(" 'Mara' 'Mara'") << QStringList{QStringLiteral("r7"), QStringLiteral("r1")};

    f = days(20261215, 20261217);
    f.callTimeFrom = hms(22, 0);
    f.callTimeTo = hms(23, 59);
    f.zone = QStringLiteral("Hall");
    f.position = QStringLiteral("Table 1");
    f.serviceKey = 0;
    f.responseFrom = 60;
    f.responseTo = 120;
    f.servicePerson = QStringLiteral("Jonas");
    f.inchargePerson = QStringLiteral("Jonas");
    // All eleven conditions are joined by AND in a fixed order. The times 22:00 and 23:59 bind as
    // 79200 and 86340, and only r6 meets every condition.
    QTest::newRow("every condition, in their order")
        << f
        << QStringLiteral(
               "CallDate>=? AND CallDate<=? AND CallTime>=? AND CallTime<=? AND LayerName=? AND "
               "CallerName=? AND SERType=? AND ResponseTime>=? AND ResponseTime<=? AND SERPersonnel=? AND "
               "ProcPersonnel=?")
        << QStringLiteral("20261215 20261217 79200 86340 'Hall' 'Table 1' 0 60 120 'Jonas' 'Jonas'")
        << QStringList{QStringLiteral("r6")};
}

void TestCallRecords::filterConditions()
{
    QFETCH(HistoryFilter, filter);
    QFETCH(QString, text);
    QFETCH(QString, values);
    QFETCH(QStringList, found);

    // The text and values are compared first, so a wrong condition fails before any query runs.
    const SqlWhere where = filter.where();
    QCOMPARE(where.text, text);
    QCOMPARE(describe(where.values), values);

    TempDatabase temp;
    addHistory(temp.db());
    CallRecords records(temp.db());
    // A page of 100 holds all seven rows, so one first page is the whole result.
    QCOMPARE(remarks(records.firstPage(filter, 100)), found);
    QCOMPARE(records.count(filter), qint64(found.size()));
    // The table still holds every row after the query, so the quote and SQL text in the values
    // were treated only as values.
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord")),
             qint64(std::size(kHistory)));
}

void TestCallRecords::pagingGivesEveryRowOnceInOrder_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::newRow("ten rows a page, the shared time stamp split over two pages") << 10;
    QTest::newRow("thirty rows a page leave one for the last") << 30;
    QTest::newRow("two hundred rows a page hold everything") << 200;
}

// Reads the same 31 rows three ways: forward by row keys, backward by row keys, and by offsets. It
// checks that each way gives every row once and that all three cut the pages at the same places.
void TestCallRecords::pagingGivesEveryRowOnceInOrder()
{
    QFETCH(int, pageSize);
    // 31 calls over three days, written in a shuffled order so that IDs do
    // not follow the time; five of them share 2026-12-16 12:00:00 and stand
    // at places 8 to 12 of the order.
    TempDatabase temp;
    CallRecords records(temp.db());
    QList<RowKey> written;
    for (int i = 0; i < 31; ++i) {
        // 17 and 31 share no factor, so i from 0 to 30 maps onto each place from 0 to 30 exactly
        // once (i = 1 gives 17, i = 2 gives 3). This keeps the insert order, and so the IDs, out
        // of step with the times.
        const int shuffled = (i * 17) % 31;
        CALL_ITEM call;
        if (shuffled >= 8 && shuffled <= 12) {
            call.CallDate = 20261216;
            call.CallTime = hms(12, 0);
        } else {
            // Three hours apart, newest first, from 2026-12-17 23:00 back to
            // 2026-12-14 05:00; the shared time stamp falls between places 7 and 13.
            const int secs = 3 * 86400 + 23 * 3600 - shuffled * 3 * 3600;
            call.CallDate = 20261214 + secs / 86400;
            call.CallTime = static_cast<quint32>(secs % 86400);
        }
        call.Remark = QString::number(i);
        // The ID that insert returns is written back, so the key tuple matches what the store
        // reads.
        call.ID = static_cast<qint32>(records.insert(call));
        written << keyTuple(call);
    }
    QList<RowKey> expected = written;
    std::sort(expected.begin(), expected.end(), std::greater<>());
    const HistoryFilter all;
    const qint64 total = records.count(all);
    QCOMPARE(total, qint64(31));

    QList<QList<RowKey>> forward;
    // With 10 rows a page, the first page ends at place 9, inside the group of five that share a
    // time stamp. So nextPage must split ties by ID to carry on without skipping or repeating
    // rows.
    QList<CALL_ITEM> page = records.firstPage(all, pageSize);
    while (!page.isEmpty()) {
        QList<RowKey> keys;
        for (const CALL_ITEM& call : page)
            keys << keyTuple(call);
        forward << keys;
        page = records.nextPage(all, pageSize, CallRecords::keyOf(page.last()));
    }
    QList<RowKey> seen;
    for (const QList<RowKey>& keys : forward)
        seen << keys;
    QCOMPARE(seen, expected);

    QList<QList<RowKey>> backward;
    // lastPage takes the total, so it can start with the short remainder page (1 row for page
    // sizes 10 and 30). Walking back from there must give the same cuts as walking forward.
    page = records.lastPage(all, pageSize, total);
    while (!page.isEmpty()) {
        QList<RowKey> keys;
        for (const CALL_ITEM& call : page)
            keys << keyTuple(call);
        backward.prepend(keys);
        page = records.previousPage(all, pageSize, CallRecords::keyOf(page.first()));
    }
    // The same pages, not only the same rows.
    QCOMPARE(backward, forward);

    for (int p = 0; p < forward.size(); ++p) {
        QList<RowKey> keys;
        // pageAt with offset p times the page size must return exactly the p-th page of the
        // forward walk.
        for (const CALL_ITEM& call : records.pageAt(all, pageSize, qint64(p) * pageSize))
            keys << keyTuple(call);
        QCOMPARE(keys, forward[p]);
    }
}

// Rows written while pages are being read must not shift the pages that follow a shown row's key.
// Rows that sort above the first page show up only when walking back past it.
void TestCallRecords::rowsWrittenBetweenPagesLeaveShownRowsAlone()
{
    // Twelve calls; the four newest share one time stamp, and a page of
    // three ends inside that group.
    TempDatabase temp;
    CallRecords records(temp.db());
    auto write = [&records](quint32 time, const char* label) {
        CALL_ITEM call;
        call.CallDate = 20261216;
        call.CallTime = time;
        call.Remark = QString::fromUtf8(label);
        records.insert(call);
    };
    // Labels 0 to 7 at 10:00 to 10:07, then a to d at 11:00 with IDs 9 to 12, so d, c and b come
    // first by their descending IDs.
    for (int i = 0; i < 8; ++i)
        write(hms(10, i), QByteArray::number(i).constData());
    for (const char* label : {"a", "b", "c", "d"})
        write(hms(11, 0), label);
    const HistoryFilter all;

    const QList<CALL_ITEM> first = records.firstPage(all, 3);
    QCOMPARE(remarks(first), (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b")}));
    // Meanwhile: a call with the same time stamp (it sorts ahead of the
    // shown ones by its higher ID), a newer one, and one further down.
    write(hms(11, 0), "same");
    write(hms(12, 0), "newer");
    // 10:03:30 sorts between label 4 at 10:04 and label 3 at 10:03, so it lands at the end of the
    // third page.
    write(hms(10, 3) + 30, "older");

    // Paging on from b's key finds "a" next, because "same", with its higher ID, sorts ahead of b.
    const QList<CALL_ITEM> second = records.nextPage(all, 3, CallRecords::keyOf(first.last()));
    QCOMPARE(remarks(second), (QStringList{QStringLiteral("a"), QStringLiteral("7"), QStringLiteral("6")}));
    const QList<CALL_ITEM> third = records.nextPage(all, 3, CallRecords::keyOf(second.last()));
    QCOMPARE(remarks(third),
             (QStringList{QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("older")}));
    // Back from the second page: the first page as shown plus what came
    // meanwhile above it.
    const QList<CALL_ITEM> back = records.previousPage(all, 3, CallRecords::keyOf(second.first()));
    QCOMPARE(remarks(back), (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b")}));
    // Above d only the two rows written meanwhile remain, so this top page is short.
    const QList<CALL_ITEM> top = records.previousPage(all, 3, CallRecords::keyOf(back.first()));
    QCOMPARE(remarks(top), (QStringList{QStringLiteral("newer"), QStringLiteral("same")}));
}

void TestCallRecords::dayCountsAnswerAsTheRecordsDo_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("a new installation") << QStringLiteral("new");
    QTest::newRow("an installation from before the day counts, opened again") << QStringLiteral("upgraded");
    QTest::newRow("a day-count table left without its triggers") << QStringLiteral("damaged");
    QTest::newRow("no day counts at all: the records are counted") << QStringLiteral("none");
}

// Each data row starts from a different state of the per-day count table. It then checks that
// counts and offset pages match a direct query of the records, before and after writes, a delete
// and a date change. The cases cover a query with a fixed newest ID and one without.
void TestCallRecords::dayCountsAnswerAsTheRecordsDo()
{
    QFETCH(QString, start);
    TempDatabase temp;
    Database& db = temp.db();
    // keepTable is true only for "damaged", which leaves the table without its triggers.
    // "upgraded" drops both the table and its triggers. On PostgreSql everything but "none" only
    // pauses the counts through Schema.
    auto dropDayCounts = [&db, &start](bool keepTable) {
        if (db.engine() == DatabaseAddress::PostgreSql) {
            // The server's table and triggers come with its first step: an
            // older site database has them paused at most.
            if (start == QLatin1String("none"))
                execSql(db, QStringLiteral("DROP TRIGGER TR_CallRecord_Count ON TB_CallRecord;"
                                           "DROP TRIGGER TR_CallRecord_CountDate ON TB_CallRecord;"
                                           "DROP TABLE TB_CallDayCount"));
            else
                Schema::pauseDayCounts(db);
            return;
        }
        for (const char* trigger :
             {"TR_CallRecord_CountInsert", "TR_CallRecord_CountDelete", "TR_CallRecord_CountDate"})
            execSql(db, QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger)));
        if (!keepTable)
            execSql(db, QStringLiteral("DROP TABLE TB_CallDayCount"));
    };
    if (start != QLatin1String("new"))
        dropDayCounts(start == QLatin1String("damaged"));

    // Five days, 9 to 13 calls a day, several sharing a time stamp.
    CallRecords records(db);
    auto write = [&records](int date, quint32 time) {
        CALL_ITEM call;
        call.CallDate = date;
        call.CallTime = time;
        call.LayerName = time % 2 ? QStringLiteral("Hall") : QStringLiteral("Terrace");
        return records.insert(call);
    };
    // Day 0 gets 9 calls and day 4 gets 13, 55 in all. The times cycle through four hours, so
    // several calls share a time stamp.
    for (int day = 0; day < 5; ++day) {
        for (int i = 0; i < 9 + day; ++i)
            write(20261210 + day, hms(10 + i % 4, 0));
    }
    // Rebuilding the counts must report work done when the triggers or table were gone. A second
    // call, and the first call on a new installation, must report nothing to do. "none" skips both
    // calls, so no day counts are kept.
    if (start == QLatin1String("upgraded") || start == QLatin1String("damaged"))
        QVERIFY(Schema::keepDayCounts(db));
    if (start != QLatin1String("none"))
        QCOMPARE(Schema::keepDayCounts(db), false);
    QCOMPARE(Schema::dayCountsKept(db), start != QLatin1String("none"));

    // A query fixes its newest row; then calls are written on a shown day
    // and on a new one, one is deleted and one moved to another day.
    const qint64 newest = CallRecords(db).newestId();
    write(20261212, hms(10, 0));
    write(20261215, hms(9, 0));
    // A delete and a move to a day outside most ranges check that the counts follow deletes and
    // date updates as well as inserts.
    execSql(db, QStringLiteral("DELETE FROM TB_CallRecord WHERE ID=3"));
    execSql(db, QStringLiteral("UPDATE TB_CallRecord SET CallDate=20261209 WHERE ID=20"));
    // Only the days with a non-zero count are compared, so a day whose count fell to zero still
    // matches the grouped records.
    if (Schema::dayCountsKept(db)) {
        auto listed = [&db](const char* sql) {
            QStringList rows;
            Statement query = db.prepare(QString::fromLatin1(sql));
            while (query.next())
                rows << QStringLiteral("%1:%2").arg(query.integer(0)).arg(query.int64(1));
            return rows;
        };
        QCOMPARE(listed("SELECT CallDate, Calls FROM TB_CallDayCount WHERE Calls<>0 ORDER BY CallDate"),
                 listed("SELECT CallDate, count(*) FROM TB_CallRecord GROUP BY CallDate ORDER BY CallDate"));
    }

    // Each tuple is from, to, zone and whether the newest ID is fixed. The single day 20261212 is
    // left unfixed, so it also sees the call written on it after newest was taken.
    for (const auto& [from, to, zone, fixed] :
         {std::tuple{0, 99991231, "", true}, std::tuple{20261211, 20261213, "", true},
          std::tuple{20261212, 20261212, "", false}, std::tuple{20261209, 20261215, "Hall", true}}) {
        HistoryFilter filter = days(from, to);
        filter.zone = QString::fromUtf8(zone);
        if (fixed)
            filter.newestId = newest;
        // What the records themselves say, row by row.
        const SqlWhere where = filter.where();
        // The reference result comes from the table itself, with the same WHERE text, bound values
        // and order that the store's pages must reproduce.
        Statement query =
            db.prepare(QStringLiteral("SELECT CallDate, CallTime, ID FROM TB_CallRecord WHERE ") +
                       where.text + QStringLiteral(" ORDER BY CallDate DESC, CallTime DESC, ID DESC"));
        where.bindTo(query);
        QList<RowKey> expected;
        while (query.next())
            expected << RowKey{query.integer(0), static_cast<quint32>(query.int64(1)), query.int64(2)};

        const QString label = QStringLiteral("%1-%2 %3").arg(from).arg(to).arg(QLatin1String(zone));
        QVERIFY2(records.count(filter) == expected.size(), qPrintable(label));
        // Offsets run up to the full size, so the last offset checks that an empty page comes
        // back.
        for (int offset = 0; offset <= expected.size(); ++offset) {
            QList<RowKey> fromNewest, fromOldest;
            for (const CALL_ITEM& call : records.pageAt(filter, 4, offset))
                fromNewest << keyTuple(call);
            for (const CALL_ITEM& call : records.pageFromOldest(filter, 4, offset))
                fromOldest << keyTuple(call);
            // pageFromOldest skips offset rows from the oldest end and returns up to four rows
            // above them, still newest first. For example, with 10 rows, offset 0 gives expected
            // places 6 to 9, and offset 8 gives places 0 and 1.
            const qsizetype end = expected.size() - offset;
            QVERIFY2(fromNewest == expected.mid(offset, 4), qPrintable(label));
            QVERIFY2(fromOldest == expected.mid(std::max<qsizetype>(end - 4, 0), std::min<qsizetype>(end, 4)),
                     qPrintable(label));
        }
    }
}

// Writes a record with values at the edges of their types and reads it back field by field. These
// include the largest Addr and SERType, a name with characters beyond the basic plane, and a
// remark that reads like SQL.
void TestCallRecords::recordRoundTrip()
{
    TempDatabase temp;
    CallRecords records(temp.db());
    CALL_ITEM call;
    call.CallDate = 20261216;
    call.CallTime = hms(19, 45) + 12;
    call.Addr = 65535;
    call.CallerName = QStringLiteral("Café Ærø \U0001F37D");
    call.LayerName = QStringLiteral("Terrace");
    call.SERType = 255;
    call.SERPersonnel = QStringLiteral("Mara");
    call.ProcTime = hms(19, 47);
    call.ResponseTime = 108;
    call.ProcPersonnel = QStringLiteral("Jonas");
    call.Remark = QStringLiteral("x'); DROP TABLE TB_CallRecord; --");
    call.State = 5;
    const qint64 id = records.insert(call);
    // A positive ID is the sign that the insert succeeded.
    QVERIFY(id > 0);

    const QList<CALL_ITEM> page = records.firstPage(HistoryFilter(), 10);
    QCOMPARE(page.size(), 1);
    const CALL_ITEM& read = page.first();
    QCOMPARE(qint64(read.ID), id);
    QCOMPARE(read.CallDate, call.CallDate);
    QCOMPARE(read.CallTime, call.CallTime);
    QCOMPARE(read.Addr, call.Addr);
    QCOMPARE(read.CallerName, call.CallerName);
    QCOMPARE(read.LayerName, call.LayerName);
    QCOMPARE(read.SERType, call.SERType);
    QCOMPARE(read.SERPersonnel, call.SERPersonnel);
    QCOMPARE(read.ProcTime, call.ProcTime);
    QCOMPARE(read.ResponseTime, call.ResponseTime);
    QCOMPARE(read.ProcPersonnel, call.ProcPersonnel);
    QCOMPARE(read.Remark, call.Remark);
    QCOMPARE(read.State, call.State);
}

// Row 1 has NULL texts. Row 2 has 70 and 200 character texts, with ?2 filling all four name
// columns. Newest first puts row 2 on page[0].
void TestCallRecords::storedTextsAreReadIntoTheRecord()
{
    // Rows written by other means: NULL texts, and texts longer than the record holds.
    TempDatabase temp;
    Statement insert = temp.db().prepare(QStringLiteral(
        "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, CallerName, LayerName, SERPersonnel, "
        "ProcPersonnel, Remark) VALUES (20261216, ?1, 1, ?2, ?2, ?2, ?2, ?3)"));
    insert.bind(1, 1).bindNull(2).bindNull(3).run();
    // The statement is reset so it can be bound and run a second time.
    insert.reset();
    insert.bind(1, 2).bind(2, QString(70, QLatin1Char('n'))).bind(3, QString(200, QLatin1Char('r'))).run();

    const QList<CALL_ITEM> page = CallRecords(temp.db()).firstPage(HistoryFilter(), 10);
    QCOMPARE(page.size(), 2);
    const CALL_ITEM& cut = page[0];
    for (const QString& name : {cut.CallerName, cut.LayerName, cut.SERPersonnel, cut.ProcPersonnel})
        QCOMPARE(name, QString(CALL_ITEM::NameCapacity - 1, QLatin1Char('n')));
    QCOMPARE(cut.Remark, QString(CALL_ITEM::RemarkCapacity - 1, QLatin1Char('r')));
    const CALL_ITEM& empty = page[1];
    for (const QString& text :
         {empty.CallerName, empty.LayerName, empty.SERPersonnel, empty.ProcPersonnel, empty.Remark})
        QVERIFY(text.isEmpty());
}

// Each data row gives the column to update, the text sent, and what the table must then hold,
// including texts cut to the record's capacity.
void TestCallRecords::updatesChangeOnlyTheGivenRows_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("the incharge person")
        << QStringLiteral("ProcPersonnel") << QStringLiteral("O'Hara") << QStringLiteral("O'Hara");
    QTest::newRow("an incharge person cut to the record's capacity")
        << QStringLiteral("ProcPersonnel") << QString(80, QLatin1Char('p')) << QString(63, QLatin1Char('p'));
    QTest::newRow("a remark with a quote and a percent sign")
        << QStringLiteral("Remark") << QStringLiteral("100% done'); DELETE FROM TB_CallRecord; --")
        << QStringLiteral("100% done'); DELETE FROM TB_CallRecord; --");
    QTest::newRow("a remark cut to the record's capacity")
        << QStringLiteral("Remark") << QString(300, QLatin1Char('r')) << QString(127, QLatin1Char('r'));
    QTest::newRow("an empty remark clears it") << QStringLiteral("Remark") << QString() << QString();
}

void TestCallRecords::updatesChangeOnlyTheGivenRows()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    TempDatabase temp;
    addHistory(temp.db());
    CallRecords records(temp.db());
    // Calls setRemark or setProcPersonnel depending on the column, and returns how many rows
    // changed.
    auto update = [&](const QList<qint64>& ids) {
        return column == QLatin1String("Remark") ? records.setRemark(ids, text)
                                                 : records.setProcPersonnel(ids, text);
    };
    auto values = [&temp, &column] {
        QStringList texts;
        // The column name is put into the SQL text, which works here because it only ever comes
        // from the data rows.
        Statement q =
            temp.db().prepare(QStringLiteral("SELECT %1 FROM TB_CallRecord ORDER BY ID").arg(column));
        while (q.next())
            texts << q.text(0);
        return texts;
    };
    const QStringList before = values();

    // An empty ID list changes no row and returns 0.
    QCOMPARE(update({}), 0);
    QCOMPARE(values(), before);
    // ID 99 does not exist, so only two rows change: those at indexes 1 and 4 when ordered by ID.
    // All other rows keep their old values.
    QCOMPARE(update({2, 5, 99}), 2);
    QStringList expected = before;
    expected[1] = stored;
    expected[4] = stored;
    QCOMPARE(values(), expected);
}

// These tests use no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCallRecords)
#include "tst_callrecords.moc"
