/*
 * Tests the lookup that names who is on duty for a caller button at a time of day. It checks both
 * the direct query `lookupOnDuty` and a `DutyTimetable` reloaded from the same TB_Onduty table.
 * Each case fills a fresh temporary database through `addEntries`, builds the button with
 * `button()`, and asks `lookUp`. Every data function puts the `inMemory` flag first through
 * `newRows`, so each answer comes from one path or the other.
 */
#include "DutyLookup.h"
#include "DutyTimetable.h"
#include "ReferenceItems.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

// Seconds since midnight, the unit of STime, ETime and the lookup time; for example, hms(22, 0, 0)
// is 79200.
constexpr int hms(int h, int m, int s)
{
    return h * 3600 + m * 60 + s;
}

// One TB_Onduty row; a null `user` is stored as SQL NULL rather than as an empty text.
struct Entry
{
    const char* user;
    int layer;
    int addr;
    int start;
    int end;
};

// One prepared insert is reused for every entry, so rows go in the order given, and the
// first-match cases rely on that order.
void addEntries(Database& db, std::initializer_list<Entry> entries)
{
    Statement insert = db.prepare(QStringLiteral(
        "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (const Entry& e : entries) {
        // Clears the previous run and its bindings before binding the next entry; without it the
        // reused statement would not run again.
        insert.reset();
        if (e.user)
            insert.bind(1, e.user);
        else
            insert.bindNull(1);
        insert.bind(2, e.layer).bind(3, e.addr).bind(4, e.start).bind(5, e.end).run();
    }
}

// `Addr` is a quint16, so 65535 is the largest address a button can have.
CALLER_ITEM button(int layer, int addr)
{
    CALLER_ITEM caller;
    caller.LayerID = layer;
    caller.Addr = static_cast<quint16>(addr);
    return caller;
}

// Every case runs twice: answered by a query of the table and by the
// timetable held in memory, which must agree.
template <typename... Values> void newRows(const char* name, const Values&... values)
{
    for (const bool inMemory : {false, true}) {
        const QByteArray tag = QByteArray(name) + (inMemory ? " (timetable in memory)" : " (database query)");
        // QTest needs a distinct tag per row; the suffix keeps the two runs of one case apart.
        QTestData& row = QTest::newRow(tag.constData());
        row << inMemory;
        // Skipped when a case has no columns beyond `inMemory`, as in
        // `nameIsCutToItsCapacity_data`.
        if constexpr (sizeof...(values) > 0)
            (row << ... << values);
    }
}

// The in-memory path builds and reloads a fresh timetable on each call. A reload error is only
// logged, so the lookup then answers from whatever the timetable holds.
std::optional<QString> lookUp(bool inMemory, Database& db, const CALLER_ITEM& caller, quint32 timeOfDay)
{
    if (!inMemory)
        return lookupOnDuty(db, caller, timeOfDay);
    DutyTimetable timetable;
    const QString error = timetable.reload(db);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return timetable.lookup(caller, timeOfDay);
}

} // namespace

class TestDutyLookup : public QObject
{
    Q_OBJECT

private slots:
    void timeWindows_data();
    void timeWindows();
    void whichEntriesServeAButton_data();
    void whichEntriesServeAButton();
    void nameIsCutToItsCapacity_data();
    void nameIsCutToItsCapacity();
    void databaseErrorGivesNothing();
    void timetableReloadReplacesItsEntriesOrKeepsThem();
};

void TestDutyLookup::timeWindows_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("time");
    QTest::addColumn<bool>("serves");

    // A window whose start lies after its end, 79200 > 21600, runs through midnight.
    const int night0 = hms(22, 0, 0), night1 = hms(6, 0, 0);
    newRows("22:00-06:00 serves 23:30", night0, night1, hms(23, 30, 0), true);
    newRows("22:00-06:00 serves 05:00", night0, night1, hms(5, 0, 0), true);
    newRows("22:00-06:00 does not serve 12:00", night0, night1, hms(12, 0, 0), false);
    // Both ends of a window are inclusive, as this row and the next expect.
    newRows("22:00-06:00 serves its start", night0, night1, night0, true);
    newRows("22:00-06:00 serves its end", night0, night1, night1, true);
    newRows("22:00-06:00 does not serve 06:00:01", night0, night1, night1 + 1, false);
    // Equal start and end mean the whole day, not an empty window.
    newRows("00:00-00:00 serves the whole day", 0, 0, hms(13, 14, 15), true);
    newRows("12:00-12:00 serves the whole day", hms(12, 0, 0), hms(12, 0, 0), hms(3, 0, 0), true);
    newRows("08:00-16:00 serves 08:00", hms(8, 0, 0), hms(16, 0, 0), hms(8, 0, 0), true);
    newRows("08:00-16:00 serves 16:00", hms(8, 0, 0), hms(16, 0, 0), hms(16, 0, 0), true);
    newRows("08:00-16:00 does not serve 07:59:59", hms(8, 0, 0), hms(16, 0, 0), hms(7, 59, 59), false);
    newRows("08:00-16:00 does not serve 23:59:59", hms(8, 0, 0), hms(16, 0, 0), hms(23, 59, 59), false);
    // A negative stored start compares as a huge unsigned value: a run through midnight.
    newRows("a negative start counts as a late start", -1, hms(6, 0, 0), hms(12, 0, 0), false);
}

void TestDutyLookup::timeWindows()
{
    QFETCH(bool, inMemory);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, time);
    QFETCH(bool, serves);

    TempDatabase temp;
    // Address 65535 serves every button of layer 1, so button 4 is found whenever the time fits.
    addEntries(temp.db(), {{"Ines", 1, 65535, start, end}});
    const auto found = lookUp(inMemory, temp.db(), button(1, 4), static_cast<quint32>(time));
    QCOMPARE(found.has_value(), serves);
    if (serves)
        QCOMPARE(*found, QStringLiteral("Ines"));
}

void TestDutyLookup::whichEntriesServeAButton_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("addr");
    QTest::addColumn<QString>("expected"); // "-" for nothing

    // At 09:00, button (1, 3) is not Jonas's address 5, and Mara, inserted before Tomas, is the
    // first match.
    newRows("the first matching entry wins", 1, 3, QStringLiteral("Mara"));
    newRows("an entry for one button serves that button", 1, 5, QStringLiteral("Jonas"));
    newRows("an entry for all buttons serves any of its area", 1, 77, QStringLiteral("Mara"));
    newRows("another area finds only its own entries", 2, 5, QStringLiteral("Oskar"));
    newRows("a button on no layer finds the entries of area 0", 0, 5, QStringLiteral("Lene"));
    newRows("an area without entries finds nobody", 3, 5, QStringLiteral("-"));
    // The expected value is an empty QString, which differs from the "-" that `value_or` gives
    // when nobody is found.
    newRows("a NULL name gives the empty name", 4, 1, QString());
}

void TestDutyLookup::whichEntriesServeAButton()
{
    QFETCH(bool, inMemory);
    QFETCH(int, layer);
    QFETCH(int, addr);
    QFETCH(QString, expected);

    TempDatabase temp;
    addEntries(temp.db(), {
                              {"Jonas", 1, 5, 0, 0},
                              {"Mara", 1, 65535, hms(6, 0, 0), hms(14, 0, 0)},
                              {"Tomas", 1, 65535, 0, 0},
                              {"Oskar", 2, 65535, 0, 0},
                              {"Lene", 0, 65535, 0, 0},
                              {nullptr, 4, 65535, 0, 0},
                          });
    // 09:00 lies inside Mara's 06:00–14:00, so she matches ahead of Tomas.
    const auto found = lookUp(inMemory, temp.db(), button(layer, addr), hms(9, 0, 0));
    QCOMPARE(found.value_or(QStringLiteral("-")), expected);
}

void TestDutyLookup::nameIsCutToItsCapacity_data()
{
    QTest::addColumn<bool>("inMemory");
    newRows("a name of 100 characters keeps 63");
}

void TestDutyLookup::nameIsCutToItsCapacity()
{
    QFETCH(bool, inMemory);
    TempDatabase temp;
    const QByteArray longName(100, 'z');
    addEntries(temp.db(), {{longName.constData(), 1, 65535, 0, 0}});
    // `value()` throws if nothing is found, so an empty result fails the case instead of passing
    // quietly.
    QCOMPARE(lookUp(inMemory, temp.db(), button(1, 1), 0).value(), QString(63, QLatin1Char('z')));
}

void TestDutyLookup::databaseErrorGivesNothing()
{
    TempDatabase temp;
    // Dropping the table makes the query fail; the lookup must answer with an empty optional, not
    // a name or an exception.
    temp.db().exec(QStringLiteral("DROP TABLE TB_Onduty"));
    QVERIFY(!lookupOnDuty(temp.db(), button(1, 1), 0).has_value());
}

void TestDutyLookup::timetableReloadReplacesItsEntriesOrKeepsThem()
{
    TempDatabase temp;
    addEntries(temp.db(), {{"Ines", 1, 65535, 0, 0}});
    DutyTimetable timetable;
    // An empty message from `reload` means success.
    QCOMPARE(timetable.reload(temp.db()), QString());
    QCOMPARE(timetable.lookup(button(1, 1), 0).value_or(QStringLiteral("-")), QStringLiteral("Ines"));

    // The timetable page saved a new table: the reload answers from it.
    temp.db().exec(QStringLiteral("DELETE FROM TB_Onduty"));
    addEntries(temp.db(), {{"Jonas", 1, 1, 0, 0}});
    QCOMPARE(timetable.reload(temp.db()), QString());
    QCOMPARE(timetable.lookup(button(1, 1), 0).value_or(QStringLiteral("-")), QStringLiteral("Jonas"));

    // A reload that fails keeps what was held.
    temp.db().exec(QStringLiteral("DROP TABLE TB_Onduty"));
    // The failing reload reports a message, yet the next lookup still finds Jonas.
    QVERIFY(!timetable.reload(temp.db()).isEmpty());
    QCOMPARE(timetable.lookup(button(1, 1), 0).value_or(QStringLiteral("-")), QStringLiteral("Jonas"));
}

QTEST_GUILESS_MAIN(TestDutyLookup)
#include "tst_dutylookup.moc"
