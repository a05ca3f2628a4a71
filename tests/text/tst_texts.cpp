/*
 * Tests the language-pack checks of StringTable and the locale-aware name sorting and error texts
 * of Texts. checkPack compares a translated pack with a small English table and returns its
 * problems in a fixed order. The Texts tests install a pack with Texts::setPack and always put the
 * empty one back before comparing. Otherwise a failing comparison would return early and leave the
 * pack in place for the tests after it.
 */
#include "StringTable.h"
#include "Texts.h"

#include <QFile>
#include <QtTest>

namespace {

// A small English table: a few strings with and without placeholders, a
// menu key and a dialog with one control.
const QByteArray english = "[strings]\n"
                           "102=English\n"
                           "117=COM%d open failure\n"
                           "594=Sending message ( %d ) %s\n"
                           "1102=%1: wrong database key, or the file is no database (%2)\n"
                           "[menu]\n"
                           "Main=Main\n"
                           "32771=Login\n"
                           "[dialogs]\n"
                           "106=Login\n"
                           "106.1000=User Name\n";

// The same table in German, complete.
const QByteArray german = "[strings]\n"
                          "102=Deutsch\n"
                          "117=COM%d lässt sich nicht öffnen\n"
                          "594=Nachricht ( %d ) %s wird gesendet\n"
                          "1102=%1: falscher Schlüssel oder keine Datenbank (%2)\n"
                          "[menu]\n"
                          "Main=Hauptmenü\n"
                          "32771=Anmelden\n"
                          "[dialogs]\n"
                          "106=Anmeldung\n"
                          "106.1000=Benutzername\n";

StringTable parsed(const QByteArray& content)
{
    StringTable table;
    QString error;
    // A fixture that does not parse is a fault in the test itself, so the whole run stops rather
    // than one row failing.
    if (!StringTable::parsePack(content, &table, &error))
        qFatal("the fixture does not parse: %s", qPrintable(error));
    return table;
}

} // namespace

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void brokenPacksAreReported_data();
    void brokenPacksAreReported();
    void theBuiltInEnglishTablePasses();
    void namesSortInTheOrderOfTheLanguage_data();
    void namesSortInTheOrderOfTheLanguage();
    void aHeadlineStandsAboveItsDetail();
};

void TestTexts::brokenPacksAreReported_data()
{
    QTest::addColumn<QByteArray>("pack");
    QTest::addColumn<QStringList>("problems");

    // An empty list means the pack is complete and consistent with the English table.
    QTest::newRow("a complete pack passes") << german << QStringList();
    QTest::newRow("a string left out is missing")
        << QByteArray(german).replace("117=COM%d lässt sich nicht öffnen\n", "")
        << QStringList{"string 117 is missing"};
    QTest::newRow("a number the English table lacks is unknown")
        << QByteArray(german).replace("[menu]\n", "4711=Extra\n[menu]\n")
        << QStringList{"string 4711 is unknown"};
    QTest::newRow("menu keys and dialog texts left out or unknown are named")
        << QByteArray(german)
               .replace("32771=Anmelden\n", "32999=Neu\n")
               .replace("106.1000=Benutzername\n", "106.1001=Kennwort\n")
        << QStringList{"menu 32771 is missing", "menu 32999 is unknown", "dialog 106.1000 is missing",
                       "dialog 106.1001 is unknown"};
    QTest::newRow("swapped placeholders are named once, not as missing")
        << QByteArray(german).replace("594=Nachricht ( %d ) %s", "594=Nachricht ( %s ) %d")
        << QStringList{"line 4: string 594: the placeholders are %s %d where the English text has %d %s"};
    // Numbered placeholders such as %1 and %2 may appear in any order, as long as the same set is
    // present.
    QTest::newRow("numbered placeholders may swap")
        << QByteArray(german).replace("1102=%1: falscher Schlüssel oder keine Datenbank (%2)",
                                      "1102=(%2) falscher Schlüssel oder keine Datenbank: %1")
        << QStringList();
    QTest::newRow("a numbered placeholder left out is named")
        << QByteArray(german).replace("keine Datenbank (%2)", "keine Datenbank")
        << QStringList{"line 5: string 1102: the placeholders are %1 where the English text has %1 %2"};
    QTest::newRow("a pack that does not parse is named by its first fault alone")
        << QByteArray(german).replace("[dialogs]\n", "[dialog]\n")
        << QStringList{"line 9: unknown section [dialog]"};
}

void TestTexts::brokenPacksAreReported()
{
    QFETCH(QByteArray, pack);
    QFETCH(QStringList, problems);
    // Every row is checked against the small English table, not the built-in one.
    QCOMPARE(StringTable::checkPack(pack, parsed(english)), problems);
}

void TestTexts::theBuiltInEnglishTablePasses()
{
    QFile file(QStringLiteral(":/strings/English.lang"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The pack shipped in the resources must agree with the built-in table, or every translation
    // checked against it would report false problems.
    QCOMPARE(StringTable::checkPack(file.readAll(), StringTable::builtIn()), QStringList());
}

void TestTexts::namesSortInTheOrderOfTheLanguage_data()
{
    // String 1160 of the pack gives the sorting locale; the rows with an empty value use English
    // order.
    QTest::addColumn<QString>("locale"); // string 1160 of the pack; empty: English
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    const QStringList staff{"王五", "张三", "李四"};
    QTest::newRow("Chinese names sort by their reading in Chinese")
        << "zh_CN" << staff << QStringList{"李四", "王五", "张三"};
    // Without the Chinese locale they sort by character code, not by reading.
    QTest::newRow("in English they keep the order of the characters")
        << "" << staff << QStringList{"张三", "李四", "王五"};
    // Compared as characters, "Table 10" would come before "Table 2", because '1' sorts below '2'.
    QTest::newRow("numbers in a name sort by their value")
        << "" << QStringList{"Table 10", "Table 2", "Bar"} << QStringList{"Bar", "Table 2", "Table 10"};
    QTest::newRow("letter case aside") << "" << QStringList{"bar", "Terrace", "Anna", "anton"}
                                       << QStringList{"Anna", "anton", "bar", "Terrace"};
    QTest::newRow("accents after their letter in German")
        << "de" << QStringList{"Zimmer", "Ärztin", "Bar"} << QStringList{"Ärztin", "Bar", "Zimmer"};
}

void TestTexts::namesSortInTheOrderOfTheLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    StringTable pack;
    // A pack with only its name (102) and the locale (1160) is enough for sortNames.
    QVERIFY(StringTable::parsePack("[strings]\n102=Pack\n1160=" + locale.toUtf8() + "\n", &pack, nullptr));
    Texts::setPack(pack);
    Texts::sortNames(&names);
    // The empty pack is restored before the comparison below, which can return early.
    Texts::setPack({});
    QCOMPARE(names, sorted);
}

void TestTexts::aHeadlineStandsAboveItsDetail()
{
    StringTable pack;
    QVERIFY(StringTable::parsePack("[strings]\n102=Deutsch\n1158=Die Arbeitsmappe wurde nicht geschrieben.\n",
                                   &pack, nullptr));
    Texts::setPack(pack);
    // The detail follows the headline after a newline and keeps its own line breaks.
    const QString shown = operatorError(1158, QStringLiteral("/tmp/a.xlsx\nNo space left on device"));
    const QString bare = operatorError(1158, QString());
    Texts::setPack({});
    QCOMPARE(shown, QStringLiteral(
                        "Die Arbeitsmappe wurde nicht geschrieben.\n/tmp/a.xlsx\nNo space left on device"));
    QCOMPARE(bare, QStringLiteral("Die Arbeitsmappe wurde nicht geschrieben."));
    // With the empty pack installed, the headline comes from the built-in English text.
    QCOMPARE(operatorError(1158, QStringLiteral("x")),
             QStringLiteral("The workbook could not be written.\nx"));
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
