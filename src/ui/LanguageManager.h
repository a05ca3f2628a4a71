#pragma once

#include "StringTable.h"
#include "Texts.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QTranslator;

// The interface language: the packs found in the Language folder, the
// current string table (numbered strings, menu texts, dialog texts) and the
// item lists several windows show. It keeps texts only: the main menu and
// the dialogs ask it for theirs and follow languageChanged().
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    // Command of the "Language" item for the built-in language; pack n has
    // LanguageCommandBase + n.
    static constexpr int LanguageCommandBase = 34000;

    // Packs are read from `languageDir` (the installation's own) and from
    // `sharedDir` (those that come with an installed program); a pack of the
    // installation's own hides one of the same file name there.
    explicit LanguageManager(const QString& languageDir, const QString& sharedDir = QString(),
                             QObject* parent = nullptr);
    ~LanguageManager() override;

    // The manager created at start-up, or nullptr before that.
    static LanguageManager* instance();

    // Text of a string number in the current language; the built-in English
    // text where the pack lacks the number; empty for an unknown number.
    QString string(int id) const;

    // Menu text of a command number or popup key in the current language,
    // with the same English fallback.
    QString menuText(const QString& key) const;

    // Text of a dialog's caption (control 0) or of one of its controls (its
    // label, for an edit) in the current language, with the same fallback.
    QString dialogText(int dialog, int control = 0) const;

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

    // The language Qt's own dialogs (files, colours) speak: the pack's
    // locale (Texts::LocaleId); empty while Qt speaks its built-in English.
    QString qtLanguage() const { return m_qtLanguage; }

    QStringList colourNames() const { return m_colourNames; }
    QStringList accessTypeNames() const { return m_accessTypeNames; }
    QStringList genderNames() const { return m_genderNames; }
    QStringList displayModeNames() const { return m_displayModeNames; }
    QStringList displayTypeNames() const { return m_displayTypeNames; }
    QFont boldFont() const { return m_boldFont; }
    // The pack's face (string 120) at the given pixel size.
    static QFont packFont(int pixelSize);

    // A list text split at "\n": every piece before a "\n" counts, even an
    // empty one; the final piece only when it is not empty. A piece is cut
    // to 255 characters.
    static QStringList splitList(const QString& text);
    static void fillCombo(QComboBox* combo, const QStringList& items);
    void fillComboFromString(QComboBox* combo, int id) const;

signals:
    // Another language is in use: windows that stay open reload their texts.
    void languageChanged();

private:
    void enumeratePacks();
    bool readPack(const QString& fileName, StringTable* out, QString* error,
                  QStringList* refused = nullptr) const;
    void fillLists();
    void applyQtLanguage();

    QString m_dir;
    QString m_sharedDir;
    int m_current = 0;
    QStringList m_libraries;
    QStringList m_languageNames;
    std::function<void(const QString&)> m_saveHook;
    QStringList m_colourNames;
    QStringList m_accessTypeNames;
    QStringList m_genderNames;
    QStringList m_displayModeNames;
    QStringList m_displayTypeNames;
    QFont m_boldFont;
    std::unique_ptr<QTranslator> m_qtTranslator;
    QString m_qtLanguage;
};
