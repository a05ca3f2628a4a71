#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class LanguageManager;
class QAction;
class QActionGroup;
class QMenu;
struct LoginState;

// One command of the main menu: where it sits, who may use it and what it
// does. The rows are listed in menu order; a command that appears in two
// popups ("Exit") has a row in each.
struct MenuCommand
{
    // Anyone may run it, logged in or not.
    static constexpr int Anyone = -2;

    int command = 0;
    // The popup that holds it: "Main", "Task", or inside "Statistic" the
    // popups "StaffStatistic", "PositionStatistic", "Comprehensive" (or
    // "Statistic" itself).
    QString popup;
    // The weakest access type that may use it: 0 Admin, 1 Edit, or Anyone.
    int minimumAccess = Anyone;
    // Empty while the command's window does not exist: disabled for everyone.
    // Commands that another window handles (the statistics popup) leave it
    // empty and are enabled by their window.
    std::function<void()> handler;
};

// The main menu built from one table of commands. Texts come from the
// current language (the language manager keeps only texts); a language
// change gives every item its new text in place. The "Language" submenu,
// present when at least one usable pack exists, sits before the last item of
// "Main" and holds 34000 for the built-in language and 34000 + n for pack n.
// Every command item carries its number as QAction::data().
class MainMenu : public QObject
{
    Q_OBJECT

public:
    MainMenu(LanguageManager& language, QList<MenuCommand> commands, QObject* parent = nullptr);
    ~MainMenu() override;

    // Whether an access type (-1 nobody logged in) may use a command with
    // the given minimum access type.
    static bool accessAllows(int minimumAccess, int accessType);
    // The same for a command of the table; false for unknown commands.
    bool allows(int command, int accessType) const;

    QMenu* menu() const { return m_menu; }
    // "Main", "Statistic", "Task" and the three statistic groups.
    QMenu* popup(const QString& key) const { return m_popups.value(key); }
    // The first item of a command (or a language item), nullptr when none.
    QAction* action(int command) const { return m_actions.value(command); }

    // Rewrites the login item and enables the commands by the login state.
    void refresh(const LoginState& login);
    // Runs a command when the access type allows it and it has a handler;
    // language items select their language (the language manager then
    // announces the change). Whether it ran.
    bool run(int command, int accessType);

private:
    QMenu* popupFor(const QString& key);
    void retranslate();
    void checkCurrentLanguage();
    // "Login", or "Logout <name>" while somebody is logged in.
    QString loginText() const;

    LanguageManager& m_language;
    QList<MenuCommand> m_commands;
    QMenu* m_menu;
    QHash<QString, QMenu*> m_popups;
    QHash<int, QAction*> m_actions;
    QList<QPair<QAction*, int>> m_items; // every command item and its number
    QMenu* m_languageMenu = nullptr;
    QActionGroup* m_languageGroup = nullptr;
    int m_loginAccess = -1;
    QString m_loginName;
};
