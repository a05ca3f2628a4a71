#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Interface texts by number. The built-in table holds the English texts;
// a language pack supplies the same numbers in its own language.
//
// A pack is UTF-8 text: "#" comment lines, a [strings] section of
// "number=text" lines, a [menu] section of "command-or-popup=text" lines and
// a [dialogs] section of "dialog=caption" and "dialog.control=text" lines;
// "\n", "\t" and "\\" are the escapes in a text. README.md, "Language packs",
// describes the format in full.
class StringTable
{
public:
    // Packs larger than this are not read.
    static constexpr qint64 MaxPackSize = 4 * 1024 * 1024;
    // The string that names the language; a pack without it is unusable.
    static constexpr int LanguageNameId = 102;

    // The English table compiled into the program, parsed at first use.
    static const StringTable& builtIn();

    // Parses a language pack; false with *error (naming the line where there
    // is one) when it is no usable pack. *out is changed only on success.
    // With `english`, a string must hold exactly the placeholders of the
    // English text of its number (placeholderMismatch()), as a pack the
    // program loads must: one that does not is left out, so the English text
    // shows, and *refused gets a line naming it.
    static bool parsePack(const QByteArray& content, StringTable* out, QString* error,
                          const StringTable* english = nullptr, QStringList* refused = nullptr);

    // What a pack lacks or has too much against the English table: a parse
    // error alone, or one line for each string, menu key and dialog text
    // missing or unknown and each string whose placeholders differ. Empty
    // for a complete pack.
    static QStringList checkPack(const QByteArray& content, const StringTable& english);

    bool contains(int id) const { return m_strings.contains(id); }
    // Empty when the number is unknown.
    QString text(int id) const { return m_strings.value(id); }
    // The string numbers the table defines, in ascending order.
    QList<int> ids() const;
    int size() const { return static_cast<int>(m_strings.size()); }
    bool isEmpty() const { return m_strings.isEmpty() && m_menu.isEmpty() && m_dialogs.isEmpty(); }

    bool containsMenu(const QString& key) const { return m_menu.contains(key); }
    // Menu texts by command number ("32771") or popup key ("Main"); empty
    // when the key is unknown.
    QString menuText(const QString& key) const { return m_menu.value(key); }
    QString menuText(int command) const { return m_menu.value(QString::number(command)); }

    // Dialog texts: the caption (control 0) or the text of a control.
    bool containsDialog(int dialog, int control = 0) const
    {
        return m_dialogs.contains(dialogKey(dialog, control));
    }
    QString dialogText(int dialog, int control = 0) const
    {
        return m_dialogs.value(dialogKey(dialog, control));
    }

private:
    static quint32 dialogKey(int dialog, int control)
    {
        return (static_cast<quint32>(dialog) << 16) | static_cast<quint32>(control & 0xFFFF);
    }

    QHash<int, QString> m_strings;
    QHash<QString, QString> m_menu;
    QHash<quint32, QString> m_dialogs;
};
