#pragma once

#include "StringTable.h"

#include <QFont>
#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QComboBox;
class QMenu;

// The interface language: the packs found in the Language folder, the
// current string table, the main menu built in that language, and the item
// lists several windows show.
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    explicit LanguageManager(const QString& languageDir, QObject* parent = nullptr);
    ~LanguageManager() override;

    // The manager created at start-up, or nullptr before that.
    static LanguageManager* instance();

    // Text of a string number in the current language; the built-in English
    // text where the pack lacks the number; empty for an unknown number.
    QString string(int id) const;

    int currentLanguage() const { return m_current; }
    QStringList libraryList() const { return m_libraries; }

    // 0 is the built-in language, n the n-th pack of libraryList(). True when
    // the language changed.
    bool SelectLanguage(int n);
    bool SelectLanguageByName(const QString& fileName);

    // Called with the pack's file name (empty for the built-in language)
    // after every change, to remember the choice.
    void setSaveHook(std::function<void(const QString&)> hook) { m_saveHook = std::move(hook); }

    // Menu 242: its three popups ("Main", "Statistic", "Task"). Every command
    // item carries its command number as QAction::data().
    QMenu* mainMenu() const { return m_menu; }
    QMenu* popup(int index) const;
    QAction* action(int command) const;

    QStringList colourNames() const { return m_colourNames; }
    QStringList accessTypeNames() const { return m_accessTypeNames; }
    QStringList genderNames() const { return m_genderNames; }
    QStringList displayModeNames() const { return m_displayModeNames; }
    QStringList displayTypeNames() const { return m_displayTypeNames; }
    QFont boldFont() const { return m_boldFont; }

    // A list text split at "\n" (see the README for the exact rule).
    static QStringList splitList(const QString& text);
    static void fillCombo(QComboBox* combo, const QStringList& items);
    void fillComboFromString(QComboBox* combo, int id) const;

signals:
    // The menu was built anew: its owner runs its menu refresh.
    void menuRebuilt();

private:
    QString m_dir;
    StringTable m_pack;
    int m_current = 0;
    QStringList m_libraries;
    QMenu* m_menu = nullptr;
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
