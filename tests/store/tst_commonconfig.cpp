/*
 * Checks the fixed 1784-byte binary record behind COMMON_CONFIG. The tests fill a record, encode
 * it with toBytes, read each field back at its byte offset, and decode it again with fromBytes.
 * Other tests plant raw values in TB_Config through ConfigStore and load them back: short, long,
 * empty, wrongly typed and unterminated values, plus the date formats and folders that
 * LoadCommonConfig derives. The auto-export state, the language name, text and image keys, and
 * error reporting go through the same store. Every test that touches the store makes its own
 * TempDatabase, so no rows carry over between tests.
 */
#include "CommonConfig.h"
#include "ConfigStore.h"
#include "Picture.h"
#include "TestSupport.h"
#include "TextField.h"

#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace {

// Reads an unsigned 32-bit little-endian value starting at byte offset at; the caller keeps at + 4
// within b.size().
quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Reads a text field of chars UTF-16 units starting at byte offset at. For example, the customer
// name is 65 units (130 bytes) starting at offset 0.
QString utf16At(const QByteArray& b, int at, int chars)
{
    return TextField::read(b, at, chars);
}

// Writes raw bytes under a key, bypassing the typed Save methods, so tests can plant values of any
// length, content or shape before a load.
void storeValue(Database& db, const char* key, const QByteArray& value)
{
    ConfigStore(db).writeValue(QString::fromLatin1(key), value);
}

} // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data supplies rows
// to the slot of the same name.
class TestCommonConfig : public QObject
{
    Q_OBJECT

private slots:
    void fieldsLandAtTheirOffsets();
    void defaultsAsStored();
    void storedValuesOfAnyLength_data();
    void storedValuesOfAnyLength();
    void valueThatIsNotABlobLoadsDefaults();
    void textsAreCutToTheirCapacity_data();
    void textsAreCutToTheirCapacity();
    void loadFixesExportFolderAndFormats_data();
    void loadFixesExportFolderAndFormats();
    void savingTwiceKeepsOneRow();
    void autoExportState();
    void languageName();
    void textAndImageKeys();
    void databaseErrorsAreReported();
};

// Offsets and widths written out by hand from the record's layout table.
void TestCommonConfig::fieldsLandAtTheirOffsets()
{
    // Starting from the defaults gives every field not set below a known value before the byte
    // checks.
    COMMON_CONFIG c;
    SetCommonConfigDefaults(c);
    c.CustomerName = QStringLiteral("Dining Hall");
    // ComPort is signed, so -1 must come back as -1 when offset 132 is read as a qint32.
    c.ComPort = -1;
    c.DeviceAddress = 31;
    c.DateFormat = 2;
    c.DisplayRows = 8;
    c.DisplayColumns = 5;
    c.AutoRun = 1;
    c.AlwaysOnTop = 1;
    c.TrayIcon = 1;
    c.TimeRecordAfterFinal = 1;
    c.ExportPeriod = 3;
    c.ExportDir = QStringLiteral("/srv/export");
    c.NoAnswerBackColor = 0x00112233;
    c.NoAnswerTextColor = 0x00445566;
    c.Warning1 = {60, 0x00A1A2A3, 0x00B1B2B3, 1, QStringLiteral("/snd/one.wav")};
    c.Warning2 = {120, 0x00C1C2C3, 0x00D1D2D3, 2, QStringLiteral("/snd/two.wav")};
    c.FinalThreshold = 180;
    c.FinalBackColor = 0x000000FE;
    c.FinalTextColor = 0x00FEFEFE;
    c.AttendedBackColor = 0x0000FE00;
    c.AttendedTextColor = 0x00010101;
    c.SortOrder = 1;

    const QByteArray b = c.toBytes();
    // The record is 1784 bytes: SortOrder is the last field at 1780 and is followed by three
    // padding bytes, 1781 to 1783.
    QCOMPARE(b.size(), 1784);
    QCOMPARE(utf16At(b, 0, 65), QStringLiteral("Dining Hall"));
    // Text is stored as little-endian UTF-16, so 'D' is the byte 'D' followed by a zero byte.
    QCOMPARE(b.mid(0, 2), QByteArray("D\0", 2));
    // "Dining Hall" has 11 characters, which take 22 bytes, so its zero terminator sits at bytes
    // 22 and 23.
    QCOMPARE(b.mid(22, 2), QByteArray("\0\0", 2)); // terminator after 11 characters
    QCOMPARE(qFromLittleEndian<qint32>(b.constData() + 132), -1);
    QCOMPARE(quint8(b[136]), 31);
    QCOMPARE(quint8(b[137]), 2);
    QCOMPARE(quint8(b[138]), 8);
    QCOMPARE(quint8(b[139]), 5);
    // The four flags, all set to 1 above, each take a four-byte little-endian integer, covering
    // bytes 140 to 155.
    QCOMPARE(b.mid(140, 16), QByteArray("\1\0\0\0\1\0\0\0\1\0\0\0\1\0\0\0", 16));
    // ExportPeriod is a single byte at 156, and 157 is padding before the export folder.
    QCOMPARE(quint8(b[156]), 3);
    // The export folder is a 260-unit field, 520 bytes from 158 to 677; bytes 678 and 679 are
    // padding before the first color at 680.
    QCOMPARE(utf16At(b, 158, 260), QStringLiteral("/srv/export"));
    // Colors are little-endian 32-bit values, so 0x00112233 is laid out as 33 22 11 00.
    QCOMPARE(b.mid(680, 4), QByteArray("\x33\x22\x11\x00", 4));
    QCOMPARE(u32(b, 684), 0x00445566u);
    // The Warning1 block holds three 32-bit values from 688 (threshold, back color, text color), a
    // byte at 700, padding at 701, and a 260-unit sound path from 702 to 1221.
    QCOMPARE(u32(b, 688), 60u);
    QCOMPARE(u32(b, 692), 0x00A1A2A3u);
    QCOMPARE(u32(b, 696), 0x00B1B2B3u);
    QCOMPARE(quint8(b[700]), 1);
    QCOMPARE(utf16At(b, 702, 260), QStringLiteral("/snd/one.wav"));
    // Warning2 repeats the same 536-byte layout one block later, at 688 + 536 = 1224: 12 + 1 + 1 +
    // 520 bytes of fields plus 2 of padding.
    QCOMPARE(u32(b, 1224), 120u);
    QCOMPARE(u32(b, 1228), 0x00C1C2C3u);
    QCOMPARE(u32(b, 1232), 0x00D1D2D3u);
    QCOMPARE(quint8(b[1236]), 2);
    QCOMPARE(utf16At(b, 1238, 260), QStringLiteral("/snd/two.wav"));
    // After padding at 1758 and 1759, the final threshold and four colors follow at 1760 to 1779.
    QCOMPARE(u32(b, 1760), 180u);
    QCOMPARE(u32(b, 1764), 0x000000FEu);
    QCOMPARE(u32(b, 1768), 0x00FEFEFEu);
    QCOMPARE(u32(b, 1772), 0x0000FE00u);
    QCOMPARE(u32(b, 1776), 0x00010101u);
    QCOMPARE(quint8(b[1780]), 1);
    // Padding stays zero.
    for (int at : {130, 131, 157, 678, 679, 701, 1222, 1223, 1237, 1758, 1759, 1781, 1782, 1783})
        QVERIFY2(b[at] == '\0', qPrintable(QString::number(at)));

    // Decoding must rebuild an equal record, which holds only if fromBytes uses exactly the
    // offsets toBytes writes.
    QCOMPARE(COMMON_CONFIG::fromBytes(b), c);
}

// Pins every default at its stored offset, so any change to a default shows up as a change in the
// stored record.
void TestCommonConfig::defaultsAsStored()
{
    COMMON_CONFIG c;
    SetCommonConfigDefaults(c);
    const QByteArray b = c.toBytes();
    QCOMPARE(utf16At(b, 0, 65), QStringLiteral("Halvern"));
    QCOMPARE(u32(b, 132), 1u);
    // One byte each from 136 to 139: device address 1, date format 0, and a 3 by 3 display.
    QCOMPARE(b.mid(136, 4), QByteArray("\1\0\3\3", 4));
    // The flags and export period default to zero, and the empty export folder leaves its first
    // unit (158 to 159) zero too.
    QCOMPARE(b.mid(140, 20), QByteArray(20, '\0'));
    QCOMPARE(u32(b, 680), 0xFFFFFFu);
    // Warning1 defaults to threshold 2, then its back color, then a zero text color.
    QCOMPARE(b.mid(688, 12),
             QByteArray("\2\0\0\0\xFC\xBC\xCE\0\0\0\0\0", 12)); // red 252, green 188, blue 206
    // Warning2 defaults to threshold 3, and its back color differs from Warning1's only in the
    // third byte.
    QCOMPARE(b.mid(1224, 8), QByteArray("\3\0\0\0\xFC\xBC\xFF\0", 8));
    QCOMPARE(u32(b, 1760), 4u);
    QCOMPARE(u32(b, 1764), 0x0000FFu);
    QCOMPARE(u32(b, 1772), 0x00FF00u);
    QCOMPARE(quint8(b[1780]), 0);
}

// Each row gives raw stored bytes and the name, port and sort order that loading them must
// produce.
void TestCommonConfig::storedValuesOfAnyLength_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("customerName");
    QTest::addColumn<int>("comPort");
    QTest::addColumn<int>("sortOrder");

    // 132 bytes cover the 130-byte name field plus two padding bytes and stop just before ComPort
    // at 132, so every later field keeps its default.
    QByteArray name(132, '\0');
    TextField::write(name, 0, 65, QStringLiteral("Terrace Bar"));
    QTest::newRow("132 bytes set only the customer name") << name << QStringLiteral("Terrace Bar") << 1 << 0;

    // Bytes 0 to 6 are 'Z' followed by zeros, so the zero unit at bytes 2 and 3 ends the name
    // right after "Z".
    QByteArray half(7, '\0');
    half[0] = 'Z';
    QTest::newRow("7 bytes overlay the first characters") << half << QStringLiteral("Z") << 1 << 0;

    // Five bytes replace the first two units and the low byte of the third. That third unit
    // becomes 'r', and the rest of the default name stays, which gives "Tervern".
    QByteArray odd = name.left(5);
    QTest::newRow("an odd length overlays its bytes only") << odd << QStringLiteral("Tervern") << 1 << 0;

    COMMON_CONFIG full;
    SetCommonConfigDefaults(full);
    full.ComPort = 9;
    full.SortOrder = 1;
    // The 100 bytes past 1784 are ignored, so the port 9 and sort order 1 inside the record are
    // what load.
    QByteArray longer = full.toBytes() + QByteArray(100, '\x7f');
    QTest::newRow("a longer value loads its first 1784 bytes")
        << longer << QStringLiteral("Halvern") << 9 << 1;

    QTest::newRow("an empty value keeps the defaults") << QByteArray() << QStringLiteral("Halvern") << 1 << 0;

    // 65 'x' units fill the whole name field, leaving no terminator. The load still stops at 64
    // characters, and the zeros elsewhere give ComPort 0.
    QByteArray unterminated(1784, '\0');
    for (int i = 0; i < 65; ++i)
        unterminated[i * 2] = 'x';
    QTest::newRow("a name without terminator stops at 64 characters")
        << unterminated << QString(64, QLatin1Char('x')) << 0 << 0;
}

void TestCommonConfig::storedValuesOfAnyLength()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, customerName);
    QFETCH(int, comPort);
    QFETCH(int, sortOrder);

    TempDatabase temp;
    // Stores the row's bytes directly under "common", so LoadCommonConfig sees them exactly as
    // written.
    storeValue(temp.db(), "common", stored);
    COMMON_CONFIG c;
    CommonConfigDerived derived;
    ConfigStore(temp.db()).LoadCommonConfig(c, derived, temp.folder());
    QCOMPARE(c.CustomerName, customerName);
    QCOMPARE(c.ComPort, comPort);
    QCOMPARE(int(c.SortOrder), sortOrder);
    // A value that reaches no further than the name field must leave every other field at its
    // default. The name and ExportDir are reset first, because the load fills in an export folder
    // and the defaults hold none.
    if (stored.size() <= 132) {
        COMMON_CONFIG defaults;
        SetCommonConfigDefaults(defaults);
        c.CustomerName = defaults.CustomerName;
        c.ExportDir.clear();
        QCOMPARE(c, defaults);
    }
}

// A text value under "common" is not a blob, and the load then leaves every field at its default.
void TestCommonConfig::valueThatIsNotABlobLoadsDefaults()
{
    if (testsOnServer())
        QSKIP("a value of another type fits only the encrypted file's untyped column");
    TempDatabase temp;
    temp.db().exec(QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES ('common', 'not a record')"));
    COMMON_CONFIG c;
    CommonConfigDerived derived;
    ConfigStore(temp.db()).LoadCommonConfig(c, derived, temp.folder());
    QCOMPARE(c.CustomerName, QStringLiteral("Halvern"));
    QCOMPARE(c.DisplayRows, quint8(3));
}

void TestCommonConfig::textsAreCutToTheirCapacity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("64 characters fit") << QString(64, QLatin1Char('a')) << QString(64, QLatin1Char('a'));
    // 65 units leave no room for the terminator in a 65-unit field, so the last unit is dropped.
    QTest::newRow("65 characters lose the last")
        << QString(65, QLatin1Char('b')) << QString(64, QLatin1Char('b'));
    // U+1F37D takes two UTF-16 units. At 63 + 2 = 65 units its low half would be cut, so both
    // halves go and 63 characters remain.
    const QString pair = QStringLiteral("\U0001F37D");
    QTest::newRow("a surrogate pair across the cut is dropped whole")
        << QString(63, QLatin1Char('c')) + pair << QString(63, QLatin1Char('c'));
}

void TestCommonConfig::textsAreCutToTheirCapacity()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    COMMON_CONFIG c;
    SetCommonConfigDefaults(c);
    c.CustomerName = name;
    const QByteArray b = c.toBytes();
    QCOMPARE(b.mid(128, 2), QByteArray("\0\0", 2)); // the terminator always fits
    QCOMPARE(COMMON_CONFIG::fromBytes(b).CustomerName, expected);
}

void TestCommonConfig::loadFixesExportFolderAndFormats_data()
{
    QTest::addColumn<int>("dateFormat");
    QTest::addColumn<QString>(
        "exportDir"); // "" stays empty, "gone" names a deleted folder, "kept" an existing one
    QTest::addColumn<QString>("fullFormat");
    QTest::addColumn<QString>("monthFormat");

    // A date format of -1 means no record is saved, so the load runs on an empty table.
    QTest::newRow("no stored record: defaults and the Export folder") << -1 << ""
                                                                      << "%Y/%m/%d"
                                                                      << "%Y/%m";
    QTest::newRow("month/day/year") << 1 << "kept"
                                    << "%m/%d/%Y"
                                    << "%m/%Y";
    QTest::newRow("day/month/year with a deleted export folder") << 2 << "gone"
                                                                 << "%d/%m/%Y"
                                                                 << "%m/%Y";
    // Only 1 and 2 select other orders here; both the default 0 and the unknown 7 give
    // year/month/day.
    QTest::newRow("an unknown format behaves as year/month/day") << 7 << ""
                                                                 << "%Y/%m/%d"
                                                                 << "%Y/%m";
}

void TestCommonConfig::loadFixesExportFolderAndFormats()
{
    QFETCH(int, dateFormat);
    QFETCH(QString, exportDir);
    QFETCH(QString, fullFormat);
    QFETCH(QString, monthFormat);

    TempDatabase temp;
    // The export folders live outside the database folder, so a fallback to the database folder's
    // Export can be told apart from a kept folder.
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(QStringLiteral("kept"));
    // Only "kept" exists on disk; "gone" is never created and so names a missing folder.
    QVERIFY(QDir().mkpath(kept));
    if (dateFormat >= 0) {
        COMMON_CONFIG stored;
        SetCommonConfigDefaults(stored);
        stored.DateFormat = static_cast<quint8>(dateFormat);
        // An empty row value stores no export folder at all.
        stored.ExportDir = exportDir.isEmpty() ? QString() : elsewhere.filePath(exportDir);
        QVERIFY(ConfigStore(temp.db()).SaveCommonConfig(stored));
    }

    COMMON_CONFIG c;
    CommonConfigDerived derived;
    ConfigStore(temp.db()).LoadCommonConfig(c, derived, temp.folder());
    QCOMPARE(derived.fullDateFormat, fullFormat);
    QCOMPARE(derived.monthFormat, monthFormat);
    // layerDir is always the database folder plus "/Layer/", with a trailing slash.
    QCOMPARE(derived.layerDir, temp.folder() + QStringLiteral("/Layer/"));
    // A stored folder that exists is kept. A missing or empty one becomes <folder>/Export, which
    // the load also creates, as the isDir check confirms.
    const QString expectedExport =
        exportDir == QLatin1String("kept") ? kept : temp.folder() + QStringLiteral("/Export");
    QCOMPARE(c.ExportDir, expectedExport);
    QVERIFY(QFileInfo(expectedExport).isDir());
    // Loading never writes the record.
    if (dateFormat < 0)
        QCOMPARE(
            scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_Config WHERE PName<>'SchemaVersion'")),
            0);
}

void TestCommonConfig::savingTwiceKeepsOneRow()
{
    TempDatabase temp;
    ConfigStore store(temp.db());
    COMMON_CONFIG c;
    SetCommonConfigDefaults(c);
    QVERIFY(store.SaveCommonConfig(c));
    c.CustomerName = QStringLiteral("Second");
    // The second save must replace the row, not add a second one under the same key.
    QVERIFY(store.SaveCommonConfig(c));
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_Config WHERE PName='common'")), 1);
    // length() of the stored blob is the full 1784-byte record.
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT length(PValue) FROM TB_Config WHERE PName='common'")),
             1784);
    COMMON_CONFIG loaded;
    CommonConfigDerived derived;
    store.LoadCommonConfig(loaded, derived, temp.folder());
    QCOMPARE(loaded.CustomerName, QStringLiteral("Second"));
}

void TestCommonConfig::autoExportState()
{
    TempDatabase temp;
    ConfigStore store(temp.db());
    // The nonzero start values show that a missing key overwrites every field, not just some of
    // them.
    AUTO_EXPORT_STATE state{9, 9, 9, 9};
    store.LoadAutoExportState(state);
    QCOMPARE(state, AUTO_EXPORT_STATE{}); // missing key: zero-filled

    // The four 32-bit fields are stored in order as 16 little-endian bytes.
    state = {2, 20261215, 20261212, 20261130};
    QVERIFY(store.SaveAutoExportState(state));
    const QByteArray bytes = ConfigStore(temp.db()).readValue(QStringLiteral("AutoExport")).value();
    QCOMPARE(bytes.size(), 16);
    QCOMPARE(bytes.left(4), QByteArray("\2\0\0\0", 4));
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 4), 20261215);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 8), 20261212);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 12), 20261130);

    AUTO_EXPORT_STATE loaded;
    store.LoadAutoExportState(loaded);
    QCOMPARE(loaded, state);

    // A short 8-byte value fills only the first two fields and the rest are zeroed: bytes 01 and
    // 0A give {1, 10, 0, 0}.
    storeValue(temp.db(), "AutoExport", QByteArray("\1\0\0\0\x0A\0\0\0", 8));
    store.LoadAutoExportState(loaded);
    QCOMPARE(loaded, (AUTO_EXPORT_STATE{1, 10, 0, 0}));
}

void TestCommonConfig::languageName()
{
    TempDatabase temp;
    ConfigStore store(temp.db());
    // With no key stored, the load yields an empty name.
    QCOMPARE(store.LoadLanguageDll(), QString());
    QVERIFY(store.SaveLanguageDll(QStringLiteral("LangDeutsch.dll")));
    // The name is stored as UTF-16 with its case exactly as given.
    QCOMPARE(store.readValue(QStringLiteral("languageDLL")).value(),
             TextField::toUtf16Value(QStringLiteral("LangDeutsch.dll")));
    // Loading lower-cases the name: "LangDeutsch.dll" comes back as "langdeutsch.dll".
    QCOMPARE(store.LoadLanguageDll(), QStringLiteral("langdeutsch.dll"));
    QVERIFY(store.SaveLanguageDll(QString())); // back to the built-in language
    QCOMPARE(store.LoadLanguageDll(), QString());
    // Saving an empty name keeps the key's row instead of deleting it, so exactly one row besides
    // the schema version remains.
    QCOMPARE(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM TB_Config WHERE PName<>'SchemaVersion'")),
             1);
}

void TestCommonConfig::textAndImageKeys()
{
    TempDatabase temp;
    ConfigStore store(temp.db());
    QCOMPARE(store.LoadConfigText(QStringLiteral("AppName")), QString());
    // No terminator: exactly size / 2 characters.
    storeValue(temp.db(), "AppName", QByteArray("B\0i\0s\0t\0r\0o\0", 12));
    QCOMPARE(store.LoadConfigText(QStringLiteral("AppName")), QStringLiteral("Bistro"));
    // A zero unit ends the text early, so the "x" after it is ignored.
    storeValue(temp.db(), "Remark", QByteArray("O\0k\0\0\0x\0", 8));
    QCOMPARE(store.LoadConfigText(QStringLiteral("Remark")), QStringLiteral("Ok"));

    // A missing key gives a null image, and so do bytes that do not decode as an image.
    QVERIFY(store.LoadConfigImage(QStringLiteral("Logo")).isNull());
    storeValue(temp.db(), "Logo", QByteArray("not a picture"));
    QVERIFY(store.LoadConfigImage(QStringLiteral("Logo")).isNull());

    QImage logo(4, 2, QImage::Format_ARGB32);
    logo.fill(qRgba(200, 100, 50, 128));
    storeValue(temp.db(), "Logo", encodePng(logo));
    const QImage loaded = store.LoadConfigImage(QStringLiteral("Logo"));
    QCOMPARE(loaded.size(), QSize(4, 2));
    // The loaded image comes back as premultiplied ARGB32, although the source was plain ARGB32.
    QCOMPARE(loaded.format(), QImage::Format_ARGB32_Premultiplied);
}

void TestCommonConfig::databaseErrorsAreReported()
{
    TempDatabase temp;
    // With the table dropped every query fails, so each call has to report through its error
    // pointer or its return value.
    temp.db().exec(QStringLiteral("DROP TABLE TB_Config"));
    ConfigStore store(temp.db());
    QString error;
    AUTO_EXPORT_STATE state{1, 2, 3, 4};
    store.LoadAutoExportState(state, &error);
    QVERIFY(error.contains(QLatin1String("TB_Config")));
    // On failure the state is zero-filled; the 1, 2, 3, 4 passed in do not survive.
    QCOMPARE(state, AUTO_EXPORT_STATE{});
    error.clear();
    QCOMPARE(store.LoadLanguageDll(&error), QString());
    QVERIFY(!error.isEmpty());
    COMMON_CONFIG c;
    // A failed save is reported by a false return value.
    QVERIFY(!store.SaveCommonConfig(c));
}

QTEST_GUILESS_MAIN(TestCommonConfig)
#include "tst_commonconfig.moc"
