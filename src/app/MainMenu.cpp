/*
 * Builds the main menu from a table of MenuCommand rows and runs those commands behind an access
 * check. Each row adds an action to the popup named in the row. That popup is created on demand
 * under the root menu, or under Statistic for the three statistic groups. When language packs
 * exist and a Main popup is present, an exclusive, checkable language submenu (English, then each
 * pack) is inserted into Main. retranslate sets every text at construction and on each language
 * change; refresh records the login, then sets the login text and enables actions by access.
 */
#include "MainMenu.h"

#include "DataContext.h"
#include "LanguageManager.h"
#include "TextFormat.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

// The one command whose text shows login or logout with the user's name instead of its menu text.
constexpr int LoginCommand = 32771;
constexpr int LoginTextId = 204;
constexpr int LogoutTextId = 205;
constexpr int LanguageTitleId = 211;

// A language's own name is shown as it is, "&" included.
QString literalMenuText(QString text)
{
    // A single & would mark a keyboard mnemonic in a Qt menu, so each is doubled to show
    // literally.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

bool isStatisticGroup(const QString& key)
{
    return key == QLatin1String("StaffStatistic") || key == QLatin1String("PositionStatistic") ||
           key == QLatin1String("Comprehensive");
}

} // namespace

MainMenu::MainMenu(LanguageManager& language, QList<MenuCommand> commands, QObject* parent)
    : QObject(parent), m_language(language), m_commands(std::move(commands)), m_menu(new QMenu())
{
    for (const MenuCommand& row : std::as_const(m_commands)) {
        QAction* item = popupFor(row.popup)->addAction(QString());
        item->setData(row.command);
        m_items.append({item, row.command});
        // For a command listed twice, the first row's action answers lookups, while m_items still
        // holds every row.
        if (!m_actions.contains(row.command))
            m_actions.insert(row.command, item);
    }

    const QStringList packs = m_language.languageNames();
    QMenu* main = m_popups.value(QStringLiteral("Main"));
    if (!packs.isEmpty() && main) {
        m_languageMenu = new QMenu(main);
        m_languageGroup = new QActionGroup(m_languageMenu);
        m_languageGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        // English takes index 0, so the pack at position n of languageNames gets command
        // LanguageCommandBase + n + 1.
        QStringList names{QStringLiteral("English")};
        names += packs;
        for (int n = 0; n < names.size(); ++n) {
            QAction* item = m_languageMenu->addAction(literalMenuText(names.at(n)));
            item->setCheckable(true);
            item->setData(LanguageManager::LanguageCommandBase + n);
            m_languageGroup->addAction(item);
            m_actions.insert(LanguageManager::LanguageCommandBase + n, item);
        }
        const QList<QAction*> items = main->actions();
        // Placed before Main's last item, or appended when Main has no items.
        main->insertMenu(items.isEmpty() ? nullptr : items.constLast(), m_languageMenu);
    }

    retranslate();
    // Who may run what does not change with the language: only the texts do.
    connect(&m_language, &LanguageManager::languageChanged, this, &MainMenu::retranslate);
}

MainMenu::~MainMenu()
{
    // The root menu has no parent, so it is deleted here; the popups made through addMenu belong
    // to it.
    delete m_menu;
}

QMenu* MainMenu::popupFor(const QString& key)
{
    if (QMenu* existing = m_popups.value(key))
        return existing;
    // The recursion creates Statistic first when needed, so a statistic group nests under it
    // whatever the row order.
    QMenu* parentMenu = isStatisticGroup(key) ? popupFor(QStringLiteral("Statistic")) : m_menu;
    QMenu* created = parentMenu->addMenu(QString());
    m_popups.insert(key, created);
    return created;
}

bool MainMenu::accessAllows(int minimumAccess, int accessType)
{
    if (minimumAccess == MenuCommand::Anyone)
        return true;
    // 0 Admin may do everything Edit (1) may; View only (2) and nobody (-1)
    // pass no minimum.
    return accessType >= 0 && accessType <= minimumAccess && accessType <= 1;
}

bool MainMenu::allows(int command, int accessType) const
{
    // The first matching row decides; a command not in the table is refused.
    for (const MenuCommand& row : m_commands) {
        if (row.command == command)
            return accessAllows(row.minimumAccess, accessType);
    }
    return false;
}

void MainMenu::retranslate()
{
    for (auto it = m_popups.cbegin(); it != m_popups.cend(); ++it)
        it.value()->setTitle(m_language.menuText(it.key()));
    for (const auto& [item, command] : std::as_const(m_items)) {
        if (command == LoginCommand)
            item->setText(loginText());
        else
            item->setText(m_language.menuText(QString::number(command)));
    }
    if (m_languageMenu)
        m_languageMenu->setTitle(m_language.string(LanguageTitleId));
    checkCurrentLanguage();
}

QString MainMenu::loginText() const
{
    // A negative access type means nobody is logged in.
    return m_loginAccess >= 0 ? formatText(uiString(LogoutTextId), {m_loginName}) : uiString(LoginTextId);
}

void MainMenu::checkCurrentLanguage()
{
    // If no action exists for the current index, for example with no language menu, nothing
    // changes.
    if (QAction* item = m_actions.value(LanguageManager::LanguageCommandBase + m_language.currentLanguage()))
        item->setChecked(true);
}

void MainMenu::refresh(const LoginState& login)
{
    m_loginAccess = login.accessType;
    m_loginName = login.userName;
    // Pairing by index works because the constructor appends one m_items entry per row of
    // m_commands, in order.
    for (int i = 0; i < m_items.size(); ++i) {
        const MenuCommand& row = m_commands.at(i);
        QAction* item = m_items.at(i).first;
        if (row.command == LoginCommand)
            item->setText(loginText());
        // Rows with no handler and no minimum are left alone; a row with a minimum but no handler
        // is disabled.
        if (row.handler || row.minimumAccess != MenuCommand::Anyone)
            item->setEnabled(row.handler && accessAllows(row.minimumAccess, login.accessType));
    }
}

bool MainMenu::run(int command, int accessType)
{
    const int base = LanguageManager::LanguageCommandBase;
    // Offsets 0 through libraryList().size() inclusive go to the language manager: English at 0,
    // then one offset per library.
    if (command >= base && command <= base + m_language.libraryList().size()) {
        const bool changed = m_language.SelectLanguage(command - base);
        // A click has already moved the check mark; put it back when the
        // language stayed.
        checkCurrentLanguage();
        return changed;
    }
    for (const MenuCommand& row : std::as_const(m_commands)) {
        if (row.command != command)
            continue;
        // A row without a handler, or one the access type does not allow, is refused without
        // running anything.
        if (!row.handler || !accessAllows(row.minimumAccess, accessType))
            return false;
        row.handler();
        return true;
    }
    return false;
}
