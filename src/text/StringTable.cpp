/*
 * Parses and checks language packs: UTF-8 text files with [strings], [menu] and [dialogs] sections
 * of key=value lines. parsePack validates the whole file and builds a StringTable only when every
 * line passes. Given the English table, it leaves out strings whose placeholders differ and names
 * them in *refused. builtIn parses the English pack from resources once, and checkPack compares a
 * pack with English, listing refused, missing and unknown entries.
 */
#include "StringTable.h"

#include "DebugOutput.h"
#include "TextFormat.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace {

// The kind of entry on the lines below the latest section header; None until the first header.
enum class Section
{
    None,
    Strings,
    Menu,
    Dialogs
};

// Resolves the escapes \n, \t and \\; false for any other backslash.
bool unescape(QStringView raw, QString* out, QString* problem)
{
    // out is cleared first, so after a failure it holds part of the text. Example: raw a\tb
    // becomes a, a tab, b, while a\q fails.
    out->clear();
    out->reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\')) {
            out->append(c);
            continue;
        }
        // The backslash was the last character, so nothing follows it to escape.
        if (++i == raw.size()) {
            *problem = QStringLiteral("a backslash ends the line");
            return false;
        }
        switch (raw.at(i).unicode()) {
        case 'n':
            out->append(QLatin1Char('\n'));
            break;
        case 't':
            out->append(QLatin1Char('\t'));
            break;
        case '\\':
            out->append(QLatin1Char('\\'));
            break;
        default:
            *problem = QStringLiteral("unknown escape \\%1").arg(raw.at(i));
            return false;
        }
    }
    return true;
}

bool isMenuKey(QStringView key)
{
    // Only ASCII letters, digits and underscore are allowed, and an empty key is refused.
    if (key.isEmpty())
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
    });
}

// A string number: decimal digits only, 1 to 65535.
int stringNumber(QStringView key)
{
    // At most 5 digits keeps toInt in range, and leading zeros pass, so 00012 is 12. Both 0 and
    // 65536 come out as 0, which callers treat as no number.
    if (key.isEmpty() || key.size() > 5)
        return 0;
    if (!std::all_of(key.begin(), key.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return 0;
    const int n = key.toInt();
    return n <= 65535 ? n : 0;
}

} // namespace

const StringTable& StringTable::builtIn()
{
    // Built once, on the first call. A missing or damaged resource is reported and leaves an empty
    // table rather than failing.
    static const StringTable table = [] {
        StringTable parsed;
        QFile file(QStringLiteral(":/strings/English.lang"));
        QString error;
        if (!file.open(QIODevice::ReadOnly))
            debugLine(QStringLiteral("The built-in string table is missing"));
        else if (!parsePack(file.readAll(), &parsed, &error))
            debugLine(QStringLiteral("The built-in string table is damaged: %1").arg(error));
        return parsed;
    }();
    return table;
}

bool StringTable::parsePack(const QByteArray& content, StringTable* out, QString* error,
                            const StringTable* english, QStringList* refused)
{
    // Every failure returns through this, so *error is set only when it is given, and the result
    // is false.
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };

    if (content.isEmpty())
        return fail(QStringLiteral("the file is empty"));
    // These checks run on the raw bytes before any decoding.
    if (content.size() > MaxPackSize)
        return fail(QStringLiteral("the file is larger than %1 bytes").arg(MaxPackSize));
    if (content.contains('\0'))
        return fail(QStringLiteral("the file contains a NUL byte"));
    // Every line ends with a line break, so a file cut short in the middle of
    // a line (or of a character) is recognised.
    if (!content.endsWith('\n'))
        return fail(QStringLiteral("the last line has no line break: the file is cut short"));

    QStringDecoder decoder(QStringDecoder::Utf8); // skips a leading byte order mark
    const QString text = decoder(content);
    // A single invalid byte sequence refuses the whole file.
    if (decoder.hasError())
        return fail(QStringLiteral("the file is not valid UTF-8"));

    StringTable table;
    Section section = Section::None;
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    // The text ends with a line break: the piece after it is empty.
    for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
        // Line numbers in messages start at 1.
        const int lineNo = static_cast<int>(index) + 1;
        const auto lineFail = [&](const QString& problem) {
            return fail(QStringLiteral("line %1: %2").arg(lineNo).arg(problem));
        };

        QStringView line = lines.at(index);
        // Windows line endings are accepted by dropping the carriage return.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;

        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                return lineFail(QStringLiteral("a section name lacks its closing bracket"));
            // Spaces inside the brackets are allowed and case is ignored, so [ Menu ] selects the
            // menu section.
            const QStringView name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            if (name.compare(QLatin1String("strings"), Qt::CaseInsensitive) == 0)
                section = Section::Strings;
            else if (name.compare(QLatin1String("menu"), Qt::CaseInsensitive) == 0)
                section = Section::Menu;
            else if (name.compare(QLatin1String("dialogs"), Qt::CaseInsensitive) == 0)
                section = Section::Dialogs;
            else
                return lineFail(QStringLiteral("unknown section [%1]").arg(name));
            continue;
        }

        // The first = splits the line, so a value may hold further = signs. The value is not
        // trimmed, so spaces after = stay in the text.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return lineFail(QStringLiteral("no \"=\" in the line"));
        // Checked after the = test, so a stray line without = before any section is reported as
        // lacking =.
        if (section == Section::None)
            return lineFail(QStringLiteral("an entry before the first section"));

        const QStringView key = line.left(equals).trimmed();
        QString value;
        QString problem;
        if (!unescape(line.mid(equals + 1), &value, &problem))
            return lineFail(problem);

        if (section == Section::Strings) {
            const int id = stringNumber(key);
            if (id == 0)
                return lineFail(QStringLiteral("\"%1\" is no string number (1 to 65535)").arg(key));
            // A duplicate fails the whole pack rather than letting a later line win.
            if (table.m_strings.contains(id))
                return lineFail(QStringLiteral("string %1 is given twice").arg(id));
            if (english) {
                // A wrong placeholder could read a value that is not there:
                // the English text stands in for this one string.
                const QString mismatch = placeholderMismatch(english->text(id), value);
                if (!mismatch.isEmpty()) {
                    if (refused)
                        refused->append(
                            QStringLiteral("line %1: string %2: %3").arg(lineNo).arg(id).arg(mismatch));
                    // Skipped without failing the pack; without a refused list the problem goes
                    // unreported.
                    continue;
                }
            }
            table.m_strings.insert(id, value);
        } else if (section == Section::Dialogs) {
            // "dialog" names the caption, "dialog.control" a control.
            const qsizetype dot = key.indexOf(QLatin1Char('.'));
            // Examples: 7 is dialog 7's caption (control 0) and 7.3 is its control 3. Both 7. and
            // 7.0 are refused, because a dot must be followed by a control number from 1.
            const int dialog = stringNumber(dot < 0 ? key : key.left(dot));
            const int control = dot < 0 ? 0 : stringNumber(key.mid(dot + 1));
            if (dialog == 0 || (dot >= 0 && control == 0))
                return lineFail(
                    QStringLiteral("\"%1\" is no dialog or dialog.control number (1 to 65535)").arg(key));
            const quint32 packedKey = StringTable::dialogKey(dialog, control);
            if (table.m_dialogs.contains(packedKey))
                return lineFail(QStringLiteral("dialog entry %1 is given twice").arg(key));
            table.m_dialogs.insert(packedKey, value);
        } else {
            if (!isMenuKey(key))
                return lineFail(QStringLiteral("\"%1\" is no menu key").arg(key));
            const QString menuKey = key.toString();
            if (table.m_menu.contains(menuKey))
                return lineFail(QStringLiteral("menu entry %1 is given twice").arg(menuKey));
            table.m_menu.insert(menuKey, value);
        }
    }

    // Checked after all lines, so the language name may appear anywhere in [strings].
    if (table.text(LanguageNameId).trimmed().isEmpty())
        return fail(
            QStringLiteral("string %1, the name of the language, is missing or empty").arg(LanguageNameId));

    // out is written only on success; a failing parse leaves it untouched.
    if (out)
        *out = std::move(table);
    return true;
}

QList<int> StringTable::ids() const
{
    QList<int> result = m_strings.keys();
    // Sorted, so callers such as checkPack's reports get ascending ids whatever the container's
    // order.
    std::sort(result.begin(), result.end());
    return result;
}

QStringList StringTable::checkPack(const QByteArray& content, const StringTable& english)
{
    StringTable pack;
    QString error;
    QStringList problems;
    // A pack that does not parse yields its one error and no comparison.
    if (!parsePack(content, &pack, &error, &english, &problems))
        return {error};

    // Strings whose placeholders differ were left out of `pack`: they are
    // named once, as refused, not again as missing.
    QList<int> refusedIds;
    // Recovers each id from the refused-line format built in parsePack, "line N: string ID:
    // problem", taking the text after ": string " up to the next colon.
    for (const QString& line : std::as_const(problems))
        refusedIds.append(
            line.section(QLatin1String(": string "), 1).section(QLatin1Char(':'), 0, 0).toInt());
    for (const int id : english.ids()) {
        if (!pack.contains(id) && !refusedIds.contains(id))
            problems.append(QStringLiteral("string %1 is missing").arg(id));
    }
    for (const int id : pack.ids()) {
        if (!english.contains(id))
            problems.append(QStringLiteral("string %1 is unknown").arg(id));
    }

    // Keys are sorted so that the report order is the same from run to run.
    const auto sortedKeys = [](const auto& hash) {
        auto keys = hash.keys();
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    for (const QString& key : sortedKeys(english.m_menu)) {
        if (!pack.m_menu.contains(key))
            problems.append(QStringLiteral("menu %1 is missing").arg(key));
    }
    for (const QString& key : sortedKeys(pack.m_menu)) {
        if (!english.m_menu.contains(key))
            problems.append(QStringLiteral("menu %1 is unknown").arg(key));
    }
    const auto dialogName = [](quint32 key) {
        // The dialog number is read from the high 16 bits and the control from the low 16. Control
        // 0 prints as the bare dialog number, as the pack writes a caption.
        const quint32 control = key & 0xFFFF;
        return control == 0 ? QString::number(key >> 16)
                            : QStringLiteral("%1.%2").arg(key >> 16).arg(control);
    };
    for (const quint32 key : sortedKeys(english.m_dialogs)) {
        if (!pack.m_dialogs.contains(key))
            problems.append(QStringLiteral("dialog %1 is missing").arg(dialogName(key)));
    }
    for (const quint32 key : sortedKeys(pack.m_dialogs)) {
        if (!english.m_dialogs.contains(key))
            problems.append(QStringLiteral("dialog %1 is unknown").arg(dialogName(key)));
    }
    // Empty when the pack parses, every string passes its placeholder check, and its string ids,
    // menu keys and dialog keys match English exactly.
    return problems;
}
