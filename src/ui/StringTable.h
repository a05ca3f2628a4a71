#pragma once

#include <QHash>
#include <QString>

// Interface texts by number. The built-in table holds the English texts;
// a language pack supplies the same numbers in its own language.
class StringTable
{
public:
    // The English table compiled into the program.
    static const StringTable& builtIn();

    // Parses a language pack; false with *error when it is no usable pack.
    static bool parsePack(const QByteArray& content, StringTable* out, QString* error);

    bool contains(int id) const { return m_strings.contains(id); }
    // Empty when the number is unknown.
    QString text(int id) const { return m_strings.value(id); }
    // Menu texts by command number or popup key.
    QString menuText(const QString& key) const { return m_menu.value(key); }

    QHash<int, QString> m_strings;
    QHash<QString, QString> m_menu;
};
