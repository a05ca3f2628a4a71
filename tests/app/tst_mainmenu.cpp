/*
 * Tests MainMenu against a small command table. The menu builds one popup per popup name and nests
 * some popups inside others. It enables or refuses each command by the login's access type and by
 * whether the command has a handler. When a language pack sits in the folder given to
 * LanguageManager, the menu adds a "Language" submenu whose items change the texts of every popup
 * and action. Each test makes its own temporary folder, LanguageManager, table and MainMenu, so no
 * state carries from one test to the next.
 */
#include "DataContext.h"
#include "LanguageManager.h"
#include "MainMenu.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A language pack as a file holds it: "[strings]" entries are keyed by string number and "[menu]"
// entries by popup name or command number. The "%s" in 205 is filled with the logged-in user's
// name, as languageItemsSwitchTheTexts checks with "Abmelden boss".
const QByteArray germanPack = "[strings]\n"
                              "102=Deutsch\n"
                              "205=Abmelden %s\n"
                              "211=Sprache\n"
                              "[menu]\n"
                              "Main=Hauptmenü\n"
                              "32771=Anmelden\n"
                              "32777=Über\n";

void writeFile(const QString& path, const QByteArray& content)
{
    // QVERIFY and QCOMPARE return only from this helper, so a failed write marks the test failed
    // but the caller goes on and must not rely on the file.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

// The command numbers of a popup's items, with -1 for a submenu.
QList<int> commandsOf(const QMenu* menu)
{
    // Each plain action carries its command number in data(); an action that opens a submenu has
    // none, so -1 stands in for it and keeps the positions comparable.
    QList<int> commands;
    for (const QAction* action : menu->actions())
        commands.append(action->menu() ? -1 : action->data().toInt());
    return commands;
}

LoginState loggedIn(const QString& name, int accessType)
{
    // Only the name and the access type are set; every other LoginState member keeps its default.
    LoginState login;
    login.userName = name;
    login.accessType = accessType;
    return login;
}

} // namespace

class TestMainMenu : public QObject
{
    Q_OBJECT

private slots:
    void accessAllows_data();
    void accessAllows();
    void popupsFollowTheTable();
    void languageSubmenuSitsBeforeTheLastItem();
    void refreshEnablesByLoginAndHandler();
    void runHonoursAccessAndHandler();
    void languageItemsSwitchTheTexts();

private:
    QList<MenuCommand> table(QList<int>* ran);
};

// Several entries are built to exercise edge cases: 32775 needs access 1 but has no handler, and
// the three statistics entries have none either. 32779 appears both under "Main" and under "Task".
// "StaffStatistic" and "Comprehensive" become submenus of "Statistic", as popupsFollowTheTable
// shows.
QList<MenuCommand> TestMainMenu::table(QList<int>* ran)
{
    // The handler for a command appends that command's number to *ran, so the list must outlive
    // the menu. The order of ran is the order in which handlers actually ran.
    const auto record = [ran](int command) { return [ran, command] { ran->append(command); }; };
    return {
        {32771, QStringLiteral("Main"), MenuCommand::Anyone, record(32771)},
        {32772, QStringLiteral("Main"), 1, record(32772)},
        {32773, QStringLiteral("Main"), 0, record(32773)},
        {32775, QStringLiteral("Main"), 1, {}},
        {32777, QStringLiteral("Main"), MenuCommand::Anyone, record(32777)},
        {32779, QStringLiteral("Main"), MenuCommand::Anyone, record(32779)},
        {32787, QStringLiteral("StaffStatistic"), MenuCommand::Anyone, {}},
        {32793, QStringLiteral("Comprehensive"), MenuCommand::Anyone, {}},
        {32786, QStringLiteral("Statistic"), MenuCommand::Anyone, {}},
        {32778, QStringLiteral("Task"), MenuCommand::Anyone, record(32778)},
        {32779, QStringLiteral("Task"), MenuCommand::Anyone, record(32779)},
    };
}

// The minimum is the least privileged access type a command accepts, and lower numbers are more
// privileged. With minimum 1, types 0 and 1 pass while 2 and -1 (nobody logged in) fail.
void TestMainMenu::accessAllows_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QList<int>>("allowed"); // of the access types -1, 0, 1, 2
    QTest::newRow("Admin commands: Admin only") << 0 << QList<int>{0};
    QTest::newRow("Edit commands: Admin and Edit") << 1 << QList<int>{0, 1};
    QTest::newRow("commands for anyone: even nobody logged in")
        << int(MenuCommand::Anyone) << QList<int>{-1, 0, 1, 2};
}

void TestMainMenu::accessAllows()
{
    QFETCH(int, minimum);
    QFETCH(QList<int>, allowed);
    for (int accessType = -1; accessType <= 2; ++accessType)
        QCOMPARE(MainMenu::accessAllows(minimum, accessType), allowed.contains(accessType));
}

void TestMainMenu::popupsFollowTheTable()
{
    QTemporaryDir dir;
    LanguageManager language(dir.path());
    QList<int> ran;
    MainMenu menu(language, table(&ran));

    // The top level holds just three items, in the order in which their popup names first appear
    // in the table: Main, Statistic, Task. The nested popups do not show here.
    QCOMPARE(menu.menu()->actions().size(), 3);
    QCOMPARE(menu.menu()->actions().at(0)->menu(), menu.popup("Main"));
    QCOMPARE(menu.menu()->actions().at(1)->menu(), menu.popup("Statistic"));
    QCOMPARE(menu.menu()->actions().at(2)->menu(), menu.popup("Task"));
    QCOMPARE(commandsOf(menu.popup("Main")), QList<int>({32771, 32772, 32773, 32775, 32777, 32779}));
    // The two -1 entries are the StaffStatistic and Comprehensive submenus; they come before 32786
    // even though 32786 sits between them and "Task" in the table.
    QCOMPARE(commandsOf(menu.popup("Statistic")), QList<int>({-1, -1, 32786}));
    QCOMPARE(commandsOf(menu.popup("StaffStatistic")), QList<int>({32787}));
    QCOMPARE(commandsOf(menu.popup("Task")), QList<int>({32778, 32779}));
    QCOMPARE(menu.popup("Main")->title(), QStringLiteral("Main"));
    // Without a pack, titles and texts come from the built-in strings, not from the popup names:
    // "Comprehensive" is shown as "Comprehensive statistics".
    QCOMPARE(menu.popup("Comprehensive")->title(), QStringLiteral("Comprehensive statistics"));
    QCOMPARE(menu.action(32771)->text(), QStringLiteral("Login"));
    QCOMPARE(menu.action(32786)->text(), QStringLiteral("Export to Excel file"));
    // The second "Task" item is the second 32779 entry, which reads "Exit" here.
    QCOMPARE(menu.popup("Task")->actions().at(1)->text(), QStringLiteral("Exit"));
    // Without a usable pack there is no "Language" item.
    QCOMPARE(menu.action(LanguageManager::LanguageCommandBase), nullptr);
}

void TestMainMenu::languageSubmenuSitsBeforeTheLastItem()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    LanguageManager language(dir.path());
    QList<int> ran;
    MainMenu menu(language, table(&ran));

    QMenu* main = menu.popup("Main");
    // The Language submenu goes in at index 5, just before 32779, the last item of "Main". The
    // rest keep their table order.
    QCOMPARE(commandsOf(main), QList<int>({32771, 32772, 32773, 32775, 32777, -1, 32779}));
    QMenu* languages = main->actions().at(5)->menu();
    QCOMPARE(languages->title(), QStringLiteral("Language"));
    // One item for the built-in language and one per pack found. The German pack's item takes its
    // text from string 102 of that pack.
    QCOMPARE(commandsOf(languages), QList<int>({34000, 34001}));
    QCOMPARE(menu.action(34001)->text(), QStringLiteral("Deutsch"));
    // With no choice made yet the built-in language is current, so its item carries the check
    // mark.
    QVERIFY(menu.action(34000)->isChecked());
}

void TestMainMenu::refreshEnablesByLoginAndHandler()
{
    QTemporaryDir dir;
    LanguageManager language(dir.path());
    QList<int> ran;
    MainMenu menu(language, table(&ran));

    // An empty LoginState has access type -1, so only the Anyone commands are enabled, and the
    // login item offers to log in.
    menu.refresh(LoginState{});
    QCOMPARE(menu.action(32771)->text(), QStringLiteral("Login"));
    QVERIFY(menu.action(32771)->isEnabled());
    QVERIFY(!menu.action(32772)->isEnabled());
    QVERIFY(!menu.action(32773)->isEnabled());

    // Access 1 enables 32772 but not 32773, which needs 0. The login item now names the user.
    menu.refresh(loggedIn(QStringLiteral("clerk"), 1));
    QCOMPARE(menu.action(32771)->text(), QStringLiteral("Logout clerk"));
    QVERIFY(menu.action(32772)->isEnabled());
    QVERIFY(!menu.action(32773)->isEnabled());
    // A command whose window does not exist stays disabled for everyone.
    QVERIFY(!menu.action(32775)->isEnabled());

    // Access 0 opens 32773, but 32775 stays off because it has no handler.
    menu.refresh(loggedIn(QStringLiteral("boss"), 0));
    QVERIFY(menu.action(32773)->isEnabled());
    QVERIFY(!menu.action(32775)->isEnabled());
    // The statistics window's commands are left to that window.
    QVERIFY(menu.action(32787)->isEnabled());
}

void TestMainMenu::runHonoursAccessAndHandler()
{
    QTemporaryDir dir;
    LanguageManager language(dir.path());
    QList<int> ran;
    MainMenu menu(language, table(&ran));

    // Each call is refused: access -1 against minimum 1, access 1 against minimum 0, no handler
    // for 32775, and 12345 not in the table. A refused run calls no handler.
    QVERIFY(!menu.run(32772, -1));
    QVERIFY(!menu.run(32773, 1));
    QVERIFY(!menu.run(32775, 0));
    QVERIFY(!menu.run(12345, 0));
    // The accepted runs add their commands to ran in the order of the calls, which the next
    // comparison checks.
    QVERIFY(menu.run(32772, 1));
    QVERIFY(menu.run(32773, 0));
    QVERIFY(menu.run(32777, -1));
    QCOMPARE(ran, QList<int>({32772, 32773, 32777}));

    // Both "Exit" items run the same command.
    ran.clear();
    // Though 32779 appears twice, one run adds it to ran once.
    QVERIFY(menu.run(32779, 2));
    QCOMPARE(ran, QList<int>({32779}));
}

void TestMainMenu::languageItemsSwitchTheTexts()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    LanguageManager language(dir.path());
    QList<int> ran;
    MainMenu menu(language, table(&ran));
    menu.refresh(loggedIn(QStringLiteral("boss"), 0));

    // Choosing the pack's item makes language 1 current and retranslates everything at once. Texts
    // the pack lacks fall back to English: "Task" has no entry and 32772 none either.
    QVERIFY(menu.run(34001, -1));
    QCOMPARE(language.currentLanguage(), 1);
    QCOMPARE(menu.popup("Main")->title(), QStringLiteral("Hauptmenü"));
    QCOMPARE(menu.popup("Task")->title(), QStringLiteral("Task"));
    QCOMPARE(menu.action(32777)->text(), QStringLiteral("Über"));
    QCOMPARE(menu.action(32772)->text(), QStringLiteral("Modify Password"));
    // The login item keeps telling who is logged in, in the new language.
    QCOMPARE(menu.action(32771)->text(), QStringLiteral("Abmelden boss"));
    // The language items belong to the submenu, whose title now comes from string 211 of the pack.
    QCOMPARE(qobject_cast<QMenu*>(menu.action(34000)->parent())->title(), QStringLiteral("Sprache"));
    QVERIFY(menu.action(34001)->isChecked());
    QVERIFY(!menu.action(34000)->isChecked());

    // A pack that has gone since the start leaves the language and its mark.
    QVERIFY(QFile::remove(dir.filePath("LangDE.dll")));
    QVERIFY(menu.run(34000, -1));
    // A click checks the item before the command runs. A failed switch must therefore put the mark
    // back on the current language's item, as the next checks show.
    menu.action(34001)->setChecked(true); // as a click does
    QVERIFY(!menu.run(34001, -1));
    QCOMPARE(language.currentLanguage(), 0);
    QVERIFY(menu.action(34000)->isChecked());
    // Back in the built-in language, the login text is rebuilt with the English pattern.
    QCOMPARE(menu.action(32771)->text(), QStringLiteral("Logout boss"));
}

QTEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
