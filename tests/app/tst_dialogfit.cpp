// Every window of the program on a 1024 × 768 screen: it lies inside the
// screen, every button it shows lies inside it (and inside each widget that
// holds the button), and the windows that open maximised do.
//
// VARNICK_TEST_SCREEN=<width>x<height> runs it on a screen of another size,
// VARNICK_TEST_PACK=<file> with the language pack of that name from the
// Language folder beside the programs (its texts, its fonts), as CTest does
// for the shipped packs.

#include "AboutDlg.h"
#include "CallBoard.h"
#include "CallPress.h"
#include "CallerEditDlg.h"
#include "CallerRegisterDlg.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "EntityCallerEditDlg.h"
#include "HistoryDlg.h"
#include "LanguageManager.h"
#include "LayerEditDlg.h"
#include "LayoutSetDlg.h"
#include "LedDataProgressDlg.h"
#include "LedMessageEditDlg.h"
#include "LoginDlg.h"
#include "MainMenu.h"
#include "ModiPassDlg.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "MyListRows.h"
#include "NoSettingsEffects.h"
#include "OndutyEditDlg.h"
#include "ResourceEdtDlg.h"
#include "Schema.h"
#include "Screenshots.h"
#include "ServiceTypeEditDlg.h"
#include "SettingDlg.h"
#include "StatisticSelectors.h"
#include "StatisticsDlg.h"
#include "TestClock.h"
#include "UiTheme.h"
#include "UploadLedMessageDlg.h"
#include "UploadServiceTypeDlg.h"
#include "UserEdit.h"
#include "VarnickDlg.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QMenu>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {

// Screen size given to the offscreen platform in main. VARNICK_TEST_SCREEN replaces it before
// QApplication is made. The same value is compared with the primary screen's work area and used in
// the menu screenshot names.
int ScreenWidth = 1024;
int ScreenHeight = 768;

// The pack the windows speak; empty for the built-in English.
QString packName()
{
    // Read afresh on each call, so init's copy of the pack and its selection see the same name.
    return qEnvironmentVariable("VARNICK_TEST_PACK");
}

// What a row of the table opens: a window, not shown yet.
struct Fixture;
using Maker = std::function<std::unique_ptr<QWidget>(Fixture&)>;

// Everything one row needs, rebuilt by init and dropped by cleanup so no window sees another row's
// state. Members are destroyed in reverse order: board goes before clock, link and data, which it
// was built from, and dir goes last, after data has let go of the files in it.
struct Fixture
{
    // Holds the database and the language folder of one row; removed with the fixture.
    QTemporaryDir dir;
    DataContext data;
    std::unique_ptr<LanguageManager> language;
    std::unique_ptr<DeviceLink> link;
    NoSettingsEffects effects;
    // Fixed clock on the day the seeded records and the presses in mainWindowOn use, at the time
    // of day that mainWindowOn's `now` counts in seconds.
    TestClock clock{QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7))};
    QMenu statisticMenu;
    CMyListCtrl callerList;
    // Rows shown through callerList. init appends one caller and selects it for the registration
    // window row.
    CMyListRows<CallerDefinition> callerRows{&callerList};
    std::unique_ptr<CallBoard> board; // the main window's, made with it
    ThemeReference theme;
};

// Formats as "x,y wxh", e.g. QRect(0, 0, 1024, 768) gives "0,0 1024x768".
QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Class name and object name. A button without an object name falls back to its text, e.g. an
// unnamed QPushButton reading OK gives `QPushButton "OK"`.
QString nameOf(const QWidget* widget)
{
    QString name = widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && name.isEmpty())
        name = button->text();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

// Whether the widget lies in the scrolled part of a list or scroll area: it
// is reached by scrolling, not by the window's size.
bool scrolled(const QWidget* widget, const QWidget* window)
{
    // Walks up from the button's parent and stops at the window. Any ancestor that is the viewport
    // of its own parent QAbstractScrollArea means the button sits in scrolled content.
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
            area && area->viewport() == w)
            return true;
    }
    // No viewport between the button and the window, so the button's place depends on the window's
    // size.
    return false;
}

// What lies outside: the window outside the screen's work area, a button
// outside the window or cut by a widget that holds it.
QStringList outside(QWidget* window)
{
    QStringList found;
    // The work area, not the whole screen. frameGeometry includes the frame, which main's
    // offscreen configuration sets to no margins.
    const QRect area = window->screen()->availableGeometry();
    if (!area.contains(window->frameGeometry()))
        found << QStringLiteral("the window at %1 on a screen of %2")
                     .arg(rectText(window->frameGeometry()), rectText(area));
    // findChildren searches recursively, so buttons nested at any depth are checked.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // Hidden buttons cannot be cut visibly, and buttons in a scrolled viewport are reached by
        // scrolling, so neither is checked.
        if (!button->isVisibleTo(window) || scrolled(button, window))
            continue;
        // Checks each holder from the nearest outwards. Only the first holder that cuts the button
        // is reported, so one button gives at most one line.
        for (QWidget* holder = button->parentWidget(); holder; holder = holder->parentWidget()) {
            // The button's rectangle in the holder's coordinates. mapTo needs the holder to be an
            // ancestor, which walking parentWidget guarantees.
            const QRect at(button->mapTo(holder, QPoint(0, 0)), button->size());
            if (!holder->rect().contains(at)) {
                found << QStringLiteral("%1 at %2 in %3 of %4")
                             .arg(nameOf(button), rectText(at), nameOf(holder), rectText(holder->rect()));
                break;
            }
            // Stops at the window. Its own fit on the screen was checked above.
            if (holder == window)
                break;
        }
    }
    return found;
}

// The main window on one of its views, with calls open on the floor's
// buttons in every stage.
std::unique_ptr<QWidget> mainWindowOn(Fixture& f, int selector)
{
    // The board lives in the fixture, so it outlives the window made from it, which the test
    // destroys before cleanup.
    f.board =
        std::make_unique<CallBoard>(*f.data.db, f.data.config, f.data.lists, f.data.duty, nullptr, f.clock);
    // Attached to the link before the window is made from the board.
    f.board->attach(*f.link);
    auto window = std::make_unique<CVarnickDlg>(f.data, *f.language, *f.link, *f.board, f.clock);
    // The clock's 14:05:07 in seconds since midnight, 50707.
    const quint32 now = 14 * 3600 + 5 * 60 + 7;
    // One press per seeded caller address, 1 to 7. Their ages run from 400 seconds down to 5, e.g.
    // button 1 is pressed at 50707 - 400 = 50307. The second argument cycles 1, 2, 3 through 1 + i
    // % 3, so button 4 (i = 3) gets 1 and button 6 gets 3.
    const quint16 buttons[] = {1, 2, 3, 4, 5, 6, 7};
    const quint32 ages[] = {400, 200, 100, 40, 20, 10, 5};
    for (size_t i = 0; i < std::size(buttons); ++i)
        f.board->handleCallEvent(
            press(buttons[i], static_cast<quint8>(1 + i % 3), now - ages[i], {}, 20260309));
    // One tick after all the presses, before the view is chosen.
    f.board->tick();
    // Chooses the view by clicking the child button named "button<selector>". When no such child
    // exists, the window stays on its first view and the row still runs.
    if (auto* button = window->findChild<QAbstractButton*>(QStringLiteral("button%1").arg(selector)))
        button->click();
    return window;
}

// The window once the read it started has ended; null when it goes on
// longer than a test waits.
template <class Window> std::unique_ptr<QWidget> afterItsRead(std::unique_ptr<Window> window)
{
    // qWaitFor runs events while it polls busy(), for up to 10000 ms. A null result fails the row
    // with "the window's read did not end". Both CHistoryDlg and CStatisticsDlg pass through here;
    // the returned pointer converts to unique_ptr<QWidget>.
    if (!QTest::qWaitFor([&window] { return !window->busy(); }, 10000))
        return nullptr;
    return window;
}

std::unique_ptr<QWidget> settingsOn(Fixture& f, int page)
{
    // Started before selectPage chooses the page.
    auto settings = std::make_unique<CSettingDlg>(f.data, f.effects, *f.link);
    settings->start();
    settings->selectPage(page);
    return settings;
}

} // namespace

// Lets Maker be the type of a QTest data column.
Q_DECLARE_METATYPE(Maker)

class TestDialogFit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theScreenIsTheOneAskedFor();
    void everyWindowFitsTheScreen_data();
    void everyWindowFitsTheScreen();
    void everyMenuFitsTheScreen();

private:
    // Rebuilt by init before each test function and each data row, and reset by cleanup, so every
    // row gets a new temporary folder and database.
    std::unique_ptr<Fixture> m_fixture;
};

void TestDialogFit::init()
{
    m_fixture = std::make_unique<Fixture>();
    Fixture& f = *m_fixture;
    {
        // The handle is closed at the block's closing brace, before data.start opens the same
        // file.
        auto db =
            Database::create(f.dir.filePath(QStringLiteral("Varnick.db")), QStringLiteral("80264708826"));
        Schema::create(*db);
        Statement insert =
            db->prepare(QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type) VALUES (?1, ?2, ?3)"));
        // The user "boss" with type 0, matching the login name and access type set after start.
        insert.bind(1, "boss").bind(2, "pw").bind(3, 0).run();
        // A floor whose names are longer than most, in two scripts, and a
        // day of its calls.
        for (const char* sql : {
                 "INSERT INTO TB_Layer (ID, LayerName) VALUES (1, 'Terrace'), (2, '二楼 牡丹厅')",
                 "INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (1, 'Table 12', 1), "
                 "(2, 'Terrace 14 by the fountain', 1), (3, '大厅 18号桌', 1), (4, '牡丹厅 包间 8', 2), "
                 "(5, 'Bar', 2), (6, '洗手间', 2), (7, 'Garden 3', 1)",
                 "INSERT INTO TB_ServiceType (KeyCode, Type) "
                 "VALUES (1, '加水'), (2, 'Pay'), (3, '结账 Bill')",
                 "INSERT INTO TB_Users (UName, JobNO, Type) "
                 "VALUES ('王芳', 'A07', 2), ('Maria Lindqvist', 'B12', 1)",
                 "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, CallerName, LayerName, SERType, "
                 "SERPersonnel, ResponseTime, ProcTime, State, ProcPersonnel, Remark) VALUES "
                 "(20260309, 43200, 3, '大厅 18号桌', 'Terrace', 1, '王芳', 45, 43245, 2, '王芳', "
                 "'客人要求换桌'), "
                 "(20260309, 45000, 2, 'Terrace 14 by the fountain', 'Terrace', 2, 'Maria Lindqvist', 250, "
                 "45250, 5, 'Maria Lindqvist', ''), "
                 "(20260309, 46800, 4, '牡丹厅 包间 8', '二楼 牡丹厅', 3, '王芳', 130, 46930, 4, '', ''), "
                 "(20260309, 48600, 6, '洗手间', '二楼 牡丹厅', 1, '', 0, 48600, 1, '', '')",
             })
            db->exec(QString::fromUtf8(sql));
    }
    QVERIFY(f.data.start(f.dir.path()));
    f.data.login.userName = QStringLiteral("boss");
    f.data.login.accessType = 0;
    // A named pack is copied from the Language folder beside the test program into this install's
    // language folder, where the LanguageManager below looks. On failure the message gives the
    // source path.
    if (!packName().isEmpty()) {
        const QString shipped =
            QCoreApplication::applicationDirPath() + QStringLiteral("/Language/") + packName();
        QVERIFY(QDir().mkpath(f.data.folder.languageDir));
        QVERIFY2(QFile::copy(shipped, f.data.folder.languageDir + packName()), qPrintable(shipped));
    }
    // Made after the copy, so a named pack is there to select.
    f.language = std::make_unique<LanguageManager>(f.data.folder.languageDir);
    if (!packName().isEmpty())
        QVERIFY(f.language->SelectLanguageByName(packName()));
    // The fonts the program takes from the language's font face.
    f.theme->captionFont.setPixelSize(20);
    f.theme->listFont.setPixelSize(15);
    f.theme->setFontFace(uiString(120));
    f.link = std::make_unique<DeviceLink>(f.data.settings, f.data.settings.deviceCodepage);
    // One caller at address 0x0101 is appended and its row selected, for the registration window.
    CallerDefinition button;
    button.Addr = 0x0101;
    button.SName = QStringLiteral("Table 1");
    f.callerRows.append(button);
    f.callerList.setRowSelected(0, true);
}

void TestDialogFit::cleanup()
{
    m_fixture.reset();
}

void TestDialogFit::theScreenIsTheOneAskedFor()
{
    // On any other platform the screen is the real display's, so its size cannot be asserted.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("the screen is the display's (taking screenshots)");
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, ScreenWidth, ScreenHeight));
}

void TestDialogFit::everyWindowFitsTheScreen_data()
{
    // Each row gives a maker and whether the window must fill the work area.
    QTest::addColumn<Maker>("make");
    QTest::addColumn<bool>("maximised");

    // Built as in mainWindowOn, but with no calls and no view chosen.
    QTest::newRow("the main window opens maximised") << Maker([](Fixture& f) {
        f.board = std::make_unique<CallBoard>(*f.data.db, f.data.config, f.data.lists, f.data.duty, nullptr,
                                              f.clock);
        f.board->attach(*f.link);
        return std::make_unique<CVarnickDlg>(f.data, *f.language, *f.link, *f.board, f.clock);
    }) << true;
    QTest::newRow("the main window on the display view with open calls")
        << Maker([](Fixture& f) { return mainWindowOn(f, 1122); }) << true;
    QTest::newRow("the main window on the layout view with open calls")
        << Maker([](Fixture& f) { return mainWindowOn(f, 1079); }) << true;
    QTest::newRow("the main window on the report view with open calls")
        << Maker([](Fixture& f) { return mainWindowOn(f, 1074); }) << true;
    QTest::newRow("the about box") << Maker([](Fixture& f) { return std::make_unique<CAboutDlg>(f.data); })
                                   << false;
    QTest::newRow("the login form") << Maker([](Fixture& f) { return std::make_unique<CLoginDlg>(f.data); })
                                    << false;
    QTest::newRow("the password form")
        << Maker([](Fixture& f) { return std::make_unique<CModiPassDlg>(f.data); }) << false;

    // Each page becomes a row of its own.
    const std::pair<const char*, int> pages[] = {
        {"the settings window on the information page", CSettingDlg::InformationPage},
        {"the settings window on the users page", CSettingDlg::UsersPage},
        {"the settings window on the timetable page", CSettingDlg::TimetablePage},
        {"the settings window on the service types page", CSettingDlg::ServiceTypesPage},
        {"the settings window on the banner page", CSettingDlg::LedBannerPage},
        {"the settings window on the LED data page", CSettingDlg::LedDataPage},
        {"the settings window on the watch data page", CSettingDlg::WatchDataPage},
        {"the settings window on the icons page", CSettingDlg::IconsPage},
        {"the settings window on the call buttons page", CSettingDlg::CallButtonsPage},
    };
    // The init-capture copies page into the lambda, so each row keeps its own page after the loop
    // moves on.
    for (const auto& [name, page] : pages)
        QTest::newRow(name) << Maker([page = page](Fixture& f) { return settingsOn(f, page); }) << false;

    QTest::newRow("the user form") << Maker([](Fixture&) {
        return std::make_unique<CUserEdit>(nullptr, QStringList(), QString());
    }) << false;
    QTest::newRow("the timetable form")
        << Maker([](Fixture& f) { return std::make_unique<COndutyEditDlg>(nullptr, f.data); }) << false;
    QTest::newRow("the service type form") << Maker([](Fixture& f) {
        return std::make_unique<CServiceTypeEditDlg>(nullptr, 0, f.link->communication().codePage());
    }) << false;
    QTest::newRow("the banner message form") << Maker([](Fixture& f) {
        return std::make_unique<CLedMessageEditDlg>(nullptr, f.link->communication().codePage());
    }) << false;
    QTest::newRow("the icon form") << Maker([](Fixture&) {
        return std::make_unique<CResourceEdtDlg>(nullptr);
    }) << false;
    QTest::newRow("the call button form") << Maker([](Fixture& f) {
        return std::make_unique<CCallerEditDlg>(
            nullptr, [](quint16) { return false; }, f.link->communication().codePage());
    }) << false;
    QTest::newRow("the registration window")
        << Maker([](Fixture& f) { return std::make_unique<CCallerRegisterDlg>(f.callerRows, *f.link, 1); })
        << false;
    QTest::newRow("the service type upload") << Maker([](Fixture& f) {
        // A vector of one default item, so the upload has an entry to send.
        return std::make_unique<CUploadServiceTypeDlg>(*f.link, 1, std::vector<SERVICE_TYPE_ITEM>(1));
    }) << false;
    QTest::newRow("the banner upload") << Maker([](Fixture& f) {
        return std::make_unique<CUploadLedMessageDlg>(*f.link, 1, std::vector<LED_MESSAGE_ITEM>(1));
    }) << false;
    QTest::newRow("the memory transfer") << Maker([](Fixture& f) {
        return std::make_unique<CLedDataProgressDlg>(*f.link, 1, MemoryTransfer::Mode::Read);
    }) << false;
    QTest::newRow("a message box with a long error") << Maker([](Fixture&) {
        // The text is repeated 20 times to make a message far longer than one line, so its
        // wrapping and buttons are checked against the screen.
        return std::make_unique<CMsgDlg>((uiString(695) + QLatin1Char(' ')).repeated(20), uiString(104),
                                         CMsgDlg::MB_YESNOCANCEL);
    }) << false;
    QTest::newRow("history opens maximised")
        << Maker([](Fixture& f) { return std::make_unique<CHistoryDlg>(f.data, f.clock); }) << true;
    QTest::newRow("history with the calls of a day") << Maker([](Fixture& f) {
        auto history = std::make_unique<CHistoryDlg>(f.data, f.clock);
        // The query's read runs on, so afterItsRead waits for it before the window is judged with
        // its rows.
        history->query();
        return afterItsRead(std::move(history));
    }) << true;
    QTest::newRow("statistics of the staff") << Maker([](Fixture& f) {
        auto statistics = std::make_unique<CStatisticsDlg>(f.data, f.clock, &f.statisticMenu);
        // The month of the seeded records, with an empty string as the third argument.
        statistics->showStaff(20260301, 20260331, QString());
        return afterItsRead(std::move(statistics));
    }) << false;
    QTest::newRow("statistics of the months of a year") << Maker([](Fixture& f) {
        auto statistics = std::make_unique<CStatisticsDlg>(f.data, f.clock, &f.statisticMenu);
        statistics->showMonthsOfYear(2026);
        return afterItsRead(std::move(statistics));
    }) << false;
    QTest::newRow("statistics") << Maker([](Fixture& f) {
        return std::make_unique<CStatisticsDlg>(f.data, f.clock, &f.statisticMenu);
    }) << false;
    QTest::newRow("the year chooser of the statistics") << Maker([](Fixture&) {
        return std::make_unique<CDlgStatisticSelDate>(CDlgStatisticSelDate::Year, 0, QDate(2026, 1, 1));
    }) << false;
    QTest::newRow("the month chooser of the statistics") << Maker([](Fixture&) {
        return std::make_unique<CDlgStatisticSelDate>(CDlgStatisticSelDate::Month, 0, QDate(2026, 1, 1));
    }) << false;
    QTest::newRow("the position range of the statistics") << Maker([](Fixture& f) {
        return std::make_unique<CDlgStatisticsSelRange>(CDlgStatisticsSelRange::Position, f.data,
                                                        QDate(2026, 3, 9));
    }) << false;
    QTest::newRow("the staff range of the statistics") << Maker([](Fixture& f) {
        return std::make_unique<CDlgStatisticsSelRange>(CDlgStatisticsSelRange::Staff, f.data,
                                                        QDate(2026, 3, 9));
    }) << false;
    QTest::newRow("layout management")
        << Maker([](Fixture& f) { return std::make_unique<CLayoutSetDlg>(f.data); }) << false;
    QTest::newRow("the layer form") << Maker([](Fixture& f) {
        return std::make_unique<CLayerEditDlg>(nullptr, f.data.lists, f.data.folder.layerDir);
    }) << false;
    QTest::newRow("the placing form")
        << Maker([](Fixture& f) { return std::make_unique<CEntityCallerEditDlg>(nullptr, f.data.lists); })
        << false;
}

void TestDialogFit::everyWindowFitsTheScreen()
{
    QFETCH(Maker, make);
    QFETCH(bool, maximised);

    // Made but not yet shown.
    std::unique_ptr<QWidget> window = make(*m_fixture);
    // Only afterItsRead gives null.
    QVERIFY2(window, "the window's read did not end");
    window->show();
    // Checked before a device window's first command can end it.
    // Maximised, or (the main window, which sets its own geometry where no
    // window manager does) filling the work area as a maximised one.
    const bool fills = window->isMaximized() || window->geometry() == window->screen()->availableGeometry();
    QCOMPARE(fills, maximised);
    // Checked before the picture: taking it runs the events, after which the
    // offscreen screen moves the maximised history window off itself (no
    // window manager keeps it in place).
    const QStringList found = outside(window.get());
    // A device window's command fails on the closed port while the picture
    // is taken: its message box answers without being shown.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // Named from the screen size and the data tag with spaces made hyphens, e.g.
    // "windows-1024x768-the-about-box".
    saveScreenshot(
        QStringLiteral("windows-%1x%2-%3")
            .arg(window->screen()->size().width())
            .arg(window->screen()->size().height())
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))),
        window.get());
    // Set back once the picture is taken, so the preset answer covers only the screenshot.
    CMsgDlg::setNextAnswer(-1);
    // Checked after the screenshot, so the picture is saved even for a failing row.
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n"))));
    window->hide();
}

// The main menu, its popups and the language submenu, each opened as the
// menu button opens the main popup: inside the screen.
void TestDialogFit::everyMenuFitsTheScreen()
{
    Fixture& f = *m_fixture;
    // The same display view as the "display view with open calls" row.
    std::unique_ptr<QWidget> window = mainWindowOn(f, 1122);
    window->show();
    // mainWindowOn always makes a CVarnickDlg, so the static_cast holds.
    const MainMenu& mainMenu = static_cast<CVarnickDlg*>(window.get())->mainMenu();
    QList<std::pair<QString, QMenu*>> menus;
    // Six popups looked up by key; a key with no popup gives null, which the loop below reports
    // under that key.
    for (const char* key :
         {"Main", "Statistic", "StaffStatistic", "PositionStatistic", "Comprehensive", "Task"})
        menus.append({QString::fromLatin1(key), mainMenu.popup(QString::fromLatin1(key))});
    // The language submenu, shown when a pack is there.
    for (QMenu* menu : mainMenu.menu()->findChildren<QMenu*>()) {
        // Any child menu that is not one of the named popups is added once and labelled
        // "Language".
        if (std::none_of(menus.cbegin(), menus.cend(), [menu](const auto& m) { return m.second == menu; }))
            menus.append({QStringLiteral("Language"), menu});
    }
    for (const auto& [name, menu] : menus) {
        // A missing popup fails with its key as the message.
        QVERIFY2(menu, qPrintable(name));
        // Opens the menu 60 px below the window's top, with its right edge on the window's right
        // edge, e.g. a 200 px wide menu in a 1024 px window opens at x 824.
        menu->popup(window->mapToGlobal(QPoint(window->width() - menu->sizeHint().width(), 60)));
        saveScreenshot(QStringLiteral("menu-%1x%2-%3").arg(ScreenWidth).arg(ScreenHeight).arg(name), menu);
        // The whole menu must lie inside the work area of the screen it opened on.
        QVERIFY2(menu->screen()->availableGeometry().contains(menu->geometry()),
                 qPrintable(name + QStringLiteral(" at ") + rectText(menu->geometry())));
        menu->hide();
    }
}

// The screen of the offscreen platform is set before the application starts.
int main(int argc, char** argv)
{
    // Only a value with exactly one 'x', e.g. "1280x800", is taken; anything else keeps 1024 ×
    // 768. A part that is not a number becomes 0.
    if (const QStringList size = qEnvironmentVariable("VARNICK_TEST_SCREEN").split(QLatin1Char('x'));
        size.size() == 2) {
        ScreenWidth = size.at(0).toInt();
        ScreenHeight = size.at(1).toInt();
    }
    // Lives until main returns, so the file still exists when QApplication's platform plugin reads
    // it.
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    // No test runs when the file cannot be written; the program ends with 1.
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // windowFrameMargins false gives windows no frame, so frameGeometry and geometry agree for the
    // fill comparison and outside().
    file.write(QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "Screen", "x": 0, "y": 0,
        "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(ScreenWidth)
                   .arg(ScreenHeight)
                   .toUtf8());
    // Closed, and so flushed, before the platform reads it.
    file.close();
    // On a real display (screenshots under Xvfb) the display's screen is used.
    if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")) == QLatin1String("offscreen"))
        qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(path).toLocal8Bit());
    // Made only after QT_QPA_PLATFORM is set, since the platform is chosen when QApplication is
    // constructed.
    QApplication app(argc, argv);
    TestDialogFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogfit.moc"
