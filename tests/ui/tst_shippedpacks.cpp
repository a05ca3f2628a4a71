// The language packs that ship with the program: each one lies in the
// Language folder beside the programs as written in the sources, parses as
// the program reads it, gives every string, menu text and dialog text of the
// English table with the English placeholders and as many list items, names
// an installed font for its texts, and is offered under its own name.

#include "LanguageManager.h"
#include "StringTable.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString sourceFolder()
{
    return QStringLiteral(VARNICK_LANGUAGE_SOURCE_DIR);
}

// The Language folder of the build tree's installation, which holds the
// programs and the tests.
QString shippedFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Language");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The keys of the English table by section, as its lines name them.
struct EnglishKeys
{
    QList<int> strings;
    QStringList menu;
    QList<std::pair<int, int>> dialogs;
};

EnglishKeys englishKeys()
{
    EnglishKeys keys;
    QString section;
    const QString text = QString::fromUtf8(readAll(QStringLiteral(":/strings/English.lang")));
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            section = line;
            continue;
        }
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        if (section == QLatin1String("[strings]"))
            keys.strings.append(key.toInt());
        else if (section == QLatin1String("[menu]"))
            keys.menu.append(key);
        else if (section == QLatin1String("[dialogs]"))
            keys.dialogs.append(
                {key.section(QLatin1Char('.'), 0, 0).toInt(), key.section(QLatin1Char('.'), 1, 1).toInt()});
    }
    return keys;
}

// The pack as the program loads it; *error names what made it unusable or
// each entry it refused.
StringTable parseShipped(const QString& name, QString* error)
{
    StringTable pack;
    QStringList refused;
    if (!StringTable::parsePack(readAll(QDir(shippedFolder()).filePath(name)), &pack, error,
                                &StringTable::builtIn(), &refused))
        return {};
    *error = refused.join(QLatin1Char('\n'));
    return pack;
}

} // namespace

class TestShippedPacks : public QObject
{
    Q_OBJECT

private slots:
    void theLanguageFolderHoldsThePacksOfTheSources();
    void everyPackGivesEveryEnglishText_data();
    void everyPackGivesEveryEnglishText();
    void theChinesePackLeavesNoEnglish();
    void thePacksAreOfferedInTheLanguageMenu();
};

void TestShippedPacks::theLanguageFolderHoldsThePacksOfTheSources()
{
    const QStringList sources = QDir(sourceFolder()).entryList({QStringLiteral("Lang*.dll")}, QDir::Files);
    QVERIFY(sources.contains(QStringLiteral("LangZH_CN.dll")));
    QCOMPARE(QDir(shippedFolder()).entryList({QStringLiteral("Lang*.dll")}, QDir::Files), sources);
    for (const QString& name : sources)
        QVERIFY2(readAll(QDir(shippedFolder()).filePath(name)) ==
                     readAll(QDir(sourceFolder()).filePath(name)),
                 qPrintable(name + QStringLiteral(" differs from its source")));
}

void TestShippedPacks::everyPackGivesEveryEnglishText_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : QDir(shippedFolder()).entryList({QStringLiteral("Lang*.dll")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << name;
}

void TestShippedPacks::everyPackGivesEveryEnglishText()
{
    QFETCH(QString, name);
    QString error;
    const StringTable pack = parseShipped(name, &error);
    // Parsed against the English table: a placeholder the English text lacks,
    // misses or has in another order refuses the entry.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // What varnick-admin check-pack lists: nothing missing or unknown.
    const QStringList problems =
        StringTable::checkPack(readAll(QDir(shippedFolder()).filePath(name)), StringTable::builtIn());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    const EnglishKeys english = englishKeys();
    QVERIFY(english.strings.size() > 100);
    QStringList missing;
    for (int id : english.strings) {
        if (!pack.contains(id) || pack.text(id).trimmed().isEmpty()) {
            missing << QString::number(id);
            continue;
        }
        // A list string keeps its items: the windows fill lists from them
        // and store the position of the item chosen.
        const QStringList items = LanguageManager::splitList(StringTable::builtIn().text(id));
        if (items.size() > 1)
            QVERIFY2(LanguageManager::splitList(pack.text(id)).size() == items.size(),
                     qPrintable(QStringLiteral("string %1 has another number of items than %2")
                                    .arg(id)
                                    .arg(items.size())));
    }
    for (const QString& key : english.menu) {
        if (!pack.containsMenu(key) || pack.menuText(key).trimmed().isEmpty())
            missing << QStringLiteral("menu ") + key;
    }
    for (const auto& [dialog, control] : english.dialogs) {
        if (!pack.containsDialog(dialog, control) || pack.dialogText(dialog, control).trimmed().isEmpty())
            missing << QStringLiteral("dialog %1.%2").arg(dialog).arg(control);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));

    // The face of the interface fonts is one the set-up installs, with the
    // glyphs of the pack's language.
    const QString face = pack.text(120);
    QVERIFY2(QFontDatabase::families().contains(face),
             qPrintable(face + QStringLiteral(" is not installed")));
}

void TestShippedPacks::theChinesePackLeavesNoEnglish()
{
    QString error;
    const StringTable pack = parseShipped(QStringLiteral("LangZH_CN.dll"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFontDatabase::writingSystems(pack.text(120)).contains(QFontDatabase::SimplifiedChinese));

    // Every text holds Chinese but the font's face, its character set and
    // the locale name. Menu and dialog texts hold Latin letters only as
    // names (LED, Excel, Varnick, keys A to D); messages name files,
    // commands and settings as they are written.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QStringList names{QStringLiteral("LED"), QStringLiteral("Excel"), QStringLiteral("Varnick")};
    const EnglishKeys english = englishKeys();
    QStringList englishLeft;
    const auto check = [&](const QString& where, const QString& text, bool namesOnly) {
        QString rest = text;
        for (const QString& name : names)
            rest.remove(name);
        if (!text.contains(han) || (namesOnly && rest.contains(word)))
            englishLeft << QStringLiteral("%1 \"%2\"").arg(where, text);
    };
    for (int id : english.strings) {
        if (id != 120 && id != 121 && id != 1160)
            check(QString::number(id), pack.text(id), false);
    }
    for (const QString& key : english.menu)
        check(QStringLiteral("menu ") + key, pack.menuText(key), true);
    for (const auto& [dialog, control] : english.dialogs)
        check(QStringLiteral("dialog %1.%2").arg(dialog).arg(control), pack.dialogText(dialog, control),
              true);
    QVERIFY2(englishLeft.isEmpty(), qPrintable(englishLeft.join(QLatin1Char('\n'))));
}

void TestShippedPacks::thePacksAreOfferedInTheLanguageMenu()
{
    LanguageManager manager(shippedFolder());
    const QStringList packs = QDir(shippedFolder()).entryList({QStringLiteral("Lang*.dll")}, QDir::Files);
    QCOMPARE(manager.libraryList(), packs);
    const auto chinese = packs.indexOf(QStringLiteral("LangZH_CN.dll"));
    QCOMPARE(manager.languageNames().at(chinese), QStringLiteral("简体中文"));

    QVERIFY(manager.SelectLanguage(static_cast<int>(chinese) + 1));
    QCOMPARE(uiString(116), QStringLiteral("连接数据库失败！"));
    QCOMPARE(manager.menuText(QStringLiteral("32779")), QStringLiteral("退出"));
    QCOMPARE(manager.dialogText(106, 1001), QStringLiteral("密码"));
    QCOMPARE(manager.genderNames(), QStringList({QStringLiteral("男"), QStringLiteral("女")}));
    QCOMPARE(manager.boldFont().family(), QStringLiteral("Noto Sans CJK SC"));
}

QTEST_MAIN(TestShippedPacks)

#include "tst_shippedpacks.moc"
