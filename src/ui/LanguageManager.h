#pragma once

#include "StringTable.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;

// The interface language: the packs found in the Language folder, the
// current string table, the main menu built in that language, and the item
// lists several windows show.
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    // Command of the "Language" item for the built-in language; pack n has
    // LanguageCommandBase + n.
    static constexpr int LanguageCommandBase = 34000;

    explicit LanguageManager(const QString& languageDir, QObject* parent = nullptr);
    ~LanguageManager() override;

    // The manager created at start-up, or nullptr before that.
    static LanguageManager* instance();

    // Text of a string number in the current language; the built-in English
    // text where the pack lacks the number; empty for an unknown number.
    QString string(int id) const;

    // Menu text of a command number or popup key in the current language,
    // with the same English fallback.
    QString menuText(const QString& key) const;

    int currentLanguage() const { return m_current; }
    // File names of the usable packs, sorted by name.
    QStringList libraryList() const { return m_libraries; }
    // The packs' own names (their string 102), in the order of libraryList().
    QStringList languageNames() const { return m_languageNames; }

    // 0 is the built-in language, n the n-th pack of libraryList(). True when
    // the language changed.
    bool SelectLanguage(int n);
    bool SelectLanguageByName(const QString& fileName);

    // Called with the pack's file name (empty for the built-in language)
    // after every change, to remember the choice.
    void setSaveHook(std::function<void(const QString&)> hook) { m_saveHook = std::move(hook); }

    // Menu 242: its three popups ("Main", "Statistic", "Task"). Every command
    // item carries its command number as QAction::data(); the "Language"
    // submenu (only when a usable pack exists) holds 34000 for the built-in
    // language and 34000 + n for pack n. The menu and its actions live as long
    // as the manager: a language change gives them new texts in place.
    QMenu* mainMenu() const { return m_menu; }
    QMenu* popup(int index) const;
    QAction* action(int command) const;

    QStringList colourNames() const { return m_colourNames; }
    QStringList accessTypeNames() const { return m_accessTypeNames; }
    QStringList genderNames() const { return m_genderNames; }
    QStringList displayModeNames() const { return m_displayModeNames; }
    QStringList displayTypeNames() const { return m_displayTypeNames; }
    QFont boldFont() const { return m_boldFont; }

    // A list text split at "\n": every piece before a "\n" counts, even an
    // empty one; the final piece only when it is not empty. A piece is cut
    // to 255 characters.
    static QStringList splitList(const QString& text);
    static void fillCombo(QComboBox* combo, const QStringList& items);
    void fillComboFromString(QComboBox* combo, int id) const;

signals:
    // The menu has been given the texts of a new language: its owner runs
    // its menu refresh (login text, enabled commands).
    void menuRebuilt();

private:
    struct MenuEntry
    {
        QMenu* popup = nullptr;    // a popup and its key, or
        QAction* action = nullptr; // a command and its number
        QString key;
    };

    void enumeratePacks();
    bool readPack(const QString& fileName, StringTable* out, QString* error) const;
    void buildMenu();
    QMenu* addPopup(QMenu* parent, const QString& key);
    void addCommand(QMenu* popup, int command);
    void retranslateMenu();
    void checkCurrentLanguage();
    void fillLists();

    QString m_dir;
    StringTable m_pack;
    int m_current = 0;
    QStringList m_libraries;
    QStringList m_languageNames;
    QMenu* m_menu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QActionGroup* m_languageGroup = nullptr;
    QList<MenuEntry> m_menuEntries;
    QHash<int, QAction*> m_actions;
    std::function<void(const QString&)> m_saveHook;
    QStringList m_colourNames;
    QStringList m_accessTypeNames;
    QStringList m_genderNames;
    QStringList m_displayModeNames;
    QStringList m_displayTypeNames;
    QFont m_boldFont;
};

// Text of a string number from the current language (built-in English before
// the language manager exists).
QString uiString(int id);
