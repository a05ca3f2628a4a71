/*
 * Qt Test cases for the built-in English string table, language packs and LanguageManager. A pack
 * is a UTF-8 text file named Lang*.dll with [strings], [menu] and [dialogs] sections of
 * number=text entries. Each case writes its packs into a fresh QTemporaryDir and builds a manager
 * over it, so those files are the only packs seen. Index 0 is the built-in language and packs
 * follow from 1; the cases check parsing and refusal rules, the placeholder check against the
 * English text, switching with its save hook and languageChanged signal, and the list helpers.
 * uiString and dialogString follow the language the manager selected.
 */
#include "DebugOutput.h"
#include "LanguageManager.h"
#include "StringTable.h"
#include "TextFormat.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small German pack: some strings, some menu texts, the rest left to the
// English fallback.
const QByteArray germanPack = "# Deutsch\n"
                              "[strings]\n"
                              "102=Deutsch\n"
                              "116=Verbindung zur Datenbank fehlgeschlagen!\n"
                              "120=DejaVu Sans\n"
                              "211=Sprache\n"
                              "568=Verwalter\\nBearbeiten\\nNur ansehen\n"
                              "569=Männlich\\nWeiblich\n"
                              "588=Text\\nUhrzeit\n"
                              "589=Links\\nHoch\n"
                              "590=Rot\\nGrün\\nGelb\n"
                              "1160=de\n"
                              "[menu]\n"
                              "Main=Hauptmenü\n"
                              "Statistic=Statistik\n"
                              "32771=Anmelden\n"
                              "32786=Nach Excel exportieren\n"
                              "[dialogs]\n"
                              "106=Anmeldung\n"
                              "106.1000=Benutzername\n";

// Holds only the language name (102) and string 116, so it counts as a usable pack.
const QByteArray frenchPack = "[strings]\n"
                              "102=Français\n"
                              "116=Connexion à la base de données impossible !\n";

// Truncate lets a case overwrite a pack the manager has already listed, as the case about packs
// changed after enumeration does.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// Each *_data slot supplies rows to the slot of the same name; StringTable, LanguageManager and
// the free text helpers are exercised in isolation.
class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void builtInTexts_data();
    void builtInTexts();
    void builtInLists();
    void withoutPacksTheBuiltInLanguageStays();
    void dialogTexts_data();
    void dialogTexts();
    void packsAreListedByFileName();
    void unusablePacksAreSkipped_data();
    void unusablePacksAreSkipped();
    void packTextsAreDecoded_data();
    void packTextsAreDecoded();
    void packPlaceholdersAreThoseOfTheEnglishText_data();
    void packPlaceholdersAreThoseOfTheEnglishText();
    void numberedPlaceholdersMayChangeTheirOrder();
    void switchingLanguageChangesTextsMenuAndLists();
    void switchingBackRestoresTheBuiltInLanguage();
    void packUnreadableSinceEnumerationLeavesLanguageUnchanged_data();
    void packUnreadableSinceEnumerationLeavesLanguageUnchanged();
    void selectByName_data();
    void selectByName();
    void splitList_data();
    void splitList();
    void fillComboReplacesTheItems();
};

void TestLanguage::builtInTexts_data()
{
    // Each row pairs a string number with its built-in English text; a number that is not in the
    // table reads as an empty string.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");

    QTest::newRow("102 names the built-in language") << 102 << "English";
    QTest::newRow("103 is the information caption") << 103 << "Information";
    QTest::newRow("104 is the error caption") << 104 << "Error";
    QTest::newRow("105 is the confirmation caption") << 105 << "Confirm";
    QTest::newRow("106 is the OK button") << 106 << "OK";
    QTest::newRow("107 is the Cancel button") << 107 << "Cancel";
    QTest::newRow("108 is the Yes button") << 108 << "Yes";
    QTest::newRow("109 is the No button") << 109 << "No";
    QTest::newRow("110 is the Abort button") << 110 << "Abort";
    QTest::newRow("111 is the Retry button") << 111 << "Retry";
    QTest::newRow("112 is the Ignore button") << 112 << "Ignore";
    QTest::newRow("116 reports the failed database") << 116 << "Connect database failed!";
    QTest::newRow("117 reports the port with a number") << 117 << "COM%d open failure";
    QTest::newRow("120 is the face of the fonts") << 120 << "Arial";
    QTest::newRow("205 is the logout item with a name") << 205 << "Logout %s";
    QTest::newRow("211 labels the language submenu") << 211 << "Language";
    QTest::newRow("225 names state 1") << 225 << "No answer";
    QTest::newRow("226 names state 3") << 226 << "1st Warning";
    QTest::newRow("227 names state 4") << 227 << "2nd Warning";
    QTest::newRow("228 names state 5") << 228 << "Final Warning";
    QTest::newRow("229 names state 2") << 229 << "Completed";
    QTest::newRow("230 asks before exit") << 230 << "Do you really want to exit the system?";
    QTest::newRow("301 refuses a login") << 301 << "Invalid user name or password!";
    QTest::newRow("311 refuses the old password") << 311 << "Old password error";
    QTest::newRow("312 refuses the confirmation") << 312 << "Confirm password error";
    QTest::newRow("592 keeps its odd spelling") << 592 << "Message cant't empty!";
    QTest::newRow("751 ends in a blank") << 751 << "Monthly Statistic ";
    QTest::newRow("an unknown number is empty") << 999 << "";
}

void TestLanguage::builtInTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    // No pack is selected here, so the table and uiString must give the same English text.
    QCOMPARE(StringTable::builtIn().text(id), text);
    QCOMPARE(uiString(id), text);
}

void TestLanguage::builtInLists()
{
    // The empty directory holds no packs, so every list comes from the built-in strings, split at
    // line breaks by splitList.
    QTemporaryDir dir;
    LanguageManager manager(dir.path());
    QCOMPARE(manager.colourNames(),
             QStringList({"Red", "Green", "Yellow", "Blue", "Purple", "Cyan", "White"}));
    QCOMPARE(manager.accessTypeNames(), QStringList({"Admin", "Edit", "View only"}));
    QCOMPARE(manager.genderNames(), QStringList({"Male", "Female"}));
    QCOMPARE(manager.displayTypeNames(), QStringList({"Text mode", "Time mode"}));
    QCOMPARE(
        manager.displayModeNames(),
        QStringList({"Continuously Move Left", "Continuously Move Up", "Move Left", "Showing",
                     "Flash Display", "Continuously Move Down", "Continuously Move Right", "Move Right"}));
    QCOMPARE(LanguageManager::splitList(manager.string(511)),
             QStringList({"YYYY/MM/DD", "MM/DD/YYYY", "DD/MM/YYYY"}));
    QCOMPARE(LanguageManager::splitList(manager.string(649)).size(), 10);

    // The bold font takes its face from string 120 and is 18 pixels high and bold; only the face
    // changes with a pack.
    const QFont bold = manager.boldFont();
    QCOMPARE(bold.family(), QStringLiteral("Arial"));
    QCOMPARE(bold.pixelSize(), 18);
    QVERIFY(bold.bold());
}

void TestLanguage::withoutPacksTheBuiltInLanguageStays()
{
    QTemporaryDir dir;
    LanguageManager manager(dir.path());
    // The name matches no pack, and the built-in language is already current, so nothing changes:
    // the call returns false and the save hook stays silent.
    QVERIFY(manager.libraryList().isEmpty());

    QStringList saved;
    manager.setSaveHook([&saved](const QString& name) { saved.append(name); });
    QVERIFY(!manager.SelectLanguageByName(QStringLiteral("langde.dll")));
    QCOMPARE(manager.currentLanguage(), 0);
    QCOMPARE(manager.string(116), QStringLiteral("Connect database failed!"));
    QVERIFY(saved.isEmpty());
}

void TestLanguage::dialogTexts_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("dialog");
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("text"); // null: the pack is refused

    // The section text goes under [dialogs]; "106" names the caption, which dialogText reads with
    // control 0, and "106.1000" names control 1000.
    QTest::newRow("a dialog number alone names the caption")
        << QByteArray("106=Anmeldung") << 106 << 0 << "Anmeldung";
    QTest::newRow("dialog.control names a control") << QByteArray("106.1000=Name") << 106 << 1000 << "Name";
    QTest::newRow("blanks around the key are not part of it")
        << QByteArray(" 107.1133 =Alt") << 107 << 1133 << "Alt";
    QTest::newRow("a control left out shows the English text")
        << QByteArray("106=Anmeldung") << 106 << 1001 << "Password";
    QTest::newRow("a key that is no number is refused") << QByteArray("login=x") << 0 << 0 << QString();
    QTest::newRow("a control that is no number is refused")
        << QByteArray("106.name=x") << 0 << 0 << QString();
    QTest::newRow("a dot without a control is refused") << QByteArray("106.=x") << 0 << 0 << QString();
    // An explicit .0 control is refused, even though control 0 is how the caption is read.
    QTest::newRow("control 0 is refused") << QByteArray("106.0=x") << 0 << 0 << QString();
    QTest::newRow("a number beyond 65535 is refused") << QByteArray("106.70000=x") << 0 << 0 << QString();
    QTest::newRow("an entry given twice is refused")
        << QByteArray("106.1000=a\n106.1000=b") << 0 << 0 << QString();
}

void TestLanguage::dialogTexts()
{
    QFETCH(QByteArray, section);
    QFETCH(int, dialog);
    QFETCH(int, control);
    QFETCH(QString, text);
    QTemporaryDir dir;
    // String 102 is present so that only the [dialogs] entry decides whether the pack is usable.
    writeFile(dir.filePath("LangDE.dll"), "[strings]\n102=Deutsch\n[dialogs]\n" + section + "\n");
    LanguageManager manager(dir.path());
    if (text.isNull()) {
        QVERIFY(manager.libraryList().isEmpty());
        return;
    }
    // Before a pack is selected, the English texts apply: dialog 106 is "Login" and its control
    // 1000 is "User Name".
    QCOMPARE(manager.dialogText(106), QStringLiteral("Login"));
    QCOMPARE(manager.dialogText(106, 1000), QStringLiteral("User Name"));
    // Index 1 is the first pack; index 0 is the built-in language.
    QVERIFY(manager.SelectLanguage(1));
    QCOMPARE(manager.dialogText(dialog, control), text);
    QCOMPARE(dialogString(dialog, control), text);
}

void TestLanguage::packsAreListedByFileName()
{
    // Only regular files named Lang*.dll are listed: German.dll lacks the prefix, LangXX.txt has
    // the wrong suffix and LangDir.dll is a directory.
    QTemporaryDir dir;
    writeFile(dir.filePath("LangFR.dll"), frenchPack);
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    writeFile(dir.filePath("German.dll"), germanPack);
    writeFile(dir.filePath("LangXX.txt"), germanPack);
    QVERIFY(QDir(dir.path()).mkdir("LangDir.dll"));
    LanguageManager manager(dir.path());

    // The list is sorted by file name, so LangDE comes before LangFR although it was written
    // second, and the language names, taken from string 102, follow the same order.
    QCOMPARE(manager.libraryList(), QStringList({"LangDE.dll", "LangFR.dll"}));
    QCOMPARE(manager.languageNames(), QStringList({"Deutsch", "Français"}));
}

void TestLanguage::unusablePacksAreSkipped_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("an empty file") << QByteArray();
    QTest::newRow("a pack without string 102") << QByteArray("[strings]\n103=Hinweis\n");
    QTest::newRow("a pack whose string 102 is blank") << QByteArray("[strings]\n102=  \n103=Hinweis\n");
    QTest::newRow("a pack with 102 only in the menu section") << QByteArray("[menu]\n102=Deutsch\n");
    // The literal is split so that "ais" is not read as more hex digits of the \xe7 escape; that
    // byte alone is not valid UTF-8.
    QTest::newRow("a pack that is not UTF-8") << QByteArray("[strings]\n102=Fran\xe7"
                                                            "ais\n");
    QTest::newRow("a pack with a NUL byte")
        << QByteArray("[strings]\n102=Deutsch\n103=Hin") + '\0' + QByteArray("weis\n");
    // Dropping the last five bytes removes "name\n", so the final line stops in the middle with no
    // line break.
    QTest::newRow("a pack cut short in the middle of a line") << germanPack.left(germanPack.size() - 5);
    // \xc3 starts a two-byte UTF-8 sequence, but the file ends before the second byte.
    QTest::newRow("a pack cut short in the middle of a character") << QByteArray("[strings]\n102=Fran\xc3");
    QTest::newRow("a pack with an unknown escape") << QByteArray("[strings]\n102=Deutsch\n103=a\\qb\n");
    QTest::newRow("a pack with a line that is no entry") << QByteArray("[strings]\n102=Deutsch\nHinweis\n");
    QTest::newRow("a pack with a string number that is no number")
        << QByteArray("[strings]\n102=Deutsch\nx1=a\n");
    QTest::newRow("a pack giving a string twice") << QByteArray("[strings]\n102=Deutsch\n102=Englisch\n");
    QTest::newRow("a pack with entries before any section") << QByteArray("102=Deutsch\n");
    QTest::newRow("a pack with an unknown section") << QByteArray("[windows]\n[strings]\n102=Deutsch\n");
}

void TestLanguage::unusablePacksAreSkipped()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // LangA sorts before LangB, so the bad pack is read first and must not keep the good one out
    // of the list.
    writeFile(dir.filePath("LangA.dll"), content);
    writeFile(dir.filePath("LangB.dll"), frenchPack);
    QStringList reported;
    // The sink captures a local by reference, so it is reset as soon as the manager is built.
    setDebugSink([&reported](const QString& line) { reported.append(line); });
    LanguageManager manager(dir.path());
    setDebugSink(nullptr);

    QCOMPARE(manager.libraryList(), QStringList({"LangB.dll"}));
    // One refused pack gives exactly one report, and that report names the file.
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported.first().contains("LangA.dll"), qPrintable(reported.first()));
    QCOMPARE(manager.languageNames(), QStringList({"Français"}));

    QString error;
    // parsePack also checks a pack with no table to fill and still explains the refusal through
    // error.
    QVERIFY(!StringTable::parsePack(content, nullptr, &error));
    QVERIFY(!error.isEmpty());
}

void TestLanguage::packTextsAreDecoded_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");

    // The C++ literal holds the bytes a\nb\tc\\n, which decode to a, a line break, b, a tab, c, a
    // backslash and n; the escaped backslash does not start a new escape.
    QTest::newRow("\\n, \\t and \\\\ are escapes") << QByteArray("103=a\\nb\\tc\\\\n") << "a\nb\tc\\n";
    QTest::newRow("blanks around the text are kept") << QByteArray("103= Hinweis ") << " Hinweis ";
    QTest::newRow("blanks around the number are not part of it") << QByteArray("  103 =Hinweis") << "Hinweis";
    // A carriage return before the line break is dropped, so files with CRLF line endings read the
    // same.
    QTest::newRow("a carriage return ends the line") << QByteArray("103=Hinweis\r") << "Hinweis";
    QTest::newRow("an equals sign after the first belongs to the text") << QByteArray("103=a=b") << "a=b";
    QTest::newRow("an empty text is a text") << QByteArray("103=") << "";
    QTest::newRow("a hash inside the text is no comment") << QByteArray("103=# %d") << "# %d";
    QTest::newRow("UTF-8 beyond the basic plane is read")
        << QByteArray("103=\xf0\x9f\x94\x94") << "\U0001F514";
}

void TestLanguage::packTextsAreDecoded()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    StringTable table;
    QString error;
    // The pack begins with a UTF-8 byte order mark and a # comment line; both are accepted before
    // the first section.
    const QByteArray pack = "\xef\xbb\xbf# pack\n[strings]\n102=Deutsch\n" + line + "\n";
    QVERIFY2(StringTable::parsePack(pack, &table, &error), qPrintable(error));
    QVERIFY(table.contains(103));
    QCOMPARE(table.text(103), text);
    QCOMPARE(table.text(102), QStringLiteral("Deutsch"));
}

void TestLanguage::packPlaceholdersAreThoseOfTheEnglishText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("refusal"); // empty: the pack is usable

    QTest::newRow("the English placeholders are kept")
        << QByteArray("117=COM%d lässt sich nicht öffnen") << "";
    QTest::newRow("a width of its own is refused")
        << QByteArray("124=Receiver COM%2000000000d does not answer")
        << "line 3: string 124: the placeholders are %2000000000d where the English text has %d";
    QTest::newRow("a zero-padded width of its own is refused")
        << QByteArray("117=COM%03d lässt sich nicht öffnen")
        << "line 3: string 117: the placeholders are %03d where the English text has %d";
    QTest::newRow("a precision of its own is refused")
        << QByteArray("205=Abmelden %.3s")
        << "line 3: string 205: the placeholders are %.3s where the English text has %s";
    // The English text has the same %.4X twice, so a matching precision is kept.
    QTest::newRow("the English precision is kept") << QByteArray("647=Lesen, Adresse: %.4X / %.4X") << "";
    QTest::newRow("a missing placeholder is refused")
        << QByteArray("122=Datensätze warten auf die Datenbank: %s")
        << "line 3: string 122: the placeholders are %s where the English text has %d %s";
    QTest::newRow("an extra placeholder is refused")
        << QByteArray("116=Datenbank %s fehlt!")
        << "line 3: string 116: the placeholders are %s where the English text has none";
    QTest::newRow("reordered placeholders are refused")
        << QByteArray("594=Nachricht ( %s ) Nr. %d wird gesendet")
        << "line 3: string 594: the placeholders are %s %d where the English text has %d %s";
    // %% and a percent sign followed by a blank are plain text, not conversions.
    QTest::newRow("a doubled percent sign is a percent sign")
        << QByteArray("116=Datenbank zu 100%% fehlgeschlagen") << "";
    QTest::newRow("a percent sign before a blank is text")
        << QByteArray("116=Datenbank zu 100 % fehlgeschlagen") << "";
    // A number missing from the English table counts as having no placeholders, so any conversion
    // in it is refused.
    QTest::newRow("a string the English table lacks takes no placeholder")
        << QByteArray("999=%d")
        << "line 3: string 999: the placeholders are %d where the English text has none";
}

void TestLanguage::numberedPlaceholdersMayChangeTheirOrder()
{
    // No English text holds numbered placeholders now; the rule still
    // stands for those that will.
    const QString english = QStringLiteral("Between %1 and %2.");
    // placeholderMismatch returns an empty string when the text is acceptable; numbered
    // placeholders may swap places but must all still be present.
    QCOMPARE(placeholderMismatch(english, QStringLiteral("Zwischen %2 und %1.")), QString());
    QVERIFY(!placeholderMismatch(english, QStringLiteral("Bis %2.")).isEmpty());
}

void TestLanguage::packPlaceholdersAreThoseOfTheEnglishText()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QByteArray pack = "[strings]\n102=Deutsch\n" + line + "\n";
    // The id is the number before the first '=', for example 124 from "124=Receiver ...".
    const int id = line.left(line.indexOf('=')).toInt();
    writeFile(dir.filePath("LangDE.dll"), pack);
    QStringList reported;
    setDebugSink([&reported](const QString& debug) { reported.append(debug); });
    // The manager is built while the sink is set, so the refusal it reports while loading is
    // captured.
    LanguageManager manager(dir.path());
    setDebugSink(nullptr);

    // The loader and the pack check follow the one rule; the pack stays
    // usable either way, only the text that breaks it is refused.
    QStringList refused;
    StringTable table;
    // Passing the built-in table turns on the placeholder check, and refused collects one message
    // for each text it rejects.
    QVERIFY(StringTable::parsePack(pack, &table, nullptr, &StringTable::builtIn(), &refused));
    QCOMPARE(manager.libraryList(), QStringList({"LangDE.dll"}));
    QVERIFY(manager.SelectLanguage(1));
    if (refusal.isEmpty()) {
        QVERIFY(refused.isEmpty());
        QVERIFY(reported.isEmpty());
        // An accepted text shows exactly as written in the pack, decoded from UTF-8.
        QCOMPARE(uiString(id), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
        return;
    }
    QCOMPARE(refused, QStringList({refusal}));
    QVERIFY(!table.contains(id));
    // The English text shows in its place, and one line says why.
    QCOMPARE(uiString(id), StringTable::builtIn().text(id));
    // The report gives the pack's file name, the refusal message and what is shown in place of the
    // refused text.
    QCOMPARE(reported, QStringList({"Language pack LangDE.dll: " + refusal + "; the English text is shown"}));
    // Without the English table to compare with, the text is taken.
    QVERIFY(StringTable::parsePack(pack, &table, nullptr));
    QVERIFY(table.contains(id));
}

void TestLanguage::switchingLanguageChangesTextsMenuAndLists()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    LanguageManager manager(dir.path());
    QStringList saved;
    manager.setSaveHook([&saved](const QString& name) { saved.append(name); });
    // The spy counts languageChanged emissions, so it shows whether a change was announced once or
    // not at all.
    QSignalSpy rebuilt(&manager, &LanguageManager::languageChanged);

    // A successful switch returns true, passes the pack's file name to the save hook and emits
    // languageChanged once.
    QVERIFY(manager.SelectLanguage(1));
    QCOMPARE(manager.currentLanguage(), 1);
    QCOMPARE(saved, QStringList({"LangDE.dll"}));
    QCOMPARE(rebuilt.count(), 1);

    QCOMPARE(manager.string(116), QStringLiteral("Verbindung zur Datenbank fehlgeschlagen!"));
    QCOMPARE(uiString(116), QStringLiteral("Verbindung zur Datenbank fehlgeschlagen!"));
    // String 117 is not in the German pack, so the English text is used.
    QCOMPARE(manager.string(117), QStringLiteral("COM%d open failure"));

    QCOMPARE(manager.menuText("Main"), QStringLiteral("Hauptmenü"));
    // Menu keys the pack lacks fall back too; for 32772 that is the English text "Modify
    // Password".
    QCOMPARE(manager.menuText("Task"), QStringLiteral("Task"));
    QCOMPARE(manager.menuText("32771"), QStringLiteral("Anmelden"));
    QCOMPARE(manager.menuText("32772"), QStringLiteral("Modify Password"));
    QCOMPARE(manager.string(211), QStringLiteral("Sprache"));
    QCOMPARE(manager.dialogText(106), QStringLiteral("Anmeldung"));
    QCOMPARE(manager.dialogText(106, 1000), QStringLiteral("Benutzername"));
    QCOMPARE(manager.dialogText(106, 1001), QStringLiteral("Password"));

    // A list string in the pack replaces the whole English list, so there are three colours
    // instead of seven; colours come from 590, access types from 568, genders from 569, display
    // types from 588 and display modes from 589.
    QCOMPARE(manager.colourNames(), QStringList({"Rot", "Grün", "Gelb"}));
    QCOMPARE(manager.accessTypeNames(), QStringList({"Verwalter", "Bearbeiten", "Nur ansehen"}));
    QCOMPARE(manager.genderNames(), QStringList({"Männlich", "Weiblich"}));
    QCOMPARE(manager.displayTypeNames(), QStringList({"Text", "Uhrzeit"}));
    QCOMPARE(manager.displayModeNames(), QStringList({"Links", "Hoch"}));
    QCOMPARE(manager.boldFont().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(manager.boldFont().pixelSize(), 18);
    QVERIFY(manager.boldFont().bold());
    // Qt's own dialogs speak the pack's language too.
    QCOMPARE(manager.qtLanguage(), QStringLiteral("de"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    // Choosing the language in use again changes nothing.
    QVERIFY(!manager.SelectLanguage(1));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(rebuilt.count(), 1);
}

void TestLanguage::switchingBackRestoresTheBuiltInLanguage()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    LanguageManager manager(dir.path());
    QVERIFY(manager.SelectLanguage(1));
    QStringList saved;
    manager.setSaveHook([&saved](const QString& name) { saved.append(name); });
    QSignalSpy rebuilt(&manager, &LanguageManager::languageChanged);

    QVERIFY(manager.SelectLanguage(0));
    QCOMPARE(manager.currentLanguage(), 0);
    // Going back to the built-in language hands an empty name to the save hook.
    QCOMPARE(saved, QStringList({QString()}));
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(manager.string(116), QStringLiteral("Connect database failed!"));
    QCOMPARE(manager.menuText("Main"), QStringLiteral("Main"));
    QCOMPARE(manager.menuText("32771"), QStringLiteral("Login"));
    QCOMPARE(manager.dialogText(106), QStringLiteral("Login"));
    QCOMPARE(manager.colourNames().size(), 7);
    QCOMPARE(manager.boldFont().family(), QStringLiteral("Arial"));
    // With no pack, qtLanguage is empty and Qt's own texts return to English.
    QCOMPARE(manager.qtLanguage(), QString());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

void TestLanguage::packUnreadableSinceEnumerationLeavesLanguageUnchanged_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QByteArray>("replacement");

    QTest::newRow("a deleted pack") << true << QByteArray();
    QTest::newRow("a pack overwritten with one lacking 102") << false << QByteArray("[strings]\n116=x\n");
}

void TestLanguage::packUnreadableSinceEnumerationLeavesLanguageUnchanged()
{
    QFETCH(bool, remove);
    QFETCH(QByteArray, replacement);
    QTemporaryDir dir;
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    writeFile(dir.filePath("LangFR.dll"), frenchPack);
    // The list is built here with LangDE as 1 and LangFR as 2; the later change to LangFR is
    // noticed only when it is selected and read again.
    LanguageManager manager(dir.path());
    QVERIFY(manager.SelectLanguage(1));
    QStringList saved;
    manager.setSaveHook([&saved](const QString& name) { saved.append(name); });
    QSignalSpy rebuilt(&manager, &LanguageManager::languageChanged);

    if (remove)
        QVERIFY(QFile::remove(dir.filePath("LangFR.dll")));
    else
        writeFile(dir.filePath("LangFR.dll"), replacement);
    // Reading the changed pack fails, so German stays current, the hook is not called and no
    // signal is sent.
    QVERIFY(!manager.SelectLanguage(2));
    QCOMPARE(manager.currentLanguage(), 1);
    QCOMPARE(manager.string(116), QStringLiteral("Verbindung zur Datenbank fehlgeschlagen!"));
    QCOMPARE(manager.menuText("32771"), QStringLiteral("Anmelden"));
    QVERIFY(saved.isEmpty());
    QCOMPARE(rebuilt.count(), 0);
}

void TestLanguage::selectByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("language");

    QTest::newRow("the file name selects its pack") << "LangFR.dll" << 2;
    // Names are matched without regard to case.
    QTest::newRow("the stored lower-case name selects the pack") << "langfr.dll" << 2;
    // An unknown or empty name switches back to the built-in language; the call returns true
    // because the current language was 1.
    QTest::newRow("a name not in the list selects the built-in language") << "LangIT.dll" << 0;
    QTest::newRow("an empty name selects the built-in language") << "" << 0;
}

void TestLanguage::selectByName()
{
    QFETCH(QString, name);
    QFETCH(int, language);
    QTemporaryDir dir;
    writeFile(dir.filePath("LangDE.dll"), germanPack);
    writeFile(dir.filePath("LangFR.dll"), frenchPack);
    LanguageManager manager(dir.path());
    QVERIFY(manager.SelectLanguage(1));

    QVERIFY(manager.SelectLanguageByName(name));
    QCOMPARE(manager.currentLanguage(), language);
}

void TestLanguage::splitList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");

    const QString long300(300, QLatin1Char('x'));
    QTest::newRow("an empty text has no items") << "" << QStringList();
    QTest::newRow("a text without a line break is one item") << "Male" << QStringList({"Male"});
    QTest::newRow("pieces between line breaks are items") << "a\nb\nc" << QStringList({"a", "b", "c"});
    QTest::newRow("an empty piece before a line break is an item") << "a\n\nb" << QStringList({"a", "", "b"});
    QTest::newRow("a line break alone gives one empty item") << "\n" << QStringList({""});
    // A final line break only ends the last item, while a line break on its own gives one empty
    // item.
    QTest::newRow("a trailing line break adds nothing") << "a\nb\n" << QStringList({"a", "b"});
    QTest::newRow("a leading line break gives an empty first item") << "\na" << QStringList({"", "a"});
    // Each item is cut to 255 characters independently of the others.
    QTest::newRow("a long piece is cut to 255 characters")
        << QString(long300 + "\n" + long300) << QStringList({long300.left(255), long300.left(255)});
    // 254 characters plus a surrogate pair make 256 UTF-16 units; cutting at 255 would split the
    // pair, so the character is dropped.
    QTest::newRow("a cut never splits a character outside the basic plane")
        << QString(QString(254, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F514"))
        << QStringList({QString(254, QLatin1Char('x'))});
}

void TestLanguage::splitList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(LanguageManager::splitList(text), items);
}

void TestLanguage::fillComboReplacesTheItems()
{
    QTemporaryDir dir;
    LanguageManager manager(dir.path());
    QComboBox combo;
    combo.addItems({"old 1", "old 2", "old 3"});

    // String 514 holds "Ascending" and "Descending", and filling the combo replaces the three old
    // items rather than adding to them.
    manager.fillComboFromString(&combo, 514);
    QCOMPARE(combo.count(), 2);
    QCOMPARE(combo.itemText(0), QStringLiteral("Ascending"));
    QCOMPARE(combo.itemText(1), QStringLiteral("Descending"));

    // An empty list clears the combo.
    LanguageManager::fillCombo(&combo, {});
    QCOMPARE(combo.count(), 0);
}

// QTEST_MAIN creates the application object and runs every private slot in turn.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
