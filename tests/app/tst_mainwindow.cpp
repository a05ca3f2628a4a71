/*
 * Tests CVarnickDlg, the main window, together with the program's start path in CVarnickApp.
 * Topics covered: a single running copy per installation folder, the menu and its access rules,
 * language switching, the settings dialog, the three view selectors, closing, the clock, the
 * layout, the about box, the autorun entry, the receiver link, and automatic and manual export.
 * Each test starts from an installation seeded with two users, admin "boss" (type 0) and "clerk"
 * (type 1). Modal dialogs are driven by QTimer::singleShot callbacks, which run inside the
 * dialog's own event loop, and CMsgDlg answers are set in advance so that no box waits for input.
 */
#include "AboutDlg.h"
#include "AutoExporter.h"
#include "Autorun.h"
#include "BaseSetDlg.h"
#include "BlockViewDlg.h"
#include "CallBoard.h"
#include "CallerSetDlg.h"
#include "Choosers.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "ExportTask.h"
#include "HistoryDlg.h"
#include "LanguageManager.h"
#include "LayoutViewDlg.h"
#include "MainMenu.h"
#include "ModiPassDlg.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "MyColorButton.h"
#include "MyListCtrl.h"
#include "OndutySetDlg.h"
#include "PasswordHash.h"
#include "ReceiverSim.h"
#include "ReportViewDlg.h"
#include "Schema.h"
#include "SettingDlg.h"
#include "SettingsEffects.h"
#include "SingleInstance.h"
#include "StatisticsDlg.h"
#include "StringTable.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "TextField.h"
#include "UiTheme.h"
#include "UserSetDlg.h"
#include "VarnickApp.h"
#include "VarnickDlg.h"
#include "WindowFixture.h"
#include "WithoutPrivileges.h"

#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

// WindowFixture provides the per-test installation (m_dir, m_data, m_language, m_link) and its
// start and stop. Most tests wrap a CVarnickDlg in a TestWindow built on these and on m_clock.
class TestMainWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startWithoutDatabaseShowsMessageAndEnds();
    void secondStartBringsTheFirstToFront();
    void singleCopySocketServesOnlyItsOwnerBriefly();
    void menuHoldsEveryCommandInItsPopup();
    void switchingLanguageChangesTheWindowTheTrayAndQtDialogs();
    void accessTypesEnableCommands_data();
    void accessTypesEnableCommands();
    void loginAndLogoutRewriteTheMenu();
    void adminChangesSettingsAndSeesThemAfterApply();
    void viewSelectors();
    void editUserOpensHistoryAndStatistics();
    void closeAsksUnlessTheTrayKeepsItRunning_data();
    void closeAsksUnlessTheTrayKeepsItRunning();
    void enterAndEscapeDoNothing();
    void clockText_data();
    void clockText();
    void controlsFollowTheWindowSize();
    void aboutBoxBranding_data();
    void aboutBoxBranding();
    void autorunEntry();
    void testButtonsRecordCalls();
    void simulatorPressesBecomeRecords();
    void adminRegistersButtonsAndTheirCallsShowTheNewNames();
    void portThatCannotOpen_data();
    void portThatCannotOpen();
    void automaticExportFromTheStartOfTheProgram();
    void finishedWorkShowsOnTheStatusLine();
    void failedAutomaticExportShowsUntilItSucceeds();

private:
    // The tests read and advance this clock instead of the system time, so clock texts and call
    // ages can be checked to the second.
    TestClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7))};
};

void TestMainWindow::init()
{
    const auto seed = [](Database& db) {
        // The users are added before the window or a login dialog reads TB_Users. One prepared
        // statement serves both rows; it is reset between them.
        Statement insert =
            db.prepare(QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type) VALUES (?1, ?2, ?3)"));
        insert.bind(1, "boss").bind(2, "pw").bind(3, 0).run();
        insert.reset();
        insert.bind(1, "clerk").bind(2, "pw").bind(3, 1).run();
    };
    QString error;
    QVERIFY2(startInstallation(seed, &error), qPrintable(error));
}

void TestMainWindow::cleanup()
{
    stopInstallation();
}

void TestMainWindow::startWithoutDatabaseShowsMessageAndEnds()
{
    // An empty folder has no database. The preset answer closes the error box at once, and
    // InitInstance returns 1.
    QTemporaryDir empty;
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QCOMPARE(CVarnickApp(empty.path()).InitInstance(), 1);
    QVERIFY2(CMsgDlg::lastText().startsWith(QStringLiteral("Connect database failed!\n\n")),
             qPrintable(CMsgDlg::lastText()));
    QVERIFY2(CMsgDlg::lastText().contains(empty.filePath(QStringLiteral("Varnick.db"))),
             qPrintable(CMsgDlg::lastText()));
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Error"));
    // The Layer folder is created before the database fails to open; the Export folder and the
    // database file are not created.
    QVERIFY(QFileInfo(empty.filePath(QStringLiteral("Layer"))).isDir());
    QVERIFY(!QFileInfo::exists(empty.filePath(QStringLiteral("Export"))));
    QVERIFY(!QFileInfo::exists(empty.filePath(QStringLiteral("Varnick.db"))));
}

void TestMainWindow::secondStartBringsTheFirstToFront()
{
    SingleInstance first(m_dir->path());
    // The first copy holds the folder's single-instance lock; the spy counts the requests it gets
    // to come to the front.
    QVERIFY(first.acquire());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    // A second start of the program on the same folder ends at once, shows
    // nothing and asks the first copy to come to the front.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // A box run once here leaves a known lastText. If the second start showed any message,
    // lastText would change.
    CMsgDlg::run(QStringLiteral("nothing shown since"), QString(), CMsgDlg::MB_OK, nullptr);
    CMsgDlg::setNextAnswer(-1); // a message box would take this instead of waiting
    // The second start returns 0 without showing anything, and the first copy hears it, possibly
    // only after a moment, hence the QTRY.
    QCOMPARE(CVarnickApp(m_dir->path()).InitInstance(), 0);
    QTRY_COMPARE(asked.count(), 1);
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("nothing shown since"));
    // The -1 answer is still waiting, which shows the second start opened no box that could have
    // taken it.
    QCOMPARE(CMsgDlg::run(QString(), QString(), CMsgDlg::MB_OK, nullptr), -1);

    // Another installation folder is another program.
    QTemporaryDir other;
    // The lock is per folder: a copy on another folder acquires it even while the first copy holds
    // this one.
    SingleInstance elsewhere(other.path());
    QVERIFY(elsewhere.acquire());
}

namespace {

int openDescriptors()
{
    // Counts this process's open file descriptors from the entries of /proc/self/fd, which is a
    // Linux listing.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

void TestMainWindow::singleCopySocketServesOnlyItsOwnerBriefly()
{
    // With umask 0, any missing group and other bits come from SingleInstance itself, not from the
    // process mask. The old mask is put back before any check can return early.
    const mode_t umask = ::umask(0);
    SingleInstance first(m_dir->path());
    const bool acquired = first.acquire();
    ::umask(umask);
    QVERIFY(acquired);
    const QString name = SingleInstance::serverName(m_dir->path());
    const QFileInfo socketFile(QDir::temp().filePath(name));
    QVERIFY(socketFile.exists());
    // The socket file must carry no permission for the group or for others.
    QCOMPARE(socketFile.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    // Another user cannot connect at all.
    {
        // The connect attempt runs only when WithoutPrivileges reports no problem; with a problem
        // this part is skipped.
        WithoutPrivileges other(m_dir->path());
        if (other.problem().isEmpty()) {
            QLocalSocket stranger;
            stranger.connectToServer(name);
            QVERIFY(!stranger.waitForConnected(500));
        }
    }

    // Connections that say nothing hold no descriptors for long.
    const int before = openDescriptors();
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // Forty clients connect and then send nothing. Their descriptors may rise by 40 plus a margin
    // of 8, but the server must close every one within 3 s, and once the clients are gone the
    // count must fall back to where it was.
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(name);
        silent.back()->waitForConnected(1000);
    }
    QTest::qWait(200);
    QVERIFY2(openDescriptors() - before <= 40 + 8, qPrintable(QString::number(openDescriptors() - before)));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(silent.begin(), silent.end(),
                    [](const auto& socket) { return socket->state() == QLocalSocket::UnconnectedState; }),
        3000);
    silent.clear();
    QTRY_VERIFY(openDescriptors() <= before);

    // A later start is still heard.
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    // After the silent clients are dropped, a client that sends "show\n" still gets through, and
    // activation is requested once.
    QLocalSocket later;
    later.connectToServer(name);
    QVERIFY(later.waitForConnected(1000));
    later.write("show\n");
    QTRY_COMPARE(asked.count(), 1);
}

void TestMainWindow::menuHoldsEveryCommandInItsPopup()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // The real command table: "Main" holds eight commands, "Statistic" three submenus followed by
    // 32786, and each submenu its four or two commands.
    const auto commandsOf = [](const QMenu* menu) {
        QList<int> commands;
        for (const QAction* action : menu->actions())
            commands.append(action->menu() ? -1 : action->data().toInt());
        return commands;
    };
    const MainMenu& menu = window.mainMenu();
    QCOMPARE(menu.menu()->actions().size(), 3);
    QCOMPARE(commandsOf(menu.popup("Main")),
             QList<int>({32771, 32772, 32773, 32774, 32775, 32776, 32777, 32779}));
    QCOMPARE(commandsOf(menu.popup("Statistic")), QList<int>({-1, -1, -1, 32786}));
    QCOMPARE(menu.popup("Statistic")->actions().at(0)->text(), QStringLiteral("Staff Statistic"));
    QCOMPARE(commandsOf(menu.popup("StaffStatistic")), QList<int>({32787, 32788, 32789, 32796}));
    QCOMPARE(commandsOf(menu.popup("PositionStatistic")), QList<int>({32795, 32791, 32792, 32797}));
    QCOMPARE(commandsOf(menu.popup("Comprehensive")), QList<int>({32793, 32794}));
    QCOMPARE(commandsOf(menu.popup("Task")), QList<int>({32778, 32779}));
    // The text is compared exactly as the program spells it.
    QCOMPARE(menu.action(32795)->text(), QStringLiteral("Dialy Percentage of Pass"));
    QCOMPARE(menu.action(32778)->text(), QStringLiteral("Open the main interface"));
}

void TestMainWindow::switchingLanguageChangesTheWindowTheTrayAndQtDialogs()
{
    // The Chinese pack that ships with the program, in the installation's
    // own language folder.
    const QString name = QStringLiteral("LangZH_CN.dll");
    // The pack is read from the Language folder beside the test executable and parsed here for the
    // expected texts. Failing either step ends the test.
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/Language/") + name;
    QFile packFile(shipped);
    QVERIFY2(packFile.open(QIODevice::ReadOnly), qPrintable(shipped));
    StringTable chinese;
    QString error;
    QVERIFY2(StringTable::parsePack(packFile.readAll(), &chinese, &error), qPrintable(error));
    QVERIFY(QDir().mkpath(m_data->folder.languageDir));
    // A copy goes into the installation's language folder, and a new LanguageManager on that
    // folder offers it as language 1 to the window made next.
    QVERIFY(QFile::copy(shipped, m_data->folder.languageDir + name));
    m_language = std::make_unique<LanguageManager>(m_data->folder.languageDir);
    const StringTable& english = StringTable::builtIn();

    // The tray is assumed to exist so that its icon and menu can be tested; the scope guard clears
    // the assumption however the test ends.
    CVarnickDlg::assumeTrayAvailable(true);
    const auto trayBack = qScopeGuard([] { CVarnickDlg::assumeTrayAvailable(std::nullopt); });
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setTrayIconShown(true);
    QVERIFY(window.trayIcon());
    // Qt's own dialogs are opened from modal windows, so never while the
    // language changes: the next one opened speaks the new language.
    const auto qtCancelText = [] {
        // A non-native QColorDialog shows Qt's own translated Cancel text, which tells whether the
        // Qt translations changed along with the program's.
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        return colours.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
    };
    const QString englishCancel = qtCancelText();

    const auto* list = window.reportView()->findChild<CMyListCtrl*>(QStringLiteral("reportList"));
    const auto* tree = window.layoutView()->findChild<QTreeWidget*>(QStringLiteral("layerTree"));
    QVERIFY(list && tree);
    // What the open windows show; the tray's menu is read as it pops up.
    const auto seen = [&](const StringTable& table, const QString& face) {
        // Each check names a string number, so the same lambda serves every pack by reading the
        // expected text from that pack's table.
        QCOMPARE(window.button(1122)->text(), table.text(201));
        QCOMPARE(window.button(1074)->text(), table.text(203));
        QCOMPARE(list->columnText(0), table.text(214));
        QCOMPARE(tree->topLevelItem(0)->text(0), table.text(681));
        QCOMPARE(window.mainMenu().action(32773)->text(), table.menuText(32773));
        // The pack's face: captions, lists, the layer tree and the display.
        QCOMPARE(list->font().family(), face);
        QCOMPARE(tree->font().family(), face);
        QCOMPARE(UI_THEME::instance().captionFont.family(), face);
        QCOMPARE(UI_THEME::instance().listFont.family(), face);
        QCOMPARE(window.displayView()->fontFace(), face);
        // Activating the tray icon by its context reason pops up the "Task" popup. Its first item
        // is checked, and the popup is hidden again before the next round.
        emit window.trayIcon()->activated(QSystemTrayIcon::Context);
        QMenu* task = window.mainMenu().popup(QStringLiteral("Task"));
        QTRY_VERIFY(task->isVisible());
        QCOMPARE(task->actions().at(0)->text(), table.menuText(32778));
        task->hide();
    };
    // The English face comes from the table's string 120. A QCOMPARE inside seen returns only from
    // the lambda, so the test checks for a failure and stops.
    seen(english, english.text(120));
    if (QTest::currentTestFailed())
        return;

    // The first language command after the base switches to the pack, and the Qt language follows
    // as "zh_CN".
    window.runCommand(LanguageManager::LanguageCommandBase + 1);
    QCOMPARE(m_language->currentLanguage(), 1);
    QCOMPARE(m_language->qtLanguage(), QStringLiteral("zh_CN"));
    seen(chinese, QStringLiteral("Noto Sans CJK SC"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(chinese.text(201) != english.text(201));
    QCOMPARE(qtCancelText(), QStringLiteral("取消"));

    // The base command goes back to the built-in language, and every text, face and the Qt Cancel
    // text must return to its first value.
    window.runCommand(LanguageManager::LanguageCommandBase);
    QCOMPARE(m_language->currentLanguage(), 0);
    seen(english, english.text(120));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(qtCancelText(), englishCancel);
}

void TestMainWindow::accessTypesEnableCommands_data()
{
    // Only 32772 to 32776 depend on access; the other commands are checked apart below.
    QTest::addColumn<int>("accessType");
    QTest::addColumn<QList<int>>("allowed"); // of 32772..32776
    QTest::newRow("Admin: all five") << 0 << QList<int>{32772, 32773, 32774, 32775, 32776};
    QTest::newRow("Edit: password, history, statistics") << 1 << QList<int>{32772, 32775, 32776};
    QTest::newRow("View only: none") << 2 << QList<int>{};
    QTest::newRow("nobody logged in: none") << -1 << QList<int>{};
}

void TestMainWindow::accessTypesEnableCommands()
{
    QFETCH(int, accessType);
    QFETCH(QList<int>, allowed);
    // The login is set before the window is made, so the menu's first refresh must already reflect
    // it.
    m_data->login.accessType = accessType;
    m_data->login.userName = QStringLiteral("someone");
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    for (int command = 32772; command <= 32776; ++command)
        QCOMPARE(window.mainMenu().allows(command, accessType), allowed.contains(command));
    for (int command = 32772; command <= 32776; ++command) {
        QAction* action = window.mainMenu().action(command);
        QVERIFY2(action, qPrintable(QString::number(command)));
        QCOMPARE(action->isEnabled(), allowed.contains(command));
    }
    // Login, 32777 and both "Task" commands stay enabled for every access type.
    for (int command : {32771, 32777, 32778, 32779})
        QVERIFY(window.mainMenu().action(command)->isEnabled());
}

void TestMainWindow::loginAndLogoutRewriteTheMenu()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // The QTimer callback set just below runs once the login dialog's modal loop is running. It
    // fills in "clerk" with that user's password and accepts.
    QAction* login = window.mainMenu().action(32771);
    QCOMPARE(login->text(), QStringLiteral("Login"));

    // Log in through the dialog the command opens.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("userNameEdit"))->setText(QStringLiteral("clerk"));
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw"));
        dialog->accept();
    });
    login->trigger();
    QCOMPARE(m_data->login.accessType, 1);
    QCOMPARE(login->text(), QStringLiteral("Logout clerk"));
    QVERIFY(window.mainMenu().action(32772)->isEnabled());

    // A second trigger while logged in logs out at once: no dialog opens, access goes back to -1
    // and the name is cleared.
    login->trigger();
    QCOMPARE(m_data->login.accessType, -1);
    QVERIFY(m_data->login.userName.isEmpty());
    QCOMPARE(login->text(), QStringLiteral("Login"));
    QVERIFY(!window.mainMenu().action(32772)->isEnabled());
}

void TestMainWindow::adminChangesSettingsAndSeesThemAfterApply()
{
    m_data->login.userName = QStringLiteral("viewer");
    m_data->login.accessType = 2;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // View only: the command is disabled and does nothing.
    QVERIFY(!window.mainMenu().action(32773)->isEnabled());
    // A refused run must do nothing, so no settings dialog opens here.
    QVERIFY(!window.mainMenu().run(32773, m_data->login.accessType));

    m_data->login.userName = QStringLiteral("boss");
    m_data->login.accessType = 0;
    // refreshMenu rereads the changed login, enabling 32773 for type 0.
    window.refreshMenu();
    QVERIFY(window.mainMenu().action(32773)->isEnabled());
    bool edited = false;
    // Runs inside the settings dialog's loop. It edits the first page, switches pages, applies and
    // then accepts. edited tells the test that the callback got that far.
    QTimer::singleShot(0, this, [this, &edited] {
        auto* settings = qobject_cast<CSettingDlg*>(QApplication::activeModalWidget());
        QVERIFY(settings);
        auto* page = qobject_cast<CBaseSetDlg*>(settings->currentPage());
        QVERIFY(page);
        page->customerNameEdit()->selectAll();
        QTest::keyClicks(page->customerNameEdit(), QStringLiteral("Bistro Lumen"));
        // One minute thirty gives a threshold of 90 s, as checked after the dialog closes.
        page->thresholdEdit(0)->setTime(QTime(0, 1, 30));
        // The next colour chooser returns this colour without showing a dialog.
        Choosers::setNextColour(QColor(252, 188, 206));
        page->colourButton(0)->click();
        page->rowsEdit()->setText(QStringLiteral("2"));
        page->columnsEdit()->setText(QStringLiteral("5"));
        QVERIFY(settings->applyButton()->isEnabled());
        // The users page is hosted too.
        settings->selectPage(CSettingDlg::UsersPage);
        QVERIFY(qobject_cast<CUserSetDlg*>(settings->currentPage()));
        settings->applyButton()->click();
        // Apply saves the changes and disables itself until the next edit.
        QVERIFY(!settings->applyButton()->isEnabled());
        edited = true;
        settings->accept();
    });
    window.mainMenu().action(32773)->trigger();
    QVERIFY(edited);

    QCOMPARE(m_data->config.CustomerName, QStringLiteral("Bistro Lumen"));
    QCOMPARE(m_data->config.Warning1.Threshold, 90u);
    // The colour is stored with red in the low byte: red 252 (0xFC), green 188 (0xBC) and blue 206
    // (0xCE) make 0x00CEBCFC.
    QCOMPARE(m_data->config.Warning1.BackColor, 0x00CEBCFCu);
    // The running window shows the new grid at once.
    QCOMPARE(window.displayView()->rows(), 2);
    QCOMPARE(window.displayView()->columns(), 5);
    // And the stored record holds it for the next start.
    COMMON_CONFIG stored;
    // The record is reloaded from the store into new objects, so the check does not read the live
    // config.
    CommonConfigDerived derived;
    m_data->configStore().LoadCommonConfig(stored, derived, m_data->folder.root);
    QCOMPARE(stored.CustomerName, QStringLiteral("Bistro Lumen"));
    QCOMPARE(int(stored.DisplayColumns), 5);
}

void TestMainWindow::editUserOpensHistoryAndStatistics()
{
    m_data->login.userName = QStringLiteral("viewer");
    m_data->login.accessType = 2;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int command : {32775, 32776})
        QVERIFY(!window.mainMenu().action(command)->isEnabled());

    m_data->login.userName = QStringLiteral("clerk");
    m_data->login.accessType = 1;
    window.refreshMenu();
    bool history = false;
    // Access 1 opens history. The dialog must open maximised, and query() must succeed on the
    // clock's day, though there are no calls yet.
    QTimer::singleShot(0, this, [&history] {
        auto* dialog = qobject_cast<CHistoryDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(dialog->isMaximized());
        history = dialog->query(); // today: no calls yet
        dialog->reject();
    });
    window.mainMenu().action(32775)->trigger();
    QVERIFY(history);

    bool statistics = false;
    // The same access opens statistics. runCommand(32787) asks for the daily staff chart, and its
    // title changes only when the result arrives, so QTRY waits for it.
    QTimer::singleShot(0, this, [&statistics] {
        auto* dialog = qobject_cast<CStatisticsDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        statistics = dialog->runCommand(32787);
        // The statistic is read off the window thread; its title comes with it.
        QTRY_COMPARE(dialog->windowTitle(),
                     QStringLiteral("Daily Staff Service Passing Percentage Chart (2026/03/09)"));
        dialog->reject();
    });
    window.mainMenu().action(32776)->trigger();
    QVERIFY(statistics);
}

void TestMainWindow::viewSelectors()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Collects which of the three selector buttons are checked; exactly one at a time is expected.
    auto checked = [&window] {
        QList<int> on;
        for (int control : {1122, 1079, 1074})
            if (window.button(control)->isChecked())
                on << control;
        return on;
    };
    QCOMPARE(checked(), QList<int>{1122});
    QVERIFY(window.view(CVarnickDlg::DisplayView)->isVisible());
    QCOMPARE(window.button(1122)->text(), QStringLiteral("Display View"));

    // The clicked selector is the current one, so it stays checked and the same view stays
    // visible.
    window.button(1122)->click(); // already selected: nothing changes
    QCOMPARE(checked(), QList<int>{1122});
    QVERIFY(window.view(CVarnickDlg::DisplayView)->isVisible());

    // Choosing a view hides the other two and checks only its own selector.
    window.button(1074)->click();
    QCOMPARE(checked(), QList<int>{1074});
    QCOMPARE(window.currentView(), CVarnickDlg::ReportView);
    QVERIFY(window.view(CVarnickDlg::ReportView)->isVisible());
    QVERIFY(!window.view(CVarnickDlg::DisplayView)->isVisible());
    QVERIFY(!window.view(CVarnickDlg::LayoutView)->isVisible());

    window.button(1079)->click();
    QCOMPARE(checked(), QList<int>{1079});
    QVERIFY(window.view(CVarnickDlg::LayoutView)->isVisible());
}

void TestMainWindow::closeAsksUnlessTheTrayKeepsItRunning_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");
    // TrayIcon is the stored option; answer is what the confirm box returns; ends tells whether
    // the window must close.
    QTest::newRow("No keeps the window") << false << int(CMsgDlg::IDNO) << false;
    QTest::newRow("Yes ends it") << false << int(CMsgDlg::IDYES) << true;
    // Without a notification area the tray option cannot hide the window.
    QTest::newRow("tray option without a notification area asks") << true << int(CMsgDlg::IDNO) << false;
}

void TestMainWindow::closeAsksUnlessTheTrayKeepsItRunning()
{
    QFETCH(bool, tray);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    m_data->config.TrayIcon = tray ? 1 : 0;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CMsgDlg::setNextAnswer(answer);
    // close() may report false only if the window is meant to stay; the confirm box must have been
    // asked in every row.
    QVERIFY(!window.close() || ends);
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Do you really want to exit the system?"));
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Confirm"));
    QCOMPARE(window.isVisible(), !ends);
    // A confirmed exit ends the window with Accepted.
    if (ends)
        QCOMPARE(window.result(), int(QDialog::Accepted));
}

void TestMainWindow::enterAndEscapeDoNothing()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The keys are sent to the window itself, and none of them may close it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(&window, key);
    QVERIFY(window.isVisible());
}

void TestMainWindow::clockText_data()
{
    QTest::addColumn<int>("dateFormat");
    QTest::addColumn<QString>("expected");
    QTest::newRow("year/month/day") << 0 << "2026/03/09 14:05:07";
    QTest::newRow("month/day/year") << 1 << "03/09/2026 14:05:07";
    QTest::newRow("day/month/year") << 2 << "09/03/2026 14:05:07";
    // An unknown format number, here 9, falls back to the first format.
    QTest::newRow("any other value as year/month/day") << 9 << "2026/03/09 14:05:07";
}

void TestMainWindow::clockText()
{
    QFETCH(int, dateFormat);
    QFETCH(QString, expected);
    // The static formatter is checked with a fixed moment. The window's status bar must then give
    // the same text for the clock's own time, which is that same moment.
    QCOMPARE(CVarnickDlg::clockText(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7)), dateFormat), expected);
    // The window reads the date format from the config, so it is set before the window is made.
    m_data->config.DateFormat = static_cast<quint8>(dateFormat);
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // The status bar shows the clock's time.
    QCOMPARE(window.clockDisplay(), expected);
}

void TestMainWindow::controlsFollowTheWindowSize()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.showNormal();
    // Sizes follow the window's width and height, so a fixed 1000 by 700 window gives fixed
    // rectangles. For example, 1121 spans 960 to 998, one pixel short of the right edge.
    window.resize(1000, 700);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.width(), 1000);
    QCOMPARE(window.button(1121)->geometry(), QRect(960, 1, 39, 20));
    QCOMPARE(window.button(1119)->geometry(), QRect(931, 1, 28, 20));
    QCOMPARE(window.button(1066)->geometry(), QRect(902, 1, 28, 20));
    QCOMPARE(window.button(1011)->geometry(), QRect(872, 4, 16, 20));
    QCOMPARE(window.button(1122)->geometry(), QRect(580, 48, 130, 32));
    QCOMPARE(window.button(1074)->geometry(), QRect(860, 48, 130, 32));
    // The view fills the width from y 80 to 650, between the button bar and a 50-pixel status bar
    // at the bottom.
    QCOMPARE(window.view(CVarnickDlg::DisplayView)->geometry(), QRect(0, 80, 1000, 570));
    // The status bar is laid out from the right: the clock takes 820 to 1000, the port 670 to 818
    // and the message ends at 668, a 2-pixel gap between each pair.
    QCOMPARE(window.clockRect(), QRect(820, 650, 180, 50));
    QCOMPARE(window.portRect().left(), 670);
    QCOMPARE(window.portRect().right() + 1, 818);
    QCOMPARE(window.messageRect().right() + 1, 668);
    QVERIFY(!window.testButton(1151)->isVisible());
    // Of the test buttons, 1151 is hidden at this size while 1152 is present with its short label.
    QCOMPARE(window.testButton(1152)->text(), QStringLiteral("1 C"));
}

void TestMainWindow::aboutBoxBranding_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedCopyright");
    QTest::newRow("empty keys keep the defaults") << ""
                                                  << ""
                                                  << "Corvelle"
                                                  << "Copyright (C) Varnick";
    QTest::newRow("stored keys replace them") << "Bistro"
                                              << "(C) Bistro Ltd"
                                              << "Bistro"
                                              << "(C) Bistro Ltd";
}

void TestMainWindow::aboutBoxBranding()
{
    QFETCH(QString, appName);
    QFETCH(QString, copyright);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedCopyright);
    // The values go in as UTF-16 text. Restarting the data context makes the about box read them
    // anew from the store.
    ConfigStore store = m_data->configStore();
    store.writeValue(QStringLiteral("AppName"), TextField::toUtf16Value(appName));
    store.writeValue(QStringLiteral("CopyRight"), TextField::toUtf16Value(copyright));
    store.writeValue(QStringLiteral("Icon"), QByteArray("no picture"));
    m_data->shutdown();
    QVERIFY(m_data->start(m_dir->path()));

    CAboutDlg about(*m_data);
    QCOMPARE(about.appNameLabel()->text(), expectedName);
    QCOMPARE(about.copyrightLabel()->text(), expectedCopyright);
    QCOMPARE(about.windowTitle(), QStringLiteral("About %1").arg(expectedName));
    // The stored icon bytes are not an image, so the box must show no icon and still open.
    QVERIFY(about.icon().isNull()); // an icon that does not decode is simply not drawn
}

void TestMainWindow::autorunEntry()
{
    QTemporaryDir config;
    // With test mode off, QStandardPaths follows XDG_CONFIG_HOME, which points into the temporary
    // folder. The entry is written there instead of into the user's real configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QStandardPaths::setTestModeEnabled(false);
    const QString path = Autorun::entryPath();
    QVERIFY(path.startsWith(config.path()));
    QVERIFY(Autorun::set(true, QStringLiteral("/opt/var nick/bin/varnick")));
    QFile entry(path);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    // The Exec line quotes the path, because the path holds a space.
    QVERIFY(text.contains("Exec=\"/opt/var nick/bin/varnick\"\n"));
    QVERIFY(Autorun::isEnabled());
    QVERIFY(Autorun::set(false));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(Autorun::set(false)); // nothing to remove is no failure
    qunsetenv("XDG_CONFIG_HOME");
}

void TestMainWindow::testButtonsRecordCalls()
{
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // Three calls from 1151 and one from 1153 make four open calls, and the report has a row for
    // each.
    for (int i = 0; i < 3; ++i)
        window.testButton(1151)->click();
    window.testButton(1153)->click();
    QCOMPARE(window.board().openCalls(), 4);
    QCOMPARE(window.reportView()->rowCount(), 4);
    QVERIFY(window.statusText().contains(QLatin1String("(0002)")));
    // 1152 closes button 1's three calls and leaves one open; the three closed ones are recorded
    // as State 2 rows, all for address 1.
    window.testButton(1152)->click();
    QCOMPARE(window.board().openCalls(), 1);
    QCOMPARE(window.reportView()->rowCount(), 1);

    Statement rows = m_data->db->prepare(
        QStringLiteral("SELECT count(*), min(Addr), max(Addr), min(State), max(State) FROM TB_CallRecord"));
    QVERIFY(rows.next());
    QCOMPARE(rows.int64(0), 3);
    QCOMPARE(rows.int64(1), 1);
    QCOMPARE(rows.int64(2), 1);
    QCOMPARE(rows.int64(3), 2);
    QCOMPARE(rows.int64(4), 2);
}

void TestMainWindow::simulatorPressesBecomeRecords()
{
    // Button 12 is registered before the link opens, so its calls carry its name.
    m_data->db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (12, 'Terrace 3')"));
    m_data->lists.loadCallers(*m_data->db);
    ReceiverSim sim;
    // The simulator's clock is set to 12:00:00, which is 43200 s into the day, the ProcTime
    // checked after the cancel.
    QVERIFY(sim.start({QStringLiteral("--time"), QStringLiteral("12:00:00")}));
    // The override points the program's port 1 at the simulator's end of the link, so opening COM1
    // reaches it.
    m_data->settings.serialPortOverrides[1] = sim.peerPath();
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    m_link->open(m_data->config.ComPort);
    QCOMPARE(window.portStatusText(), QStringLiteral("COM1 9600bps,8,1"));

    // Two presses of button 12 with different keys make two open calls, which share one block.
    sim.command(QStringLiteral("press 12 11"));
    sim.command(QStringLiteral("press 12 3"));
    QTRY_COMPARE(window.board().openCalls(), 2);
    QCOMPARE(window.displayView()->block(0).count, 2);
    QVERIFY(window.statusText().endsWith(QLatin1String("Terrace 3 Unknow")));

    // The link's ticks escalate the calls by the window's clock.
    m_data->config.Warning1.Threshold = 60;
    m_data->config.Warning2.Threshold = 120;
    m_data->config.FinalThreshold = 180;
    // The window's clock moves past the first threshold, and the link's own ticks must then raise
    // the first call to state 3 without any tick from the test.
    m_clock.advance(61'000);
    QTRY_VERIFY_WITH_TIMEOUT(window.board().calls().front().State == 3, 3000);

    sim.command(QStringLiteral("cancel 12"));
    QTRY_COMPARE(window.board().openCalls(), 0);
    // A cancel records both calls with the simulator's time as ProcTime, 43200, and the display
    // then shows no call.
    QCOMPARE(
        scalar(*m_data->db, QStringLiteral("SELECT count(*) FROM TB_CallRecord WHERE Addr = 12 AND State = 2 "
                                           "AND CallerName = 'Terrace 3' AND ProcTime = 43200")),
        2);
    QVERIFY(!window.displayView()->block(0).hasCall);
}

void TestMainWindow::adminRegistersButtonsAndTheirCallsShowTheNewNames()
{
    // The terrace plan, button 12 at 50, 60 on it, and a user Bo to put on duty. The admin login
    // lets the settings command run.
    execSql(*m_data->db, QStringLiteral("INSERT INTO TB_Layer (ID, LayerName) VALUES (1, 'Terrace')"));
    execSql(*m_data->db,
            QStringLiteral(
                "INSERT INTO TB_Caller (Addr, SName, LayerID, x, y) VALUES (12, 'Terrace 3', 1, 50, 60)"));
    execSql(*m_data->db, QStringLiteral("INSERT INTO TB_Users (UName, Type) VALUES ('Bo', 1)"));
    m_data->lists.loadCallers(*m_data->db);
    ReceiverSim sim;
    // The simulator waits 100 ms before confirming each registration, so the register click must
    // wait for the replies.
    QVERIFY(sim.start({QStringLiteral("--press-delay"), QStringLiteral("100")}));
    m_data->settings.serialPortOverrides[1] = sim.peerPath();
    m_data->login.userName = QStringLiteral("boss");
    m_data->login.accessType = 0;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    m_link->open(m_data->config.ComPort);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    bool edited = false;
    QTimer::singleShot(0, this, [this, &edited] {
        auto* settings = qobject_cast<CSettingDlg*>(QApplication::activeModalWidget());
        QVERIFY(settings);
        settings->selectPage(CSettingDlg::CallButtonsPage);
        auto* buttons = qobject_cast<CCallerSetDlg*>(settings->currentPage());
        QVERIFY(buttons);
        // Row 0 is button 12; only its name changes, so its stored position must survive.
        CallerDefinition renamed = *buttons->rows().at(0);
        renamed.SName = QStringLiteral("Terrace 3b");
        buttons->modifyRow(0, renamed);
        for (int address : {41, 42, 43}) {
            CallerDefinition added;
            added.Addr = static_cast<quint16>(address);
            added.SName = QStringLiteral("Garden %1").arg(address);
            added.WarningTone = 2;
            buttons->addButton(added);
        }
        // Rows 1 to 3 are the three added buttons, selected so that the register click sends
        // exactly them.
        for (int row = 1; row < 4; ++row)
            buttons->list()->setRowSelected(row, true);
        // Runs until the receiver has confirmed all three.
        buttons->findChild<CMyButton*>(QStringLiteral("registerButton"))->click();
        // A successful registration clears the selection.
        QCOMPARE(buttons->list()->selectedCount(), 0);

        settings->selectPage(CSettingDlg::TimetablePage);
        auto* timetable = qobject_cast<COndutySetDlg*>(settings->currentPage());
        QVERIFY(timetable);
        ONDUTY_ITEM duty;
        duty.UName = QStringLiteral("Bo");
        duty.LayerID = 1;
        // An entry with only a user and a layer covers the whole day for every button on that
        // layer.
        timetable->addEntry(duty); // all day, every button of the terrace
        settings->applyButton()->click();
        QVERIFY(!settings->applyButton()->isEnabled());
        edited = true;
        settings->accept();
    });
    window.mainMenu().action(32773)->trigger();
    QVERIFY(edited);
    // Exactly three REGISTER lines reached the simulator, one per added button; button 12 was not
    // registered again.
    QCOMPARE(sim.lines().filter(QStringLiteral("REGISTER device=")).size(), 3);

    sim.command(QStringLiteral("press 12 1"));
    QTRY_COMPARE(window.board().openCalls(), 1);
    // After apply, calls take the new name and the person on duty.
    QCOMPARE(window.board().calls().front().CallerName, QStringLiteral("Terrace 3b"));
    QCOMPARE(window.board().calls().front().SERPersonnel, QStringLiteral("Bo"));
    sim.command(QStringLiteral("press 42 1"));
    QTRY_COMPARE(window.board().openCalls(), 2);
    QTRY_VERIFY(window.statusText().contains(QLatin1String("Garden 42")));
    // The rename kept the button's position at x = 50.
    QCOMPARE(scalar(*m_data->db, QStringLiteral("SELECT x FROM TB_Caller WHERE Addr = 12")), 50);
}

void TestMainWindow::portThatCannotOpen_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    // A port whose device path does not exist, and no port at all (-1); both must show the open
    // failure.
    QTest::newRow("a device that is not there") << 3 << "/dev/ttyUSB-missing";
    QTest::newRow("no port chosen") << -1 << "";
}

void TestMainWindow::portThatCannotOpen()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    m_data->config.ComPort = port;
    if (!device.isEmpty())
        m_data->settings.serialPortOverrides[port] = device;
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    m_link->open(m_data->config.ComPort);
    // The status names the port number even when it is -1.
    QCOMPARE(window.portStatusText(), QStringLiteral("COM%1 open failure").arg(port));
    QVERIFY(!m_link->isWorking());

    // Choosing a port that works afterwards brings the link up, as the
    // settings do.
    ReceiverSim sim;
    QVERIFY(sim.start());
    m_data->settings.serialPortOverrides[4] = sim.peerPath();
    // Changing the port through settingsEffects both stores the new number and reopens the link on
    // it.
    window.settingsEffects().changeComPort(4);
    QCOMPARE(m_data->config.ComPort, 4);
    QCOMPARE(window.portStatusText(), QStringLiteral("COM4 9600bps,8,1"));
    QVERIFY(m_link->isWorking());
}

void TestMainWindow::automaticExportFromTheStartOfTheProgram()
{
    // Per day, with calls recorded yesterday (8 March 2026) and today.
    m_data->config.ExportPeriod = 1;
    // The setting is saved to the store, because the program started below reads its own copy from
    // there.
    QVERIFY(m_data->configStore().SaveCommonConfig(m_data->config));
    // Two calls on the day before the first run and one on that run's day.
    execSql(*m_data->db, QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) VALUES "
                                        "(20260308, 36000, 1), (20260308, 72000, 2), (20260309, 3600, 1)"));
    // root and key are copied before m_data is released, because runAt and storedLastDay need them
    // afterwards.
    const QString root = m_dir->path();
    const QDir exportDir(m_data->folder.exportDir);
    const QString key = m_data->settings.databasePassword;
    // The program makes its own context, language and link.
    m_link.reset();
    m_language.reset();
    m_data.reset();

    // Runs the program at a time until its automatic export is idle.
    const auto runAt = [&](const QDateTime& now) {
        // The clock is set before the program starts, so the program's start-up export check sees
        // this time. After 300 ms the QTimer callback finds the program's window, waits up to 10 s
        // for the exporter to go idle and rejects the window, after which InitInstance returns 0.
        m_clock.setNow(now);
        QTimer::singleShot(300, this, [] {
            CVarnickDlg* window = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<CVarnickDlg*>(top))
                    window = found;
            }
            QVERIFY(window);
            QTRY_VERIFY_WITH_TIMEOUT(!window->autoExporter().busy(), 10000);
            window->done(QDialog::Rejected);
        });
        CVarnickApp program(root);
        program.setClock(m_clock);
        QCOMPARE(program.InitInstance(), 0);
    };
    const auto storedLastDay = [&] {
        // Reads the stored export state through its own database connection, since the program has
        // closed its own by then.
        auto db = openTestDatabase(root, key);
        AUTO_EXPORT_STATE state;
        ConfigStore(*db).LoadAutoExportState(state);
        return state.LastDay;
    };
    const QDir::Filters files = QDir::Files | QDir::Hidden;

    runAt(QDateTime(QDate(2026, 3, 9), QTime(14, 5)));
    // Only the finished day is exported; the run's own day, still under way, is not.
    QCOMPARE(exportDir.entryList(files), QStringList{"Day_20260308.xlsx"});
    QCOMPARE(storedLastDay(), 20260308);

    // The next start on the same day writes nothing again.
    QVERIFY(QFile::remove(exportDir.filePath(QStringLiteral("Day_20260308.xlsx"))));
    // The file is removed first; a second run on the same day must not write it again, which the
    // empty folder shows.
    runAt(QDateTime(QDate(2026, 3, 9), QTime(16, 0)));
    QCOMPARE(exportDir.entryList(files), QStringList{});

    // Off for three days: every missed day.
    runAt(QDateTime(QDate(2026, 3, 12), QTime(9, 0)));
    // Three days later, the program writes one file per finished day since the last export,
    // including days with no calls, and stores the day before the run as LastDay.
    QCOMPARE(exportDir.entryList(files),
             (QStringList{"Day_20260309.xlsx", "Day_20260310.xlsx", "Day_20260311.xlsx"}));
    QCOMPARE(storedLastDay(), 20260311);
}

void TestMainWindow::finishedWorkShowsOnTheStatusLine()
{
    m_data->login = LoginState{QStringLiteral("boss"), 0};
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A password change.
    {
        // The dialog's form is filled and accepted directly. Its result must be Accepted, and the
        // window's status line then tells of the change without offering a folder.
        CModiPassDlg form(*m_data, &window);
        form.findChild<QLineEdit*>(QStringLiteral("oldPasswordEdit"))->setText(QStringLiteral("pw"));
        form.findChild<QLineEdit*>(QStringLiteral("newPasswordEdit"))->setText(QStringLiteral("new-pw"));
        form.findChild<QLineEdit*>(QStringLiteral("confirmPasswordEdit"))->setText(QStringLiteral("new-pw"));
        form.accept();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QCOMPARE(window.statusText(), QStringLiteral("The password of boss changed."));
    QVERIFY(window.statusFolder().isEmpty());

    // An export, on a desktop with no program for workbooks: the status line
    // names the file, and a click on it opens its folder.
    const QString file = m_dir->filePath(QStringLiteral("Out/History.xlsx"));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QStringList opened;
    // The opener is replaced so that opening a folder is recorded instead of started.
    ExportTask::setOpener([&opened](const QString& path) { opened << path; });
    // The next file chooser returns this path without showing a dialog.
    Choosers::setNextFileName(file);
    const QString target = ExportTask::chooseTarget(&window, *m_data, QStringLiteral("History"));
    QCOMPARE(target, file);
    Workbook::Result result;
    // A Written outcome needs the file to be there, so the test makes it by opening it for
    // writing.
    result.outcome =
        QFile(target).open(QIODevice::WriteOnly) ? Workbook::Result::Written : Workbook::Result::Failed;
    const QString written = ExportTask::conclude(&window, *m_data, result, target);
    QCOMPARE(written, file);
    QCOMPARE(window.statusText(), QStringLiteral("Exported to %1. Click here to open its folder.").arg(file));
    QCOMPARE(window.statusFolder(), QFileInfo(file).absolutePath());
    opened.clear();
    // A click in the middle of the message area hands the file's folder to the opener.
    QTest::mouseClick(&window, Qt::LeftButton, {}, window.messageRect().center());
    QCOMPARE(opened, QStringList{QFileInfo(file).absolutePath()});
    // The default opener is put back before the test ends.
    ExportTask::setOpener({});

    // Whatever the status line says next ends the offer.
    window.setStatusText(QStringLiteral("Table 4 calls"));
    QVERIFY(window.statusFolder().isEmpty());
}

void TestMainWindow::failedAutomaticExportShowsUntilItSucceeds()
{
    // The export folder does not exist at first. The check at window start must fail, and the
    // failure must last until the folder is created.
    const QString drive = m_dir->filePath(QStringLiteral("Drive"));
    m_clock.setNow(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7)));
    m_data->config.ExportPeriod = 1;
    m_data->config.ExportDir = drive; // a drive not mounted
    execSql(*m_data->db, QStringLiteral("INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) VALUES "
                                        "(20260308, 36000, 1)"));
    TestWindow live(*m_data, *m_language, *m_link, m_clock);
    CVarnickDlg& window = live.window;
    // The warning must begin with this text, which names the full path of the file that could not
    // be written.
    const QString failed = QStringLiteral("The automatic export of %1 failed")
                               .arg(QDir(drive).filePath(QStringLiteral("Day_20260308.xlsx")));
    const auto exportWarning = [&window, &failed] {
        const QStringList warnings = window.warnings();
        return std::any_of(warnings.begin(), warnings.end(),
                           [&failed](const QString& warning) { return warning.startsWith(failed); });
    };
    // The check at the start fails: the amber band says so.
    QTRY_VERIFY_WITH_TIMEOUT(exportWarning(), 10000);
    QVERIFY(!window.autoExporter().busy());

    // A later check that fails again keeps it; one that succeeds clears it.
    emit window.autoExportCheckDue();
    // A second check while the folder is still missing fails again, and the warning stays.
    QTRY_VERIFY(!window.autoExporter().busy());
    QVERIFY(exportWarning());
    // With the folder present, the next check writes the file and the warning goes.
    QVERIFY(QDir().mkpath(drive));
    emit window.autoExportCheckDue();
    QTRY_VERIFY_WITH_TIMEOUT(!exportWarning(), 10000);
    QVERIFY(QFileInfo::exists(QDir(drive).filePath(QStringLiteral("Day_20260308.xlsx"))));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
