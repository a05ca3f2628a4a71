/*
 * Checks that a station saving settings into the shared database is refused when another station
 * has changed the same table since it was read, and that machine settings live in the station's
 * own file. Each test gets a fresh temporary directory and a seeded database from init. startData
 * builds a DataContext on that directory and a DeviceLink over its settings. A second connection
 * from openTestDatabase plays the other station. The page cases drive one data-driven test through
 * cancel, reload and later saves, and the other tests cover Transaction with VersionCheck across
 * threads, PageVersions over two tables, and the round trip of StationSettings through the ini
 * file.
 */
#include "BaseSetDlg.h"
#include "CallerSetDlg.h"
#include "CommonConfig.h"
#include "ConfigStore.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "ListSetPage.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "PageVersions.h"
#include "Screenshots.h"
#include "ServiceTypeStore.h"
#include "SettingDlg.h"
#include "SettingsEffects.h"
#include "StationSettings.h"
#include "TableVersions.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <thread>

namespace {

const QString Key = QStringLiteral("80264708826");

// Every effect of applying settings does nothing here, and setAutorun returns true, so the
// dialog's apply runs only against the database.
class QuietEffects : public SettingsEffects
{
public:
    void changeComPort(int) override {}
    void reorderCalls() override {}
    void setAlwaysOnTop(bool) override {}
    void setTrayIconShown(bool) override {}
    bool setAutorun(bool) override { return true; }
    void settingsApplied() override {}
};

// Decodes the "common" value through COMMON_CONFIG::fromBytes when one is stored. Only when no
// value exists does it return a record filled by SetCommonConfigDefaults.
COMMON_CONFIG storedConfig(Database& db)
{
    const std::optional<QByteArray> bytes = ConfigStore(db).readValue(QStringLiteral("common"));
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    return bytes ? COMMON_CONFIG::fromBytes(*bytes) : config;
}

// One settings page as another station changes its table under it: what
// the other station writes, what the page and the table show, and an edit
// of the page that a write over the other's change would betray.
struct PageCase
{
    const char* name;
    int kind;
    // The table name that the refusal message must name, compared against
    // PageVersions::refusalText and tableText.
    const char* table;
    // otherChange and stored run on the other station's connection, edit and shown on the page.
    // The test needs shown after edit to differ from stored after otherChange.
    std::function<void(Database&)> otherChange;
    std::function<void(CMySetPage&)> edit;
    std::function<QString(CMySetPage&)> shown;
    std::function<QString(Database&)> stored;
};

// Captures the char pointer itself; each caller below passes a string literal, which lasts for the
// whole program.
std::function<void(Database&)> otherRuns(const char* sql)
{
    return [sql](Database& db) { execSql(db, QString::fromLatin1(sql)); };
}

// Returns the count as text so it compares directly with listRows.
std::function<QString(Database&)> rowCount(const char* table)
{
    return [table](Database& db) {
        return QString::number(
            scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))));
    };
}

// Only for pages that are CListSetPage; qobject_cast gives null for any other page. After the
// other station inserts one row, the table has one more row than the list the page loaded.
QString listRows(CMySetPage& page)
{
    return QString::number(qobject_cast<CListSetPage*>(&page)->list()->rowCount());
}

// For list pages the edit is only a modified mark, which makes apply try to write. shown stays the
// loaded row count, one less than the table.
void touch(CMySetPage& page)
{
    page.setModified(true);
}

const std::vector<PageCase>& pageCases()
{
    // Built once on first call, so the _data function and the test index the same vector in the
    // same order.
    static const std::vector<PageCase> cases = {
        {"call buttons", CSettingDlg::CallButtonsPage, "TB_Caller",
         otherRuns("INSERT INTO TB_Caller (Addr, SName, WarningTone, AlarmOut, Colour) VALUES (40, 'Other', "
                   "1, 0, 0)"),
         [](CMySetPage& page) {
             // Adds address 9 on the page. With 1 and 2 seeded by init, stored gives "1 2 40"
             // after the other insert, while the page holds 1, 2 and 9.
             CallerDefinition ours;
             ours.Addr = 9;
             ours.SName = QStringLiteral("Ours");
             ours.WarningTone = 1;
             qobject_cast<CCallerSetDlg*>(&page)->addButton(ours);
         },
         [](CMySetPage& page) {
             QStringList addresses;
             for (const CallerDefinition* row : qobject_cast<CCallerSetDlg*>(&page)->rows().records())
                 addresses.append(QString::number(row->Addr));
             return addresses.join(QLatin1Char(' '));
         },
         [](Database& db) {
             QStringList addresses;
             Statement query = db.prepare(QStringLiteral("SELECT Addr FROM TB_Caller ORDER BY Addr"));
             while (query.next())
                 addresses.append(QString::number(query.int64(0)));
             return addresses.join(QLatin1Char(' '));
         }},
        {"service types", CSettingDlg::ServiceTypesPage, "TB_ServiceType",
         otherRuns("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (5, 'Other')"), touch, listRows,
         rowCount("TB_ServiceType")},
        {"banner texts", CSettingDlg::LedBannerPage, "TB_LedMessage",
         otherRuns("INSERT INTO TB_LedMessage (ID, Content) VALUES (7, 'Other')"), touch, listRows,
         rowCount("TB_LedMessage")},
        {"users", CSettingDlg::UsersPage, "TB_Users",
         otherRuns("INSERT INTO TB_Users (UName, Type) VALUES ('Other', 2)"), touch, listRows,
         rowCount("TB_Users")},
        {"duty timetable", CSettingDlg::TimetablePage, "TB_Onduty",
         otherRuns("INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) "
                   "VALUES ('admin', 0, 1, 0, 3600)"),
         touch, listRows, rowCount("TB_Onduty")},
        {"icons", CSettingDlg::IconsPage, "TB_Resource",
         otherRuns("INSERT INTO TB_Resource (ResName, Width, Height) VALUES ('Other', 32, 32)"), touch,
         listRows, rowCount("TB_Resource")},
        {"information page", CSettingDlg::InformationPage, "TB_Config",
         [](Database& db) {
             // Rewrites the whole common record with only the customer name changed, so the page's
             // name edit is what conflicts.
             COMMON_CONFIG config = storedConfig(db);
             config.CustomerName = QStringLiteral("Theirs");
             ConfigStore(db).writeValue(QStringLiteral("common"), config.toBytes());
         },
         [](CMySetPage& page) {
             qobject_cast<CBaseSetDlg*>(&page)->customerNameEdit()->setText(QStringLiteral("Ours"));
         },
         [](CMySetPage& page) { return qobject_cast<CBaseSetDlg*>(&page)->customerNameEdit()->text(); },
         [](Database& db) { return storedConfig(db).CustomerName; }},
    };
    return cases;
}

} // namespace

class TestSharedConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void applyOverAnotherStationsChangeIsRefused_data();
    void applyOverAnotherStationsChangeIsRefused();
    void twoStationsSavingAtOnceOneIsRefused();
    void versionsOfTwoTablesRefuseAndReload();
    void stationSettingsStayWithTheMachine();
    void stationFileKeepsItsOtherLines();

private:
    void startData();

    // Destroyed last in cleanup, after the objects that opened files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<DeviceLink> m_link;
    QuietEffects m_effects;
};

// The seeding connection lives only inside the block, so it is closed before startData opens the
// directory.
void TestSharedConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        auto db = createTestDatabase(m_dir->path(), Key);
        execSql(*db, QStringLiteral("INSERT INTO TB_Users (UName, Type) VALUES ('admin', 0)"));
        execSql(*db, QStringLiteral("INSERT INTO TB_Caller (Addr, SName, WarningTone, AlarmOut, Colour) "
                                    "VALUES (1, 'Table 1', 1, 0, 0), (2, 'Table 2', 2, 0, 1)"));
        execSql(*db, QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (1, 'Bill')"));
        execSql(*db, QStringLiteral("INSERT INTO TB_LedMessage (ID, Content) VALUES (1, 'Welcome')"));
        execSql(*db, QStringLiteral("INSERT INTO TB_Layer (ID, LayerName) VALUES (1, 'Hall')"));
    }
    startData();
}

// Also called mid-test to act as a restart. The link goes first because it was built from the old
// DataContext's settings, which the assignment below destroys.
void TestSharedConfig::startData()
{
    m_link.reset();
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    m_link = std::make_unique<DeviceLink>(m_data->settings, QStringLiteral("CP1252"));
}

// Tears down in reverse order of dependency: link, then data, then directory.
void TestSharedConfig::cleanup()
{
    m_link.reset();
    m_data.reset();
    m_dir.reset();
}

void TestSharedConfig::applyOverAnotherStationsChangeIsRefused_data()
{
    QTest::addColumn<int>("index");
    // Each row carries only an index into pageCases(), named by the case.
    for (std::size_t i = 0; i < pageCases().size(); ++i)
        QTest::newRow(pageCases()[i].name) << static_cast<int>(i);
}

void TestSharedConfig::applyOverAnotherStationsChangeIsRefused()
{
    QFETCH(int, index);
    const PageCase& c = pageCases()[static_cast<std::size_t>(index)];
    // The page is loaded before the other station writes, so it holds the old table version.
    CSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.start();
    dialog.selectPage(c.kind);
    CMySetPage* page = dialog.page(c.kind);
    QVERIFY(page);

    auto other = openTestDatabase(m_dir->path(), Key);
    QVERIFY(other);
    c.otherChange(*other);
    const QString theirs = c.stored(*other);
    c.edit(*page);
    const QString ours = c.shown(*page);
    // If the two were equal, the comparisons after apply could not tell whose data survived.
    QVERIFY(ours != theirs);

    // Cancel: nothing of the page written, the page kept as edited.
    const bool screenshots = !qEnvironmentVariableIsEmpty("VARNICK_SCREENSHOTS") && index == 0;
    // The screenshot path runs only for the first case. It shows the dialog and, after 500 ms,
    // captures the modal message and clicks its button. Otherwise the answer is preset.
    if (screenshots) {
        dialog.show();
        QTimer::singleShot(500, this, [] {
            auto* message = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget());
            QVERIFY(message);
            saveScreenshot(QStringLiteral("config-refusal"), message);
            message->button(1005)->click();
        });
    } else {
        CMsgDlg::setNextAnswer(CMsgDlg::IDCANCEL);
    }
    // A refused apply returns false, and the message must name exactly this one table.
    QVERIFY(!dialog.apply());
    QCOMPARE(CMsgDlg::lastText(), PageVersions::refusalText({QString::fromLatin1(c.table)}));
    QVERIFY(CMsgDlg::lastText().contains(PageVersions::tableText(QString::fromLatin1(c.table))));
    // Cancel leaves the other station's data as written and the page as edited and still modified.
    QCOMPARE(c.stored(*other), theirs);
    QCOMPARE(c.shown(*page), ours);
    QVERIFY(page->isModified());

    // Reload: the page shows what the other station stored.
    CMsgDlg::setNextAnswer(CMsgDlg::IDRETRY);
    // Reload still makes apply return false, but the page now shows the other station's data and
    // is no longer modified.
    QVERIFY(!dialog.apply());
    QCOMPARE(c.stored(*other), theirs);
    QCOMPARE(c.shown(*page), theirs);
    QVERIFY(!page->isModified());

    // From there the page writes again, and its own save does not refuse
    // its next one.
    for (int round = 0; round < 2; ++round) {
        // Two rounds: the second passes only if the first save updated the versions the page
        // checks against.
        c.edit(*page);
        page->setModified(true);
        QVERIFY(dialog.apply());
    }
}

// Both connections read the table version before either writes, so both checks start from the same
// state.
void TestSharedConfig::twoStationsSavingAtOnceOneIsRefused()
{
    auto first = openTestDatabase(m_dir->path(), Key);
    auto second = openTestDatabase(m_dir->path(), Key);
    QVERIFY(first && second);
    const QStringList table{QStringLiteral("TB_ServiceType")};
    VersionCheck firstCheck(TableVersions::read(*first, table));
    VersionCheck secondCheck(TableVersions::read(*second, table));

    // The first station is in the middle of its save when the second
    // starts its own; the second waits for it, then finds the table changed.
    std::unique_ptr<Transaction> held = std::make_unique<Transaction>(*first, &firstCheck);
    execSql(*first, QStringLiteral("DELETE FROM TB_ServiceType"));
    execSql(*first, QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (3, 'First')"));
    // Lets the second connection wait up to 10000 ms for the first one's open transaction instead
    // of giving up.
    second->setBusyTimeout(10000);
    // Starts true, so the check below passes only if the thread's save reports failure.
    bool secondSaved = true;
    QString secondError;
    // Captures by reference; join comes before any of these values are read.
    std::thread station([&] {
        SERVICE_TYPE_ITEM type;
        type.KeyCode = 4;
        type.Type = QStringLiteral("Second");
        secondSaved = ServiceTypeStore(*second, &secondCheck).replaceAll({type}, &secondError);
    });
    // Gives the thread time to begin its save while the first transaction is still open.
    QTest::qWait(300);
    held->commit();
    held.reset();
    station.join();

    QVERIFY(!secondSaved);
    // The refused check names the table, and the table holds only the first station's row: one row
    // of type 'First'.
    QCOMPARE(secondCheck.changed(), table);
    QCOMPARE(scalar(*first, QStringLiteral("SELECT COUNT(*) FROM TB_ServiceType WHERE Type = 'First'")), 1);
    QCOMPARE(scalar(*first, QStringLiteral("SELECT COUNT(*) FROM TB_ServiceType")), 1);
    QVERIFY(!firstCheck.refused());
    // The first station's next save is checked against its own last one.
    SERVICE_TYPE_ITEM again;
    again.KeyCode = 6;
    again.Type = QStringLiteral("Again");
    // Passes because the first check now carries the version of its own commit.
    QVERIFY(ServiceTypeStore(*first, &firstCheck).replaceAll({again}));
}

// PageVersions over two tables, refused for the one the other station changed, then reloaded and
// committed.
void TestSharedConfig::versionsOfTwoTablesRefuseAndReload()
{
    // As the layout editor reads them: layers from the database, call
    // buttons as the program holds them.
    auto other = openTestDatabase(m_dir->path(), Key);
    QVERIFY(other);
    // Only TB_Caller changes below, so the exception must list it alone.
    const QStringList tables{QStringLiteral("TB_Layer"), QStringLiteral("TB_Caller")};
    PageVersions versions(*m_data, tables);
    versions.read();
    execSql(*other, QStringLiteral("UPDATE TB_Caller SET x = 77 WHERE Addr = 2"));
    try {
        Transaction transaction(*m_data->db, versions.check());
        QFAIL("the transaction should have been refused");
    } catch (const StaleTables& e) {
        QCOMPARE(e.tables(), QStringList{QStringLiteral("TB_Caller")});
    }
    CMsgDlg::setNextAnswer(CMsgDlg::IDRETRY);
    // Preset to non-empty to show that the Reload answer clears it.
    QString error = QStringLiteral("kept?");
    QCOMPARE(versions.refusal(nullptr, &error), PageVersions::Refusal::Reload);
    QVERIFY(error.isEmpty());
    QCOMPARE(CMsgDlg::lastText(), PageVersions::refusalText({QStringLiteral("TB_Caller")}));
    // Refreshes m_data->lists, so the caller at address 2 now has x = 77 as the other station
    // wrote.
    versions.reloadData();
    QCOMPARE(m_data->lists.findCaller(2)->x, 77);
    // Reads the versions again, so the next transaction is not refused.
    versions.read();
    Transaction transaction(*m_data->db, versions.check());
    transaction.commit();
}

// The shared record holds ComPort 3, DeviceAddress 7, TrayIcon 1 and an old audio file. The
// station file adds ComPort 5 and DeviceAddress 99. Expectations depend on testsOnServer().
void TestSharedConfig::stationSettingsStayWithTheMachine()
{
    // An earlier station left its machine settings in the shared record.
    {
        auto db = openTestDatabase(m_dir->path(), Key);
        COMMON_CONFIG config = storedConfig(*db);
        config.ComPort = 3;
        config.DeviceAddress = 7;
        config.TrayIcon = 1;
        config.Warning1.AudioFile = QStringLiteral("/old/bell.wav");
        ConfigStore(*db).writeValue(QStringLiteral("common"), config.toBytes());
    }
    // Appends a Station section to the file the first start wrote; startData then reads it.
    QFile ini(QDir(m_dir->path()).filePath(QStringLiteral("Varnick.ini")));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("[Station]\nName=Bar counter\nComPort=5\nDeviceAddress=99\n");
    ini.close();
    startData();
    const bool server = testsOnServer();
    QCOMPARE(m_data->settings.stationName, QStringLiteral("Bar counter"));
    // A missing or unusable key falls back to the shared record.
    QCOMPARE(m_data->config.ComPort, server ? 5 : 3);
    QCOMPARE(m_data->config.DeviceAddress, quint8(7));
    QCOMPARE(m_data->config.TrayIcon, 1);

    CSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.start();
    // The page shown right after start is the information page; the cast fails otherwise.
    auto* info = qobject_cast<CBaseSetDlg*>(dialog.currentPage());
    QVERIFY(info);
    info->customerNameEdit()->setText(QStringLiteral("Shared name"));
    info->deviceAddressEdit()->setText(QStringLiteral("12"));
    // The name contains a semicolon; later comparisons check that it comes back whole.
    info->audioFileEdit(0)->setText(QStringLiteral("/sounds/a;b.wav"));
    info->trayIconCheck()->setChecked(false);
    QVERIFY(dialog.apply());

    auto other = openTestDatabase(m_dir->path(), Key);
    const COMMON_CONFIG stored = storedConfig(*other);
    QCOMPARE(stored.CustomerName, QStringLiteral("Shared name"));
    // Beside a site database the record keeps the machine settings it held;
    // on the file it holds everything.
    QCOMPARE(stored.DeviceAddress, quint8(server ? 7 : 12));
    QCOMPARE(stored.TrayIcon, server ? 1 : 0);
    QCOMPARE(stored.Warning1.AudioFile,
             server ? QStringLiteral("/old/bell.wav") : QStringLiteral("/sounds/a;b.wav"));
    QCOMPARE(stored.ComPort, 3);

    // The next start of this station reads them back as saved.
    startData();
    // After a restart the config shows the edited values in both modes; only ComPort still
    // differs.
    QCOMPARE(m_data->config.CustomerName, QStringLiteral("Shared name"));
    QCOMPARE(m_data->config.DeviceAddress, quint8(12));
    QCOMPARE(m_data->config.TrayIcon, 0);
    QCOMPARE(m_data->config.Warning1.AudioFile, QStringLiteral("/sounds/a;b.wav"));
    QCOMPARE(m_data->config.ComPort, server ? 5 : 3);
    // With the server, the new device address is written to the station file as "12"; without it,
    // the file keeps its "99".
    QCOMPARE(m_data->settings.station.value(QStringLiteral("deviceaddress")),
             server ? QStringLiteral("12") : QStringLiteral("99"));
}

// The file has comments, a blank line and sections before and after Station.
void TestSharedConfig::stationFileKeepsItsOtherLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnick.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Database]\nPassword=k\n; the site's server\nEngine=postgresql\n"
               "[Station]\nName=Hall\nComPort=2\n\n; ports\n[SerialPorts]\nCOM2=/dev/ttyX\n");
    file.close();
    InstallSettings settings;
    QString error;
    QVERIFY(InstallSettings::loadOrCreate(dir.path(), &settings, &error));
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    config.ComPort = 4;
    config.Warning2.AudioMode = 2;
    config.Warning2.AudioFile = QStringLiteral(" spaced;name.wav");
    QVERIFY2(StationSettings::save(config, settings, &error), qPrintable(error));

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // ComPort is replaced in place (2 becomes 4), and DeviceAddress follows it inside the Station
    // section.
    QVERIFY(text.startsWith(QStringLiteral("[Database]\nPassword=k\n; the site's server\nEngine=postgresql\n"
                                           "[Station]\nName=Hall\nComPort=4\nDeviceAddress=")));
    // The blank line, the comment and the SerialPorts section after Station survive unchanged.
    QVERIFY(text.endsWith(QStringLiteral("\n\n; ports\n[SerialPorts]\nCOM2=/dev/ttyX\n")));
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // After saving, only the owner may read and write the file (mode 0600).
    QCOMPARE(status.st_mode & 0777, 0600u);

    InstallSettings again;
    QVERIFY(InstallSettings::loadOrCreate(dir.path(), &again, &error));
    QVERIFY2(!again.problem.contains(QStringLiteral("no setting")), qPrintable(again.problem));
    QCOMPARE(again.serialDevicePath(2), QStringLiteral("/dev/ttyX"));
    COMMON_CONFIG read;
    SetCommonConfigDefaults(read);
    // Applies the station values onto defaults. The leading space and the semicolon of the audio
    // file name come back intact.
    StationSettings::overlay(read, again);
    QCOMPARE(read.ComPort, 4);
    QCOMPARE(read.Warning2.AudioMode, quint8(2));
    QCOMPARE(read.Warning2.AudioFile, QStringLiteral(" spaced;name.wav"));
    QCOMPARE(again.stationName, QStringLiteral("Hall"));
}

QTEST_MAIN(TestSharedConfig)
#include "tst_sharedconfig.moc"
