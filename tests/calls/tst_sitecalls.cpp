#include "CallPress.h"
#include "CommonConfig.h"
#include "DutyTimetable.h"
#include "FaultyDatabase.h"
#include "ReferenceLists.h"
#include "SiteStation.h"
#include "Statement.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

constexpr quint8 kCancel = 10;

// One console of the site, whose database refuses what a test tells it to.
struct Station : SiteStation<FaultyDatabase>
{
    Station(const TempDatabase& site, const QString& folder, const COMMON_CONFIG& config,
            ReferenceLists& lists, const DutyTimetable& duty, TestClock& clock, const QString& name)
        : SiteStation(std::make_unique<FaultyDatabase>(site.open()), folder, config, lists, duty, clock, name)
    {
    }
    bool listening() const { return listener->isListening(); }
    QString staff() const
    {
        const QList<CALL_ITEM> open = board->calls();
        return open.isEmpty() ? QStringLiteral("(none)") : open.constFirst().SERPersonnel;
    }
    quint64 firstCall() const { return board->calls().constFirst().CallId; }
    QStringList shown() const
    {
        QStringList list;
        for (const CALL_ITEM& call : board->calls())
            list << QStringLiteral("%1 %2 %3%4")
                        .arg(call.Addr)
                        .arg(call.CallerName)
                        .arg(call.State)
                        .arg(call.Remote ? QStringLiteral(" heard elsewhere") : QString());
        return list;
    }
};

} // namespace

class TestSiteCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callHeardAtOneStationIsShownAndClosedAtEvery();
    void pressHeardByTwoReceiversIsOneCall();
    void callTakenAtOneStationNamesItsStaffAtEvery();
    void finalThresholdWritesOneRow();
    void serverAwayThenBackLosesNothing();
    void stationThatStopsLeavesItsCallsToTheOthers();
    void eachStationNotesHowFarItsCallsAreRecorded();
    void twoPressesHeardAtOneStationAreTwoCalls();
    void callsClosedAtTwoStationsWhileTheServerWasAwayAreRecordedOnce();

private:
    std::unique_ptr<Station> station(const QString& name, TestClock& clock);
    qint64 records() { return scalar(m_site->db(), QStringLiteral("SELECT count(*) FROM TB_CallRecord")); }
    qint64 openRows()
    {
        return scalar(m_site->db(),
                      QStringLiteral("SELECT count(*) FROM TB_ActiveCall WHERE ClosedMs IS NULL"));
    }

    std::unique_ptr<TempDatabase> m_site;
    QList<std::shared_ptr<QTemporaryDir>> m_folders;
    COMMON_CONFIG m_config;
    ReferenceLists m_lists;
    DutyTimetable m_duty;
    // The two stations' clocks are hours apart.
    TestClock m_clockA{QDateTime(QDate(2026, 12, 16), QTime(12, 0)), 5'000'000};
    TestClock m_clockB{QDateTime(QDate(2026, 12, 16), QTime(15, 17)), 70'000};
};

void TestSiteCalls::initTestCase()
{
    if (!testsOnServer())
        QSKIP("calls are shared by the stations of a site database");
}

void TestSiteCalls::init()
{
    m_site = std::make_unique<TempDatabase>();
    Database& db = m_site->db();
    db.exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (1, 'Table 1', 7), "
                           "(2, 'Table 2', 7)"));
    m_lists.loadCallers(db);
    m_lists.loadServiceTypes(db);
    QCOMPARE(m_duty.reload(db), QString());
    SetCommonConfigDefaults(m_config); // thresholds 2, 3, 4 s
}

void TestSiteCalls::cleanup()
{
    m_lists.freeAll();
    m_folders.clear();
    m_site.reset();
}

std::unique_ptr<Station> TestSiteCalls::station(const QString& name, TestClock& clock)
{
    auto folder = std::make_shared<QTemporaryDir>();
    m_folders << folder;
    auto made = std::make_unique<Station>(*m_site, folder->path(), m_config, m_lists, m_duty, clock, name);
    return made;
}

void TestSiteCalls::callHeardAtOneStationIsShownAndClosedAtEvery()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());

    a->board->handleCallEvent(press(1, 11, 36000));
    QTRY_COMPARE(b->shown(), QStringList{QStringLiteral("1 Table 1 1 heard elsewhere")});
    QCOMPARE(a->shown(), QStringList{QStringLiteral("1 Table 1 1")});
    QCOMPARE(openRows(), 1);

    // Their clocks are apart, their stages are not.
    for (TestClock* clock : {&m_clockA, &m_clockB})
        clock->advance(2500);
    a->board->tick();
    b->board->tick();
    QCOMPARE(a->shown(), QStringList{QStringLiteral("1 Table 1 3")});
    QCOMPARE(b->shown(), QStringList{QStringLiteral("1 Table 1 3 heard elsewhere")});

    // The kitchen's receiver hears the cancel: closed at both, one row.
    b->board->handleCallEvent(press(1, kCancel, 36003));
    QVERIFY(b->shown().isEmpty());
    QTRY_VERIFY(a->shown().isEmpty());
    QCOMPARE(records(), 1);
    QCOMPARE(openRows(), 0);
    // The front desk's board closed it without a record of its own.
    a->board->tick();
    QCOMPARE(a->board->unsavedRecords(), std::size_t(0));
    QCOMPARE(records(), 1);
}

void TestSiteCalls::pressHeardByTwoReceiversIsOneCall()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());

    a->board->handleCallEvent(press(2, 11, 36000));
    b->board->handleCallEvent(press(2, 11, 36001));
    // Another button at the same time is a call of its own.
    b->board->handleCallEvent(press(1, 11, 36001));
    QTRY_COMPARE(a->shown().size(), 2);
    QTRY_COMPARE(b->shown().size(), 2);
    QCOMPARE(openRows(), 2);
    QCoreApplication::processEvents(); // a late notice changes nothing
    QCOMPARE(a->shown().size(), 2);
    QCOMPARE(b->shown().size(), 2);

    // Both receivers hear the cancel.
    a->board->handleCallEvent(press(2, kCancel, 36010));
    b->board->handleCallEvent(press(2, kCancel, 36010));
    QTRY_COMPARE(a->shown().size(), 1);
    QTRY_COMPARE(b->shown().size(), 1);
    QCOMPARE(records(), 1);
    QCOMPARE(scalar(m_site->db(), QStringLiteral("SELECT Addr FROM TB_CallRecord")), 2);
}

void TestSiteCalls::callTakenAtOneStationNamesItsStaffAtEvery()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());
    a->board->handleCallEvent(press(1, 11, 36000));
    QTRY_COMPARE(b->shown().size(), 1);

    // Taken on a phone served by the kitchen, then by one served by the
    // front desk.
    QVERIFY(b->board->take(b->firstCall(), QStringLiteral("Ana")));
    QTRY_COMPARE(a->staff(), QStringLiteral("Ana"));
    QVERIFY(a->board->take(a->firstCall(), QStringLiteral("Ben")));
    QTRY_COMPARE(b->staff(), QStringLiteral("Ben"));

    // Taken at the kitchen while the server is away: the kitchen keeps its
    // taker (the site's older name does not undo it) and the site learns it
    // when the server is back.
    b->db->fail(QString()).withCode(DbError::IoError, QStringLiteral("the server cannot be reached"));
    QVERIFY(b->board->take(b->firstCall(), QStringLiteral("Cleo")));
    m_clockB.advance(1000);
    b->board->tick();
    QVERIFY(!b->board->siteProblem().isEmpty());
    QCOMPARE(b->staff(), QStringLiteral("Cleo"));
    QCOMPARE(a->staff(), QStringLiteral("Ben"));
    b->db->heal();
    m_clockB.advance(1000);
    b->board->tick();
    QVERIFY(b->board->siteProblem().isEmpty());
    QCOMPARE(b->staff(), QStringLiteral("Cleo"));
    QTRY_COMPARE(a->staff(), QStringLiteral("Cleo"));

    // Whoever closes it records the taker.
    a->board->handleCallEvent(press(1, kCancel, 36010));
    QTRY_VERIFY(b->shown().isEmpty());
    QCOMPARE(records(), 1);
    Statement record = m_site->db().prepare(QStringLiteral("SELECT SERPersonnel FROM TB_CallRecord"));
    QVERIFY(record.next());
    QCOMPARE(record.text(0), QStringLiteral("Cleo"));
}

void TestSiteCalls::finalThresholdWritesOneRow()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());
    a->board->handleCallEvent(press(1, 11, 36000));
    QTRY_COMPARE(b->shown().size(), 1);
    for (TestClock* clock : {&m_clockA, &m_clockB})
        clock->advance(4500);
    b->board->tick();
    a->board->tick();
    QVERIFY(a->shown().isEmpty() && b->shown().isEmpty());
    QCOMPARE(records(), 1);
    QCOMPARE(scalar(m_site->db(), QStringLiteral("SELECT State FROM TB_CallRecord")), 5);
}

void TestSiteCalls::serverAwayThenBackLosesNothing()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());
    a->board->handleCallEvent(press(1, 11, 36000));
    QTRY_COMPARE(b->shown().size(), 1);

    // The server is away for the front desk, which goes on alone: its
    // receiver's calls are shown, the cancel closes the first, whose row
    // waits.
    a->db->fail(QString()).withCode(DbError::IoError, QStringLiteral("the server cannot be reached"));
    a->board->handleCallEvent(press(2, 11, 36002));
    a->board->handleCallEvent(press(1, kCancel, 36003));
    m_clockA.advance(1000);
    a->board->tick();
    QCOMPARE(a->shown(), QStringList{QStringLiteral("2 Table 2 1")});
    QVERIFY2(a->board->siteProblem().contains(QLatin1String("cannot be reached")),
             qPrintable(a->board->siteProblem()));
    QCOMPARE(a->board->unsavedRecords(), std::size_t(1));
    QCOMPARE(b->shown().size(), 1);

    // Back: what waited is written on the next tick, and the kitchen
    // catches up.
    a->db->heal();
    m_clockA.advance(1000);
    a->board->tick();
    QVERIFY(a->board->siteProblem().isEmpty());
    QCOMPARE(a->board->unsavedRecords(), std::size_t(0));
    QTRY_COMPARE(b->shown(), QStringList{QStringLiteral("2 Table 2 1 heard elsewhere")});
    QCOMPARE(records(), 1);
    QCOMPARE(openRows(), 1);

    // The server drops the front desk's connection, as a restart does: it
    // connects again by itself.
    const qint64 pid = scalar(*a->db, QStringLiteral("SELECT pg_backend_pid()"));
    execSql(m_site->db(), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    a->board->handleCallEvent(press(1, 11, 36020));
    QTRY_VERIFY_WITH_TIMEOUT((m_clockA.advance(200), a->board->tick(), b->shown().size() == 2), 5000);
    QCOMPARE(openRows(), 2);
    QCOMPARE(records(), 1);
    // The records' statement kept from before is made again on the new
    // connection.
    a->board->handleCallEvent(press(1, kCancel, 36030));
    QCOMPARE(a->board->unsavedRecords(), std::size_t(0));
    QCOMPARE(records(), 2);
    QTRY_COMPARE(b->shown().size(), 1);
}

void TestSiteCalls::stationThatStopsLeavesItsCallsToTheOthers()
{
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    auto a = station(QStringLiteral("front desk"), m_clockA);
    const QString folderA = m_folders.last()->path();
    QTRY_VERIFY(a->listening() && b->listening());
    a->board->handleCallEvent(press(1, 11, 36000));
    a->board->handleCallEvent(press(2, 11, 36000));
    QTRY_COMPARE(b->shown().size(), 2);

    // The front desk stops with both calls open; its journal keeps them.
    a.reset();
    QCOMPARE(b->shown().size(), 2);
    b->board->handleCallEvent(press(1, kCancel, 36005));
    QCOMPARE(records(), 1);

    // Back, it shows the call still open and not the one closed meanwhile.
    a = std::make_unique<Station>(*m_site, folderA, m_config, m_lists, m_duty, m_clockA,
                                  QStringLiteral("front desk"));
    QCOMPARE(a->shown(), QStringList{QStringLiteral("2 Table 2 1")});
    QCOMPARE(records(), 1);
    QCOMPARE(openRows(), 1);
    QCOMPARE(b->shown(), QStringList{QStringLiteral("2 Table 2 1 heard elsewhere")});
    // And so after the next start.
    a.reset();
    a = std::make_unique<Station>(*m_site, folderA, m_config, m_lists, m_duty, m_clockA,
                                  QStringLiteral("front desk"));
    QCOMPARE(a->shown(), QStringList{QStringLiteral("2 Table 2 1")});
    QCOMPARE(openRows(), 1);
}

void TestSiteCalls::eachStationNotesHowFarItsCallsAreRecorded()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    const QString folderA = m_folders.last()->path();
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());
    // The front desk's call never reaches the site's table; its record is
    // written all the same (the row the record then leaves, closed, goes in).
    a->db->fail(QStringLiteral("INSERT INTO TB_ActiveCall"))
        .fromThe(1, 1)
        .withCode(DbError::IoError, QStringLiteral("away"));
    a->board->handleCallEvent(press(1, 11, 36000));
    a->board->handleCallEvent(press(1, kCancel, 36001));
    QCOMPARE(records(), 1);
    // Then the kitchen records one of its own.
    b->board->handleCallEvent(press(2, 11, 36000));
    b->board->handleCallEvent(press(2, kCancel, 36001));
    QCOMPARE(records(), 2);
    QCOMPARE(scalar(m_site->db(),
                    QStringLiteral("SELECT count(*) FROM TB_Config WHERE PName LIKE 'Calls.journal %'")),
             2);

    // The front desk's next start finds its own note: nothing is written twice.
    a.reset();
    a = std::make_unique<Station>(*m_site, folderA, m_config, m_lists, m_duty, m_clockA,
                                  QStringLiteral("front desk"));
    QVERIFY(a->shown().isEmpty());
    QCOMPARE(records(), 2);
}

void TestSiteCalls::twoPressesHeardAtOneStationAreTwoCalls()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());
    // A guest presses twice; both receivers hear both presses.
    a->board->handleCallEvent(press(1, 11, 36000));
    b->board->handleCallEvent(press(1, 11, 36000));
    a->board->handleCallEvent(press(1, 11, 36000));
    b->board->handleCallEvent(press(1, 11, 36000));
    QCOMPARE(openRows(), 2);
    QCoreApplication::processEvents();
    QTRY_COMPARE(a->shown().size(), 2);
    QTRY_COMPARE(b->shown().size(), 2);
    QCOMPARE(b->shown().filter(QStringLiteral("elsewhere")), QStringList());
    a->board->handleCallEvent(press(1, kCancel, 36005));
    b->board->handleCallEvent(press(1, kCancel, 36005));
    QTRY_VERIFY(a->shown().isEmpty() && b->shown().isEmpty());
    QCOMPARE(records(), 2);
}

void TestSiteCalls::callsClosedAtTwoStationsWhileTheServerWasAwayAreRecordedOnce()
{
    auto a = station(QStringLiteral("front desk"), m_clockA);
    auto b = station(QStringLiteral("kitchen"), m_clockB);
    QTRY_VERIFY(a->listening() && b->listening());
    for (Station* s : {a.get(), b.get()})
        s->db->fail(QString()).withCode(DbError::IoError, QStringLiteral("the server cannot be reached"));
    // Both receivers hear a press and its cancel, and a press only the
    // front desk hears.
    for (Station* s : {a.get(), b.get()}) {
        s->board->handleCallEvent(press(1, 11, 36000));
        s->board->handleCallEvent(press(1, kCancel, 36004));
    }
    a->board->handleCallEvent(press(2, 11, 36000));
    a->board->handleCallEvent(press(2, kCancel, 36004));
    QCOMPARE(a->board->unsavedRecords(), std::size_t(2));
    QCOMPARE(b->board->unsavedRecords(), std::size_t(1));

    for (Station* s : {a.get(), b.get()})
        s->db->heal();
    a->board->tick();
    b->board->tick();
    QCOMPARE(a->board->unsavedRecords() + b->board->unsavedRecords(), std::size_t(0));
    QCOMPARE(records(), 2);
    QCOMPARE(openRows(), 0);
}

QTEST_GUILESS_MAIN(TestSiteCalls)
#include "tst_sitecalls.moc"
