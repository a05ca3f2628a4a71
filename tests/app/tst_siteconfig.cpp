/*
 * Checks that changes another station makes in the shared database reach a running window only
 * when SiteConfig is told a table changed. Each test starts an installation seeded with one plan,
 * two call buttons and one service type, builds a window over it and a SiteConfig tied to the
 * window, then writes through a second connection to the same database. tableChanged reads the
 * named table again, reloadAll reads everything again, and while the window reports configuration
 * editing the change is held until editing ends. On a server database the same change arrives
 * through a PgListener notification instead of a direct call.
 */
#include "ConfigStore.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "LayerPanel.h"
#include "LayoutViewDlg.h"
#include "MyTreeCtrl.h"
#include "PgListener.h"
#include "SiteConfig.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "VarnickDlg.h"
#include "WindowFixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The same key opens the installation and the second connection, so both reach one database.
const QString Key = QStringLiteral("80264708826");

// The names of the buttons the floor plan shows (at its next blink).
QStringList planButtons(CVarnickDlg& window)
{
    window.layoutView()->BlinkToggle();
    QStringList names;
    for (const PLAN_ENTITY& entity : window.layoutView()->panel()->entities()) {
        // Plan entities without a caller are skipped, so only call buttons are listed.
        if (entity.caller)
            names.append(entity.caller->SName);
    }
    // Sorted so the order of entities on the plan does not matter.
    names.sort();
    return names;
}

} // namespace

class TestSiteConfig : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anotherStationsChangeReachesTheRunningProgram_data();
    void anotherStationsChangeReachesTheRunningProgram();
    void changesWaitWhileTheConfigurationIsEdited();
    void theServerTellsTheChange();

private:
    // The clock is fixed, so every run of the window sees the same time of day.
    TestClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7))};
};

void TestSiteConfig::init()
{
    // One plan with ID 1 under root parent 0, buttons 1 and 2 on it and service type key 1; for
    // example the root's child count goes from 1 to 2 once the "Garden" row is added.
    const auto seed = [](Database& db) {
        execSql(db,
                QStringLiteral("INSERT INTO TB_Layer (ID, ParentID, LayerName) VALUES (1, 0, 'Terrace')"));
        execSql(db,
                QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID, ResID, x, y, w, h) VALUES "
                               "(1, 'Table 1', 1, 0, 10, 10, 32, 32), (2, 'Table 2', 1, 0, 60, 10, 32, 32)"));
        execSql(db, QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (1, 'Bill')"));
    };
    QString error;
    QVERIFY2(startInstallation(seed, &error, Key), qPrintable(error));
}

void TestSiteConfig::cleanup()
{
    stopInstallation();
}

void TestSiteConfig::anotherStationsChangeReachesTheRunningProgram_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");   // what the other station runs; empty: the shared record
    QTest::addColumn<QString>("expected"); // what the running program then shows

    QTest::newRow("a renamed call button shows on the plan")
        << "TB_Caller"
        << "UPDATE TB_Caller SET SName = 'Window seat' WHERE Addr = 2"
        << "plan: Table 1, Window seat";
    QTest::newRow("a new plan below the root appears in the tree")
        << "TB_Layer"
        << "INSERT INTO TB_Layer (ID, ParentID, LayerName) VALUES (2, 0, 'Garden')"
        << "plans: 2";
    QTest::newRow("a new service type names its key")
        << "TB_ServiceType"
        << "INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (5, 'Water')"
        << "key 5: Water";
    QTest::newRow("a new icon is listed")
        << "TB_Resource"
        << "INSERT INTO TB_Resource (ResName, Width, Height) VALUES ('Lamp', 32, 32)"
        << "icons: 1";
    // STime 0 to ETime 86399 spans the day in seconds, so noon, 12 * 3600 = 43200, falls inside.
    QTest::newRow("a new timetable entry is read") << "TB_Onduty"
                                                   << "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, "
                                                      "STime, ETime) VALUES ('Ann', 1, 65535, 0, 86399)"
                                                   << "on duty at noon: Ann";
    // With an empty change the test writes the shared "common" record itself rather than running
    // SQL.
    QTest::newRow("the shared settings take the new name") << "TB_Config"
                                                           << ""
                                                           << "name: Garden Bistro";
}

void TestSiteConfig::anotherStationsChangeReachesTheRunningProgram()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    SiteConfig site(*m_data, window, window.settingsEffects());
    // Shows plan 1 so its two buttons are on the plan before the change.
    window.layoutView()->NavigateToLayer(1);
    QCOMPARE(planButtons(window), (QStringList{"Table 1", "Table 2"}));

    // Reads back only what the row's table affects, so before and after are compared in the same
    // terms.
    const auto shown = [&]() -> QString {
        if (table == QLatin1String("TB_Caller"))
            return QStringLiteral("plan: ") + planButtons(window).join(QStringLiteral(", "));
        if (table == QLatin1String("TB_Layer"))
            return QStringLiteral("plans: %1")
                .arg(window.layoutView()->tree()->topLevelItem(0)->childCount());
        if (table == QLatin1String("TB_ServiceType"))
            return QStringLiteral("key 5: ") + m_data->lists.serviceTypeText(5);
        if (table == QLatin1String("TB_Resource"))
            return QStringLiteral("icons: %1").arg(m_data->lists.resources().size());
        if (table == QLatin1String("TB_Onduty")) {
            const std::optional<QString> onDuty =
                m_data->duty.lookup(*m_data->lists.findCaller(1), 12 * 3600);
            return QStringLiteral("on duty at noon: ") + onDuty.value_or(QStringLiteral("nobody"));
        }
        return QStringLiteral("name: ") + m_data->config.CustomerName;
    };
    const QString before = shown();
    // Ensures the row tests a real change and would fail if nothing were reloaded.
    QVERIFY(before != expected);

    // A second connection to the same files stands for the other station.
    auto other = openTestDatabase(m_dir->path(), Key);
    if (change.isEmpty()) {
        // A copy of the current settings with only the name changed, serialised with toBytes and
        // stored under "common".
        COMMON_CONFIG config = m_data->config;
        config.CustomerName = QStringLiteral("Garden Bistro");
        ConfigStore(*other).writeValue(QStringLiteral("common"), config.toBytes());
    } else {
        execSql(*other, change);
    }
    QCOMPARE(shown(), before); // nothing read until told
    // Only this call makes the running program read the table again.
    site.tableChanged(table);
    QCOMPARE(shown(), expected);
    // Told again (its own notification, or the listener connecting again),
    // it stays as it is.
    site.reloadAll();
    QCOMPARE(shown(), expected);
}

void TestSiteConfig::changesWaitWhileTheConfigurationIsEdited()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    SiteConfig site(*m_data, window, window.settingsEffects());
    window.layoutView()->NavigateToLayer(1);
    // Kept to show that the same record object stays in the lists while editing.
    const CALLER_ITEM* held = m_data->lists.findCaller(2);

    // The window emits this while a settings window or layout editor is open.
    emit window.editingConfig(true);
    auto other = openTestDatabase(m_dir->path(), Key);
    execSql(*other, QStringLiteral("UPDATE TB_Caller SET SName = 'Window seat' WHERE Addr = 2"));
    site.tableChanged(QStringLiteral("TB_Caller"));
    // The lists under an open settings window or layout editor stay put.
    QCOMPARE(m_data->lists.findCaller(2), held);
    QCOMPARE(held->SName, QStringLiteral("Table 2"));
    // waiting() reports that a change is held back.
    QVERIFY(site.waiting());

    // Ending the editing applies the held change at once, with no further tableChanged.
    emit window.editingConfig(false);
    QVERIFY(!site.waiting());
    QCOMPARE(m_data->lists.findCaller(2)->SName, QStringLiteral("Window seat"));
    QCOMPARE(planButtons(window), (QStringList{"Table 1", "Window seat"}));
}

void TestSiteConfig::theServerTellsTheChange()
{
    // Notifications come only from a server database.
    if (!testsOnServer())
        QSKIP("only a site database tells its stations of changes");
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    SiteConfig site(*m_data, window, window.settingsEffects());
    PgListener listener(m_data->db->address(), {QStringLiteral("varnick_config")});
    // The site follows the listener before it starts, and the test waits until it listens so the
    // updates below come after.
    site.follow(listener);
    listener.start();
    QTRY_VERIFY(listener.isListening());

    auto other = openTestDatabase(m_dir->path(), Key);
    execSql(*other, QStringLiteral("UPDATE TB_Caller SET SName = 'Window seat' WHERE Addr = 2"));
    // No tableChanged here: the change must arrive through the server's notification within 1 s.
    QTRY_COMPARE_WITH_TIMEOUT(m_data->lists.findCaller(2)->SName, QStringLiteral("Window seat"), 1000);
    COMMON_CONFIG config = m_data->config;
    config.CustomerName = QStringLiteral("Garden Bistro");
    ConfigStore(*other).writeValue(QStringLiteral("common"), config.toBytes());
    QTRY_COMPARE_WITH_TIMEOUT(m_data->config.CustomerName, QStringLiteral("Garden Bistro"), 1000);
}

QTEST_MAIN(TestSiteConfig)
#include "tst_siteconfig.moc"
