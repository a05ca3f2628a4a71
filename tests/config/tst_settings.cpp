/*
 * Checks the settings window and its information page against a temporary installation that `init`
 * builds fresh for each test and `cleanup` removes. `RecordingEffects` stands in for the settings'
 * side effects and logs each call, so a test can compare the exact sequence. `NotingSettingDlg`
 * swaps every page except the information page for a `NotingPage` that logs its saves in order.
 * Most data-driven rows edit one control, save, and compare a byte range of the stored record,
 * such as offset 688 or 1760, with the expected bytes. Other tests cover refusals, failures, page
 * creation, keys, closing and layout.
 */
#include "BaseSetDlg.h"
#include "Choosers.h"
#include "ConfigStore.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "InfoPageSave.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButtonList.h"
#include "MyColorButton.h"
#include "MyListCtrl.h"
#include "PortList.h"
#include "ResourceSetDlg.h"
#include "Schema.h"
#include "Screenshots.h"
#include "SettingDlg.h"
#include "SettingsEffects.h"
#include "StationSettings.h"
#include "TableVersions.h"
#include "TestSupport.h"
#include "WebSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Notes every call; the autostart entry answers `autorunWorks`.
class RecordingEffects : public SettingsEffects
{
public:
    void changeComPort(int comPort) override
    {
        calls.append(QStringLiteral("changeComPort %1").arg(comPort));
    }
    void reorderCalls() override { calls.append(QStringLiteral("reorderCalls")); }
    void setAlwaysOnTop(bool onTop) override { calls.append(QStringLiteral("setAlwaysOnTop %1").arg(onTop)); }
    void setTrayIconShown(bool shown) override
    {
        calls.append(QStringLiteral("setTrayIconShown %1").arg(shown));
    }
    // Logs the call first, then reports the outcome that the test chose. This lets
    // `autostartEntryThatCannotBeWritten` produce a failing autostart write without touching the
    // system.
    bool setAutorun(bool enabled) override
    {
        calls.append(QStringLiteral("setAutorun %1").arg(enabled));
        return autorunWorks;
    }
    void settingsApplied() override { calls.append(QStringLiteral("settingsApplied")); }
    void webViewChanged() override { calls.append(QStringLiteral("webViewChanged")); }

    // Calls appear in the order the page made them, and tests compare the whole list. For example,
    // the on-top row expects "setAlwaysOnTop 1" followed by "settingsApplied".
    QStringList calls;
    // Set to false only by `autostartEntryThatCannotBeWritten`. `init` resets it to true for every
    // other test by assigning a fresh `RecordingEffects`.
    bool autorunWorks = true;
};

// A page that notes its saves, in the order they happen.
class NotingPage : public CMySetPage
{
public:
    // `kind` is both the value logged on save and part of the id passed to the base. `saves` must
    // outlive the page; the dialog that owns the list also parents the page.
    NotingPage(int kind, QStringList& saves, QWidget* parent)
        : CMySetPage(500 + kind, 0, parent), m_kind(kind), m_saves(saves)
    {
    }
    // Ignores the error out-parameter and always succeeds, so only the information page can refuse
    // a save.
    bool save(QString*) override
    {
        m_saves.append(QString::number(m_kind));
        // Clears the flag as a real save would, so the dialog treats the page as saved. The Yes
        // row of `closingWithUnsavedChangesAsks` checks this.
        setModified(false);
        return true;
    }

private:
    int m_kind;
    // A reference to `NotingSettingDlg::saves`, so every page logs into one shared list in save
    // order.
    QStringList& m_saves;
};

// The settings window with noting pages in place of all but the information
// page.
class NotingSettingDlg : public CSettingDlg
{
public:
    using CSettingDlg::CSettingDlg;
    QStringList saves;

protected:
    // Is called for each page kind when that page is first needed.
    // `windowMakesPagesOnFirstSelection` shows that the icons page is still null right after
    // `start`.
    CMySetPage* createPage(int kind) override
    {
        // Keeps the real information page, because the refusal and failure tests inspect its
        // controls and messages.
        if (kind == InformationPage)
            return CSettingDlg::createPage(kind);
        return new NotingPage(kind, saves, this);
    }
};

using PageEdit = std::function<void(CBaseSetDlg&)>;
using Preset = std::function<void(COMMON_CONFIG&)>;

// Runs before `DataContext::start` in `init` opens the folder. The handle returned by
// `createTestDatabase` is not kept.
void makeInstallation(const QString& folder)
{
    auto db = createTestDatabase(folder, QStringLiteral("80264708826"));
}

// Writes `value` as four little-endian bytes to match the stored record. For example, 3600 =
// 0x0E10 becomes 10 0E 00 00.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    // Byte i takes bits 8i to 8i+7, so the lowest byte comes first.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Copies the string's UTF-16 code units in host byte order, then appends a two-byte terminator.
// "North Wing" therefore becomes 20 + 2 = 22 bytes.
QByteArray utf16z(const QString& text)
{
    // Takes size() * 2 bytes because each QString unit is two bytes; a surrogate pair counts as
    // two units.
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes + QByteArray(2, '\0');
}

} // namespace

// Registers the two std::function aliases so QTest data columns can carry lambdas.
Q_DECLARE_METATYPE(PageEdit)
Q_DECLARE_METATYPE(Preset)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void informationSaves_data();
    void informationSaves();
    void webViewIsSwitchedOnInItsSection();
    void portList_data();
    void portList();
    void badNumbersAreRefused_data();
    void badNumbersAreRefused();
    void exportFolderThatCannotBeMade();
    void autostartEntryThatCannotBeWritten();
    void databaseFailureKeepsThePageModified();
    void windowMakesPagesOnFirstSelection();
    void applyOnlyWhatChanged();
    void cancelledChoosersChangeNothing();
    void enterAndEscapeKeepTheWindowOpen();
    void arrowKeysMoveThroughThePageList();
    void closingWithUnsavedChangesAsks_data();
    void closingWithUnsavedChangesAsks();
    void windowFitsItsText_data();
    void windowFitsItsText();

private:
    // Returns the raw "common" value from the database, or an empty array when none exists. An
    // empty result means nothing has been written since `init`.
    QByteArray stored();
    // Points COM1..COM63 at nothing, then the given numbers at files.
    void onlyPorts(const QList<int>& numbers);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<DeviceLink> m_link; // never opened
    // Lives as a plain member, so `init` assigns a fresh instance rather than constructing one.
    RecordingEffects m_effects;
};

void TestSettings::init()
{
    // A new temporary folder per test keeps stored records and port files from leaking from one
    // test into the next.
    m_dir = std::make_unique<QTemporaryDir>();
    makeInstallation(m_dir->path());
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    m_link = std::make_unique<DeviceLink>(m_data->settings, QStringLiteral("CP1252"));
    m_effects = RecordingEffects();
    // The default hardware for every test is COM1 and COM12. `informationSaves` depends on COM12
    // for its port rows.
    onlyPorts({1, 12});
}

void TestSettings::cleanup()
{
    // Releases in reverse order of creation, so the link goes before the data it was built from,
    // and the data before its folder.
    m_link.reset();
    m_data.reset();
    m_dir.reset();
}

QByteArray TestSettings::stored()
{
    return ConfigStore(*m_data->db).readValue(QStringLiteral("common")).value_or(QByteArray());
}

// Ports are redirected through `serialPortOverrides`, so presence depends only on whether the file
// exists. Port 7, for example, points at "absent7", which is never created.
void TestSettings::onlyPorts(const QList<int>& numbers)
{
    // Marks all 63 numbers first, so a port left over from `init` counts as gone when a row lists
    // fewer ports.
    for (int n = 1; n <= 63; ++n)
        m_data->settings.serialPortOverrides[n] = m_dir->filePath(QStringLiteral("absent%1").arg(n));
    for (int n : numbers) {
        const QString device = m_dir->filePath(QStringLiteral("tty%1").arg(n));
        QFile file(device);
        // An empty file is enough for a port to be present. A failed create fails the current
        // test.
        QVERIFY(file.open(QIODevice::WriteOnly));
        m_data->settings.serialPortOverrides[n] = device;
    }
}

// Each row supplies a preset applied to the config before loading, an edit made on the loaded
// page, and the offset and bytes expected in the saved record. It also gives the effect calls
// expected before the final "settingsApplied".
void TestSettings::informationSaves_data()
{
    QTest::addColumn<Preset>("preset");
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("effects"); // besides settingsApplied

    const Preset none = [](COMMON_CONFIG&) {};
    // 00:01:30 is 90 seconds, and 90 = 0x5A, so offset 688 holds 5A 00 00 00.
    QTest::newRow("a first warning at 00:01:30 stores 90 seconds")
        << none << PageEdit([](CBaseSetDlg& p) { p.thresholdEdit(0)->setTime(QTime(0, 1, 30)); }) << 688
        << QByteArray::fromHex("5A000000") << QStringList();
    QTest::newRow("the final warning at 01:00:00 stores 3600 seconds")
        << none << PageEdit([](CBaseSetDlg& p) { p.thresholdEdit(2)->setTime(QTime(1, 0, 0)); }) << 1760
        << le32(3600) << QStringList();
    // The chooser is primed before the click, so it answers without showing. Offset 692 then holds
    // the colour as R, G, B, 0: FC BC CE 00.
    QTest::newRow("the first warning's background RGB(252,188,206) is picked")
        << none << PageEdit([](CBaseSetDlg& p) {
               Choosers::setNextColour(QColor(252, 188, 206));
               p.colourButton(0)->click();
           })
        << 692 << QByteArray::fromHex("FCBCCE00") << QStringList();
    QTest::newRow("the no-answer text colour is picked") << none << PageEdit([](CBaseSetDlg& p) {
        Choosers::setNextColour(QColor(1, 2, 3));
        p.colourButton(9)->click();
    }) << 684 << QByteArray::fromHex("01020300") << QStringList();
    // The name starts the record at offset 0, so non-Latin-1 text such as Ö checks the UTF-16
    // encoding.
    QTest::newRow("the customer name is stored as UTF-16")
        << none << PageEdit([](CBaseSetDlg& p) { p.customerNameEdit()->setText(QStringLiteral("Ward Ö")); })
        << 0 << utf16z(QStringLiteral("Ward Ö")) << QStringList();
    // Four single-byte fields at 136 to 139. The address 17 is 0x11, the date format index is 2,
    // the rows are 5 and the columns are 8, giving 11 02 05 08.
    QTest::newRow("device address, date format, rows and columns sit side by side")
        << none << PageEdit([](CBaseSetDlg& p) {
               p.deviceAddressEdit()->setText(QStringLiteral("17"));
               p.dateFormatCombo()->setCurrentIndex(2);
               p.rowsEdit()->setText(QStringLiteral("5"));
               p.columnsEdit()->setText(QStringLiteral("8"));
           })
        << 136 << QByteArray::fromHex("11020508") << QStringList();
    // Rows 7 rise to 8 and then stay at 8. The columns hold the letter "x", and Down must end at
    // 8. The address steps down to 1. The expected record is 01 00 08 08.
    QTest::newRow("the arrows step the grid and stop at its bounds") << none << PageEdit([](CBaseSetDlg& p) {
        const auto click = [&p](const char* name) {
            p.findChild<QToolButton*>(QLatin1String(name))->click();
        };
        p.rowsEdit()->setText(QStringLiteral("7"));
        click("rowsEditUp");
        click("rowsEditUp");
        p.columnsEdit()->setText(QStringLiteral("x"));
        click("columnsEditDown");
        click("deviceAddressEditDown");
    }) << 136 << QByteArray::fromHex("01000808") << QStringList();
    // Only the sort order change adds `reorderCalls`; every other field change here calls nothing
    // extra.
    QTest::newRow("descending order re-orders the calls")
        << none << PageEdit([](CBaseSetDlg& p) { p.sortOrderCombo()->setCurrentIndex(1); }) << 1780
        << QByteArray::fromHex("01") << QStringList{QStringLiteral("reorderCalls")};
    QTest::newRow("an export per month")
        << none << PageEdit([](CBaseSetDlg& p) { p.exportPeriodCombo()->setCurrentIndex(3); }) << 156
        << QByteArray::fromHex("03") << QStringList();
    QTest::newRow("the second warning repeats its sound")
        << none << PageEdit([](CBaseSetDlg& p) { p.audioModeCombo(1)->setCurrentIndex(2); }) << 1236
        << QByteArray::fromHex("02") << QStringList();
    QTest::newRow("the first warning's sound file comes from the chooser")
        << none << PageEdit([](CBaseSetDlg& p) {
               Choosers::setNextFileName(QStringLiteral("/sounds/bell.wav"));
               p.findChild<QPushButton*>(QStringLiteral("audioFileBrowse1"))->click();
           })
        << 702 << utf16z(QStringLiteral("/sounds/bell.wav")) << QStringList();
    QTest::newRow("time recording after the final warning")
        << none << PageEdit([](CBaseSetDlg& p) { p.timeRecordCheck()->setChecked(true); }) << 152 << le32(1)
        << QStringList();
    QTest::newRow("always on top moves the main window into the top band")
        << none << PageEdit([](CBaseSetDlg& p) { p.alwaysOnTopCheck()->setChecked(true); }) << 144 << le32(1)
        << QStringList{QStringLiteral("setAlwaysOnTop 1")};
    // Turning the option back off still leaves the page modified, but the saved value equals the
    // loaded one, so `setAlwaysOnTop` is not called.
    QTest::newRow("always on top switched on and off again changes nothing")
        << none << PageEdit([](CBaseSetDlg& p) {
               p.alwaysOnTopCheck()->setChecked(true);
               p.alwaysOnTopCheck()->setChecked(false);
           })
        << 144 << le32(0) << QStringList();
    QTest::newRow("the tray icon is shown")
        << none << PageEdit([](CBaseSetDlg& p) { p.trayIconCheck()->setChecked(true); }) << 148 << le32(1)
        << QStringList{QStringLiteral("setTrayIconShown 1")};
    QTest::newRow("autorun writes the autostart entry")
        << none << PageEdit([](CBaseSetDlg& p) { p.autoRunCheck()->setChecked(true); }) << 140 << le32(1)
        << QStringList{QStringLiteral("setAutorun 1")};
    // Selects by item data, not by index, so the row does not depend on the list order. Port 12
    // differs from the preset port 1, so the link is moved.
    QTest::newRow("another port re-opens the link on it") << none << PageEdit([](CBaseSetDlg& p) {
        p.portCombo()->setCurrentIndex(p.portCombo()->findData(12));
    }) << 132 << le32(12) << QStringList{QStringLiteral("changeComPort 12")};
    // The final choice equals the stored port 1, so no `changeComPort` appears even though the
    // combo changed twice.
    QTest::newRow("the stored port chosen again does not re-open it") << none << PageEdit([](CBaseSetDlg& p) {
        p.portCombo()->setCurrentIndex(p.portCombo()->findData(12));
        p.portCombo()->setCurrentIndex(p.portCombo()->findData(1));
    }) << 132 << le32(1) << QStringList();
    // 90000 seconds is more than a day (86400), which a time picker cannot show. An unrelated edit
    // must still save 90000 unchanged.
    QTest::newRow("a threshold of a day or more is kept when its picker is left alone")
        << Preset([](COMMON_CONFIG& c) { c.FinalThreshold = 90000; })
        << PageEdit([](CBaseSetDlg& p) { p.customerNameEdit()->setText(QStringLiteral("Ward")); }) << 1760
        << le32(90000) << QStringList();
    QTest::newRow("a threshold of a day or more is replaced when its picker is set")
        << Preset([](COMMON_CONFIG& c) { c.FinalThreshold = 90000; })
        << PageEdit([](CBaseSetDlg& p) { p.thresholdEdit(2)->setTime(QTime(0, 0, 40)); }) << 1760 << le32(40)
        << QStringList();
    // Index 7 has no list entry. The combo shows "7" as text, and saving must write 07 back at
    // offset 137.
    QTest::newRow("a date format past the list is shown as its number and kept")
        << Preset([](COMMON_CONFIG& c) { c.DateFormat = 7; }) << PageEdit([](CBaseSetDlg& p) {
               QCOMPARE(p.dateFormatCombo()->currentText(), QStringLiteral("7"));
               p.customerNameEdit()->setText(QStringLiteral("Ward"));
           })
        << 137 << QByteArray::fromHex("07") << QStringList();
    // An unknown order of 9 is stored unchanged and does not trigger `reorderCalls`.
    QTest::newRow("a sort order past the list is kept and re-orders nothing")
        << Preset([](COMMON_CONFIG& c) { c.SortOrder = 9; })
        << PageEdit([](CBaseSetDlg& p) { p.customerNameEdit()->setText(QStringLiteral("Ward")); }) << 1780
        << QByteArray::fromHex("09") << QStringList();
    QTest::newRow("an export period past the list is kept")
        << Preset([](COMMON_CONFIG& c) { c.ExportPeriod = 4; })
        << PageEdit([](CBaseSetDlg& p) { p.customerNameEdit()->setText(QStringLiteral("Ward")); }) << 156
        << QByteArray::fromHex("04") << QStringList();
    QTest::newRow("an audio mode past the list is kept")
        << Preset([](COMMON_CONFIG& c) { c.Warning1.AudioMode = 3; })
        << PageEdit([](CBaseSetDlg& p) { p.customerNameEdit()->setText(QStringLiteral("Ward")); }) << 700
        << QByteArray::fromHex("03") << QStringList();
    // Port 5 is not among the present ports (1 and 12). The combo has no selection, and the stored
    // 5 must survive the save.
    QTest::newRow("with no port selected the stored number is kept")
        << Preset([](COMMON_CONFIG& c) { c.ComPort = 5; }) << PageEdit([](CBaseSetDlg& p) {
               QCOMPARE(p.portCombo()->currentIndex(), -1);
               p.customerNameEdit()->setText(QStringLiteral("Ward"));
           })
        << 132 << le32(5) << QStringList();
}

// The order load, edit, then save is required. Loading must leave the page unmodified, the edit
// must set the flag, and the save must clear it again.
void TestSettings::informationSaves()
{
    QFETCH(Preset, preset);
    QFETCH(PageEdit, edit);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, effects);

    // Starts from a port that `init` made present. Rows that change the port can then tell a real
    // change apart from no change.
    m_data->config.ComPort = 1;
    preset(m_data->config);
    CBaseSetDlg page(*m_data, m_effects);
    page.load();
    QVERIFY(!page.isModified());
    edit(page);
    QVERIFY(page.isModified());
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    QVERIFY(!page.isModified());

    const QByteArray record = stored();
    // The record must keep its fixed size whatever was edited.
    QCOMPARE(record.size(), COMMON_CONFIG::Size);
    // Beside a site database this machine's own settings are saved in its
    // [Station] instead: the record with them over it is what was saved.
    COMMON_CONFIG saved = COMMON_CONFIG::fromBytes(record);
    if (testsOnServer()) {
        InstallSettings station;
        QVERIFY2(InstallSettings::loadOrCreate(m_dir->path(), &station, &error), qPrintable(error));
        StationSettings::overlay(saved, station);
    }
    // Compares only the slice under test, in spaced hex, so a failure shows exactly which bytes
    // differ.
    QCOMPARE(saved.toBytes().mid(offset, bytes.size()).toHex(' '), bytes.toHex(' '));
    // The saved record and the in-memory config must agree field by field, so the window updated
    // both.
    QCOMPARE(saved, m_data->config);
    // `settingsApplied` always comes last, after any specific effect.
    QCOMPARE(m_effects.calls, effects + QStringList{QStringLiteral("settingsApplied")});
}

// The web view settings live in the installation settings rather than in the config record. The
// test rereads them from disk and compares them with the in-memory copy.
void TestSettings::webViewIsSwitchedOnInItsSection()
{
    CBaseSetDlg page(*m_data, m_effects);
    page.load();
    QVERIFY(!page.webEnabledCheck()->isChecked());
    // An unconfigured installation shows the web view off, on port 8080.
    QCOMPARE(page.webPortEdit()->text(), QStringLiteral("8080"));
    page.webEnabledCheck()->setChecked(true);
    page.webPortEdit()->setText(QStringLiteral("9090"));
    // The surrounding spaces must be trimmed on save, as the reread address shows.
    page.webAddressEdit()->setText(QStringLiteral(" 127.0.0.1 "));
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    // The general apply notice comes before the web view notice.
    QCOMPARE(m_effects.calls,
             (QStringList{QStringLiteral("settingsApplied"), QStringLiteral("webViewChanged")}));

    InstallSettings reread;
    QVERIFY2(InstallSettings::loadOrCreate(m_dir->path(), &reread, &error), qPrintable(error));
    const WebSettings web = WebSettings::read(reread);
    QVERIFY(web.enabled);
    QCOMPARE(web.port, quint16(9090));
    QCOMPARE(web.address, QStringLiteral("127.0.0.1"));
    // The in-memory settings must match what was written to disk.
    QCOMPARE(WebSettings::read(m_data->settings), web);

    // Saved again without a change there, the web view is left alone.
    m_effects.calls.clear();
    page.customerNameEdit()->setText(QStringLiteral("Ward"));
    QVERIFY2(page.save(&error), qPrintable(error));
    QCOMPARE(m_effects.calls, QStringList{QStringLiteral("settingsApplied")});
}

void TestSettings::portList_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("selected"); // -1: none
    // A missing stored port must not fall back to some other present port.
    QTest::newRow("COM1 gone: COM12 is not taken for it") << QList<int>{12} << 1 << -1;
    QTest::newRow("COM1 among COM1 and COM12 selects COM1") << QList<int>{12, 1} << 1 << 1;
    QTest::newRow("COM12 among COM1 and COM12 selects COM12") << QList<int>{1, 12} << 12 << 12;
    QTest::newRow("no port present") << QList<int>{} << 3 << -1;
    // -1 is never a present port, so the combo stays empty.
    QTest::newRow("a stored -1 selects nothing") << QList<int>{1} << -1 << -1;
}

// First checks the port list itself: exactly the present numbers, each labelled "COMn" followed by
// two spaces and its device path. Then it checks which entry the page selects for the stored
// number.
void TestSettings::portList()
{
    QFETCH(QList<int>, present);
    QFETCH(int, stored);
    QFETCH(int, selected);
    onlyPorts(present);
    const QList<PortList::Port> ports = PortList::present(m_data->settings);
    QCOMPARE(ports.size(), present.size());
    for (const PortList::Port& port : ports) {
        QVERIFY(present.contains(port.number));
        QVERIFY2(port.text.startsWith(QStringLiteral("COM%1  %2").arg(port.number).arg(m_dir->path())),
                 qPrintable(port.text));
    }
    m_data->config.ComPort = stored;
    CBaseSetDlg page(*m_data, m_effects);
    page.load();
    // Maps "no selection" to -1 so it can be compared with the row's expected value.
    QCOMPARE(page.portCombo()->currentIndex() < 0 ? -1 : page.portCombo()->currentData().toInt(), selected);
}

void TestSettings::badNumbersAreRefused_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Address bounds are 1 to 31. The grid bounds, shared by rows and columns, are 1 to 8.
    const QString address = QStringLiteral("Device Address: please enter a number from 1 to 31.");
    const QString grid = QStringLiteral("Display View: please enter a number from 1 to 8.");
    QTest::newRow("a device address of 0") << "deviceAddressEdit"
                                           << "0" << address;
    QTest::newRow("a device address of 32") << "deviceAddressEdit"
                                            << "32" << address;
    QTest::newRow("an empty device address") << "deviceAddressEdit"
                                             << "" << address;
    QTest::newRow("letters as device address") << "deviceAddressEdit"
                                               << "a1" << address;
    QTest::newRow("no rows") << "rowsEdit"
                             << "" << grid;
    QTest::newRow("0 rows") << "rowsEdit"
                            << "0" << grid;
    QTest::newRow("9 columns") << "columnsEdit"
                               << "9" << grid;
    QTest::newRow("a letter for the columns") << "columnsEdit"
                                              << "x" << grid;
    const QString port = QStringLiteral("Port: please enter a number from 1 to 65535.");
    QTest::newRow("a web view port of 0") << "webPortEdit"
                                          << "0" << port;
    QTest::newRow("a web view port past 65535") << "webPortEdit"
                                                << "65536" << port;
    // A host name is refused; only an empty address or a numeric address of this machine passes.
    QTest::newRow("a web view address that is no address")
        << "webAddressEdit"
        << "floor.local"
        << QStringLiteral(
               "The address is no address of this machine: leave it empty for every address, or write "
               "one such as 192.168.1.10.");
}

// The users page is modified too, so a refusal on the information page is shown not to block other
// pages. The information page is left for the timetable before Apply, to check that the refusal
// brings it back into view.
void TestSettings::badNumbersAreRefused()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, message);

    const COMMON_CONFIG before = m_data->config;
    const QByteArray storedBefore = stored();
    NotingSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.start();
    dialog.selectPage(CSettingDlg::UsersPage);
    // The users page is created and flagged, so it is among the pages Apply must save.
    dialog.page(CSettingDlg::UsersPage)->setModified(true);
    dialog.selectPage(CSettingDlg::InformationPage);
    auto* info = qobject_cast<CBaseSetDlg*>(dialog.page(CSettingDlg::InformationPage));
    QVERIFY(info);
    info->customerNameEdit()->setText(QStringLiteral("Refused"));
    info->findChild<QLineEdit*>(control)->setText(text);
    dialog.selectPage(CSettingDlg::TimetablePage);

    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // Apply reports failure when the information page refuses its input.
    QVERIFY(!dialog.apply());
    QCOMPARE(CMsgDlg::lastText(), message);
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Information")); // as in every form
    // The window switches back to the refused page, even though the timetable page was the one
    // selected.
    QCOMPARE(dialog.currentPage(), info);
    QVERIFY(info->isModified());
    QVERIFY(dialog.applyButton()->isEnabled());
    QCOMPARE(m_data->config, before);
    QCOMPARE(stored(), storedBefore);
    QVERIFY(m_effects.calls.isEmpty());
    // "2" is the users page's kind. It was saved even though the information page refused.
    QCOMPARE(dialog.saves, QStringList{QStringLiteral("2")}); // the other pages are still saved

    // OK keeps the window open while the page is refused.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    dialog.accept();
    QCOMPARE(dialog.result(), 0);
}

void TestSettings::exportFolderThatCannotBeMade()
{
    // A plain file named "file" blocks any attempt to create a folder beneath it.
    QFile blocker(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const COMMON_CONFIG before = m_data->config;
    CBaseSetDlg page(*m_data, m_effects);
    page.load();
    page.exportDirEdit()->setText(m_dir->filePath(QStringLiteral("file/export")));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // Pre-filled so the test can see that the page clears it. The refusal is reported through the
    // message box, not the out-parameter.
    QString error = QStringLiteral("untouched");
    QVERIFY(!page.save(&error));
    QVERIFY(error.isEmpty());
    QVERIFY(CMsgDlg::lastText().contains(QStringLiteral("cannot be created")));
    QVERIFY(page.isModified());
    QCOMPARE(m_data->config, before);

    // A folder that can be made is made.
    const QString fresh = m_dir->filePath(QStringLiteral("exports/daily"));
    // Two missing levels are created in one save.
    page.exportDirEdit()->setText(fresh);
    QVERIFY(page.save(&error));
    QVERIFY(QDir(fresh).exists());
    QCOMPARE(m_data->config.ExportDir, fresh);
}

void TestSettings::autostartEntryThatCannotBeWritten()
{
    // The autostart write fails, yet the save as a whole must still succeed with the other edits.
    m_effects.autorunWorks = false;
    CBaseSetDlg page(*m_data, m_effects);
    page.load();
    page.autoRunCheck()->setChecked(true);
    page.customerNameEdit()->setText(QStringLiteral("Ward"));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QString error;
    QVERIFY(page.save(&error));
    // The message is only checked for its start, because the text after it may vary.
    QVERIFY(CMsgDlg::lastText().startsWith(QStringLiteral("The autostart entry cannot be written")));
    QCOMPARE(m_data->config.AutoRun, 0);
    QCOMPARE(m_data->config.CustomerName, QStringLiteral("Ward"));
    // The autostart field at offset 140 is stored as 0, and the checkbox is cleared to match.
    QCOMPARE(stored().mid(140, 4), le32(0));
    QVERIFY(!page.autoRunCheck()->isChecked());
    QVERIFY(!page.isModified());
}

void TestSettings::databaseFailureKeepsThePageModified()
{
    const COMMON_CONFIG before = m_data->config;
    // Without the config table the write must fail inside Apply.
    execSql(*m_data->db, QStringLiteral("DROP TABLE TB_Config"));
    CSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.start();
    auto* info = qobject_cast<CBaseSetDlg*>(dialog.currentPage());
    QVERIFY(info);
    info->customerNameEdit()->setText(QStringLiteral("Lost"));
    // A sort change is made as well, to show that no effect, not even `reorderCalls`, fires when
    // the write fails.
    info->sortOrderCombo()->setCurrentIndex(1);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QVERIFY(!dialog.apply());
    // Database errors use the "Error" caption, unlike input refusals, which use "Information".
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Error"));
    QVERIFY(CMsgDlg::lastText().contains(QStringLiteral("TB_Config")));
    QVERIFY(info->isModified());
    QVERIFY(dialog.applyButton()->isEnabled());
    QCOMPARE(m_data->config, before);
    QVERIFY(m_effects.calls.isEmpty());
}

void TestSettings::windowMakesPagesOnFirstSelection()
{
    NotingSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.start();
    QCOMPARE(dialog.pageList()->count(), 9);
    // The list order differs from the kind numbers; kinds 4 to 6 come after kind 7.
    const QList<int> kinds{1, 2, 3, 7, 4, 8, 9, 5, 6};
    const QStringList titles{"Information Settings",  "User Settings",       "Timetable Settings",
                             "Service Type Settings", "LED Banner Settings", "LED Data Settings",
                             "Watch Data Settings",   "Icon Settings",       "Call Button Settings"};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(dialog.pageList()->item(i)->data, kinds[i]);
        QCOMPARE(dialog.pageList()->item(i)->text, titles[i]);
    }
    QCOMPARE(dialog.pageList()->selectedIndex(), 0);
    QVERIFY(qobject_cast<CBaseSetDlg*>(dialog.currentPage()));
    QVERIFY(!dialog.applyButton()->isEnabled());
    // Pages not yet selected do not exist until first shown.
    QCOMPARE(dialog.page(CSettingDlg::IconsPage), nullptr);

    dialog.selectPage(CSettingDlg::IconsPage);
    CMySetPage* icons = dialog.currentPage();
    QVERIFY(icons);
    // Switching pages hides the previous one rather than destroying it.
    QVERIFY(!dialog.page(CSettingDlg::InformationPage)->isVisibleTo(&dialog));
    icons->setModified(true);
    QVERIFY(dialog.applyButton()->isEnabled());
    dialog.selectPage(CSettingDlg::InformationPage);
    dialog.selectPage(CSettingDlg::IconsPage);
    QCOMPARE(dialog.currentPage(), icons); // kept, with its state
    QVERIFY(icons->isModified());

    // Only pages that were opened and changed are saved, in the save order.
    dialog.selectPage(CSettingDlg::ServiceTypesPage);
    dialog.currentPage()->setModified(true);
    dialog.selectPage(CSettingDlg::UsersPage);
    dialog.currentPage()->setModified(true);
    dialog.selectPage(CSettingDlg::LedDataPage);
    dialog.currentPage()->setModified(true);
    QVERIFY(dialog.apply());
    QCOMPARE(dialog.saves, QStringList({"2", "5", "7"}));
    QVERIFY(!dialog.applyButton()->isEnabled());
    // Only the information page writes the record, and it was never changed, so the store is still
    // empty.
    QVERIFY(stored().isEmpty()); // the unchanged information page wrote nothing
    QVERIFY(m_effects.calls.isEmpty());

    // The icon page is the real one, listing the icons.
    CSettingDlg plain(*m_data, m_effects, *m_link);
    plain.start();
    plain.selectPage(CSettingDlg::IconsPage);
    QVERIFY(qobject_cast<CResourceSetDlg*>(plain.currentPage()));
    QVERIFY(plain.currentPage()->findChild<CMyListCtrl*>(QStringLiteral("iconList")));
}

void TestSettings::applyOnlyWhatChanged()
{
    CSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.start();
    auto* info = qobject_cast<CBaseSetDlg*>(dialog.currentPage());
    QVERIFY(info);
    // Editing the name enables Apply, and a successful Apply disables it again.
    info->customerNameEdit()->setText(QStringLiteral("North Wing"));
    QVERIFY(dialog.applyButton()->isEnabled());
    QVERIFY(dialog.apply());
    QVERIFY(!dialog.applyButton()->isEnabled());
    QCOMPARE(m_effects.calls, QStringList{QStringLiteral("settingsApplied")});
    // "North Wing" is 10 characters, so 20 bytes plus a 2-byte terminator gives 22.
    QCOMPARE(stored().left(22), utf16z(QStringLiteral("North Wing")));

    // A second Apply without changes writes nothing (the record's version
    // stays) and calls nothing.
    const QStringList config{QStringLiteral("TB_Config")};
    const TableVersions written = TableVersions::read(*m_data->db, config);
    // The first write bumped the table version above 0. An unchanged second Apply must leave it
    // exactly as it was.
    QVERIFY(written.version(config[0]) > 0);
    QVERIFY(dialog.apply());
    QCOMPARE(TableVersions::read(*m_data->db, config), written);
    QCOMPARE(m_effects.calls.size(), 1);

    // OK applies and closes.
    info->sortOrderCombo()->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // OK runs the same apply path: the sort change adds `reorderCalls`, followed by a second
    // `settingsApplied`.
    QCOMPARE(m_effects.calls, QStringList({"settingsApplied", "reorderCalls", "settingsApplied"}));
}

void TestSettings::cancelledChoosersChangeNothing()
{
    CBaseSetDlg page(*m_data, m_effects);
    page.load();
    const quint32 before = page.colourButton(3)->colorRef();
    // A null colour, an empty file name and an empty folder each act as a cancelled chooser.
    Choosers::setNextColour(std::nullopt);
    page.colourButton(3)->click();
    Choosers::setNextFileName(QString());
    page.findChild<QPushButton*>(QStringLiteral("audioFileBrowse2"))->click();
    Choosers::setNextFolder(QString());
    page.findChild<QPushButton*>(QStringLiteral("exportDirBrowse"))->click();
    QCOMPARE(page.colourButton(3)->colorRef(), before);
    QCOMPARE(page.audioFileEdit(1)->text(), m_data->config.Warning2.AudioFile);
    QCOMPARE(page.exportDirEdit()->text(), m_data->config.ExportDir);
    QVERIFY(!page.isModified());
}

void TestSettings::enterAndEscapeKeepTheWindowOpen()
{
    CSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* info = qobject_cast<CBaseSetDlg*>(dialog.currentPage());
    QVERIFY(info);
    // Keys go to both a text field and the page itself, so neither focus target can trigger OK or
    // Cancel.
    for (QWidget* target : {static_cast<QWidget*>(info->customerNameEdit()), static_cast<QWidget*>(info)}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            QVERIFY(dialog.isVisible());
        }
    }
    QCOMPARE(dialog.result(), 0);
}

void TestSettings::arrowKeysMoveThroughThePageList()
{
    NotingSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.show();
    CMyButtonList* list = dialog.pageList();
    // The list must take keyboard focus for the arrow keys to reach it.
    QCOMPARE(list->focusPolicy(), Qt::StrongFocus);
    const auto kindAfter = [&](Qt::Key key) {
        QTest::keyClick(list, key);
        return list->item(list->selectedIndex())->data;
    };
    QCOMPARE(kindAfter(Qt::Key_Down), int(CSettingDlg::UsersPage));
    QCOMPARE(dialog.currentPage(), dialog.page(CSettingDlg::UsersPage));
    QCOMPARE(kindAfter(Qt::Key_Down), int(CSettingDlg::TimetablePage));
    QCOMPARE(kindAfter(Qt::Key_Up), int(CSettingDlg::UsersPage));
    QCOMPARE(kindAfter(Qt::Key_End), int(CSettingDlg::CallButtonsPage));
    QCOMPARE(kindAfter(Qt::Key_Down), int(CSettingDlg::CallButtonsPage)); // stays on the last
    QCOMPARE(kindAfter(Qt::Key_Home), int(CSettingDlg::InformationPage));
    QCOMPARE(kindAfter(Qt::Key_Up), int(CSettingDlg::InformationPage));
}

void TestSettings::closingWithUnsavedChangesAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("Yes saves the changes and closes") << int(CMsgDlg::IDYES) << true << QStringList{"2"};
    QTest::newRow("No drops them and closes") << int(CMsgDlg::IDNO) << true << QStringList{};
    QTest::newRow("Cancel stays with the changes") << int(CMsgDlg::IDCANCEL) << false << QStringList{};
}

void TestSettings::closingWithUnsavedChangesAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QStringList, saved);

    // The users page is flagged as modified, then the close is answered with the row's reply.
    NotingSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.show();
    dialog.selectPage(CSettingDlg::UsersPage);
    dialog.page(CSettingDlg::UsersPage)->setModified(true);
    // The screenshot is taken only in the Cancel row and only when a screenshot folder is
    // configured, so each run saves it once.
    if (answer == CMsgDlg::IDCANCEL && !qEnvironmentVariableIsEmpty("VARNICK_SCREENSHOTS")) {
        // The question as it shows (the hook below answers it unseen).
        CMsgDlg question(uiString(883), uiString(105), CMsgDlg::MB_YESNOCANCEL, &dialog);
        question.show();
        saveScreenshot(QStringLiteral("windows-settings-unsaved-question"), &question);
    }
    CMsgDlg::setNextAnswer(answer);
    // Negates both sides so the bool that `close()` returns is compared with `closed`.
    QVERIFY(!dialog.close() == !closed);
    QCOMPARE(CMsgDlg::lastText(),
             QStringLiteral("The settings have changes that are not saved. Save them before closing?"));
    QCOMPARE(dialog.isVisible(), !closed);
    QCOMPARE(dialog.saves, saved);
    // Only Yes clears the flag, through the save. No closes the window with the page still
    // flagged.
    QCOMPARE(dialog.page(CSettingDlg::UsersPage)->isModified(), !(closed && answer == CMsgDlg::IDYES));

    // Without changes the window closes without a question; Cancel never asks.
    NotingSettingDlg unchanged(*m_data, m_effects, *m_link);
    unchanged.show();
    // A leftover answer of -1 would be consumed by any question. The `run` call afterwards shows
    // whether it is still queued.
    CMsgDlg::setNextAnswer(-1); // a question would take this and keep the window
    QVERIFY(unchanged.close());
    QCOMPARE(CMsgDlg::run(QString(), QString(), CMsgDlg::MB_OK, nullptr), -1); // still unused
    CMsgDlg::setNextAnswer(-1);
    NotingSettingDlg cancelled(*m_data, m_effects, *m_link);
    cancelled.show();
    cancelled.selectPage(CSettingDlg::UsersPage);
    cancelled.page(CSettingDlg::UsersPage)->setModified(true);
    // Clicking Cancel closes the window without saving, even with a modified page.
    QTest::mouseClick(cancelled.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QVERIFY(!cancelled.isVisible());
    QVERIFY(cancelled.saves.isEmpty());
    QCOMPARE(CMsgDlg::run(QString(), QString(), CMsgDlg::MB_OK, nullptr), -1);
}

void TestSettings::windowFitsItsText_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("on a 1024 x 768 screen") << QSize(1024, 768);
    QTest::newRow("on a 1920 x 1080 screen") << QSize(1920, 1080);
}

void TestSettings::windowFitsItsText()
{
    QFETCH(QSize, screen);
    // 64 letters W make a wide customer name that must still fit on the page.
    m_data->config.CustomerName = QString(64, QLatin1Char('W'));
    m_data->config.ExportDir = QStringLiteral("/var/lib/varnick/Export/");
    CSettingDlg dialog(*m_data, m_effects, *m_link);
    dialog.show();
    // Resized once shown: the test platform's own screen is smaller.
    dialog.resize(screen);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The grab is written out only when a screenshot folder is set, named by screen size, for
    // example settings-1024x768.png.
    const QImage picture = dialog.grab().toImage();
    const QByteArray folder = qgetenv("VARNICK_SCREENSHOTS");
    if (!folder.isEmpty())
        picture.save(QStringLiteral("%1/settings-%2x%3.png")
                         .arg(QFile::decodeName(folder))
                         .arg(screen.width())
                         .arg(screen.height()));

    CMySetPage* page = dialog.currentPage();
    const QRect pageArea(QPoint(0, 0), page->size());
    // Checks every visible child: each must lie inside the page, and text-bearing widgets must be
    // at least as wide as their size hint.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->parentWidget() == nullptr)
            continue;
        const QRect area(child->mapTo(page, QPoint(0, 0)), child->size());
        QVERIFY2(pageArea.contains(area),
                 qPrintable(child->objectName() + QStringLiteral(" leaves the page")));
        // Colour buttons are left out because they show a colour, not text.
        const bool hasText = qobject_cast<QLabel*>(child) || qobject_cast<QCheckBox*>(child) ||
                             (qobject_cast<QPushButton*>(child) && !qobject_cast<CMyColorButton*>(child));
        if (hasText) {
            QVERIFY2(child->width() >= child->sizeHint().width(),
                     qPrintable(child->objectName() + QStringLiteral(" is cut: ") +
                                QString::number(child->width()) + QStringLiteral(" < ") +
                                QString::number(child->sizeHint().width())));
        }
    }
    for (QPushButton* button :
         {dialog.findChild<QPushButton*>(QStringLiteral("okButton")),
          dialog.findChild<QPushButton*>(QStringLiteral("cancelButton")), dialog.applyButton()}) {
        // The label must leave more than 8 pixels of the button width free.
        QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width() - 8);
        // The bottom buttons must not overlap the page area.
        QVERIFY(!button->geometry().intersects(page->geometry()));
    }
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
