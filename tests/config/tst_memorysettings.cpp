/*
 * Tests MemorySettings, the field table that maps image bytes to shown entries and back: LED
 * fields at offsets 0 to 13, watch fields at 4078 to 4094. load takes an image, present says
 * whether a field's byte lies inside it, shown gives the Entry a page displays, and gather writes
 * entries back into the image, returning a refused field's index or -1. The cases check that
 * stored values outside a field's range are shown marked and kept unless edited, that edited
 * values must be in range, and that one refusal leaves every byte unchanged.
 */
#include "MemorySettings.h"

#include <QtTest>

namespace {

// Linear search over the fields; returns -1 when no field sits at that offset.
int indexAt(const MemorySettings& settings, int offset)
{
    for (int i = 0; i < settings.count(); ++i) {
        if (settings.fields()[static_cast<std::size_t>(i)].offset == offset)
            return i;
    }
    return -1;
}

QByteArray filled(qsizetype size)
{
    // The pattern repeats every 7 bytes from 0xA0, so byte 9 holds 0xA0 + 2 = 0xA2; a stray write
    // stands out against the neighbouring bytes.
    QByteArray image(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        image[i] = static_cast<char>(0xA0 + i % 7);
    return image;
}

QList<MemorySettings::Entry> shownEntries(const MemorySettings& settings)
{
    // One Entry per field, exactly as shown after load and before any edit.
    QList<MemorySettings::Entry> entries;
    for (int i = 0; i < settings.count(); ++i)
        entries.append(settings.shown(i));
    return entries;
}

} // namespace

class TestMemorySettings : public QObject
{
    Q_OBJECT

private slots:
    void storedShownGathered_data();
    void storedShownGathered();
    void absentBytesAreNeitherShownNorWritten_data();
    void absentBytesAreNeitherShownNorWritten();
    void aRefusalLeavesTheImageAlone();
};

void TestMemorySettings::storedShownGathered_data()
{
    QTest::addColumn<bool>("watch");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("stored");
    // A number's text, or "#item" (#-1: no item); "!" after it: marked as
    // outside the field's range.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered"); // the same forms; empty: left as shown
    QTest::addColumn<int>("gathered");    // the byte afterwards, -1: refused

    // LED display, offsets 0 to 13.
    QTest::newRow("device address 255, kept") << false << 0 << 255 << "255"
                                              << "" << 255;
    QTest::newRow("device address 256 refused") << false << 0 << 12 << "12"
                                                << "256" << -1;
    QTest::newRow("rolling number 50 shows as 50, marked, and is kept") << false << 2 << 50 << "50!"
                                                                        << "" << 50;
    QTest::newRow("rolling number edited to 31 refused") << false << 2 << 50 << "50!"
                                                         << "31" << -1;
    QTest::newRow("rolling time 0 shows as 0, marked, and is kept") << false << 3 << 0 << "0!"
                                                                    << "" << 0;
    QTest::newRow("rolling time 150 shows as 150, marked, and is kept") << false << 3 << 150 << "150!"
                                                                        << "" << 150;
    QTest::newRow("rolling time 150 edited to 20") << false << 3 << 150 << "150!"
                                                   << "20" << 20;
    // The operator retyping the stored out-of-range 150 counts as an edit, so it is range-checked
    // and refused.
    QTest::newRow("rolling time 150 typed again after a change is refused") << false << 3 << 150 << "150!"
                                                                            << "150" << -1;
    QTest::newRow("rolling time 0 refused") << false << 3 << 5 << "5"
                                            << "0" << -1;
    QTest::newRow("volume 20 shows as 20, edited to 7") << false << 4 << 20 << "20!"
                                                        << "7" << 7;
    QTest::newRow("volume 16 refused") << false << 4 << 3 << "3"
                                       << "16" << -1;
    QTest::newRow("volume with blanks around it") << false << 4 << 3 << "3"
                                                  << " 9 " << 9;
    QTest::newRow("volume with letters refused") << false << 4 << 3 << "3"
                                                 << "9a" << -1;
    QTest::newRow("volume emptied refused") << false << 4 << 3 << "3"
                                            << " " << -1;
    QTest::newRow("display time 100 shows as 100") << false << 5 << 100 << "100!"
                                                   << "" << 100;
    QTest::newRow("display mode 0 shows as 0, 5 refused") << false << 6 << 0 << "0!"
                                                          << "5" << -1;
    QTest::newRow("display mode 9 shows as 9, edited to 2") << false << 6 << 9 << "9!"
                                                            << "2" << 2;
    QTest::newRow("key mode 1 is Single") << false << 7 << 1 << "#0"
                                          << "" << 1;
    QTest::newRow("key mode 4 is Four, Single chosen") << false << 7 << 4 << "#1"
                                                       << "#0" << 1;
    // No list item stands for 2, so the item is -1, the text is the number, and gather keeps 2
    // rather than writing a default.
    QTest::newRow("key mode 2 shows its number, marked, and is kept, not 255") << false << 7 << 2 << "#-1!"
                                                                               << "" << 2;
    // Choosing item 1 writes that item's stored value, 4, not the index.
    QTest::newRow("key mode 2, Four chosen") << false << 7 << 2 << "#-1!"
                                             << "#1" << 4;
    QTest::newRow("default alert sound 13 shows as 13") << false << 8 << 13 << "13!"
                                                        << "" << 13;
    QTest::newRow("default alert sound 13 refused") << false << 8 << 1 << "1"
                                                    << "13" << -1;
    // For language, item 0 stores 0 and item 1 stores 1.
    QTest::newRow("language English, Chinese chosen") << false << 9 << 1 << "#1"
                                                      << "#0" << 0;
    QTest::newRow("language 7 shows its number, kept") << false << 9 << 7 << "#-1!"
                                                       << "" << 7;
    QTest::newRow("main display") << false << 10 << 1 << "#1"
                                  << "" << 1;
    QTest::newRow("alert repeat 6 shows as 6, edited to 0") << false << 11 << 6 << "6!"
                                                            << "0" << 0;
    QTest::newRow("alert output time 99") << false << 12 << 42 << "42"
                                          << "99" << 99;
    QTest::newRow("accept delay 100 refused") << false << 13 << 42 << "42"
                                              << "100" << -1;

    // Watches, offsets 4078 to 4094.
    QTest::newRow("prompting times 12 shows as 12, kept") << true << 4078 << 12 << "12!"
                                                          << "" << 12;
    QTest::newRow("prompting times 10 refused") << true << 4078 << 3 << "3"
                                                << "10" << -1;
    QTest::newRow("time interval 5 shows as 5, kept") << true << 4079 << 5 << "5!"
                                                      << "" << 5;
    QTest::newRow("time interval 9 refused") << true << 4079 << 50 << "50"
                                             << "9" << -1;
    // The stored 5 is kept while untouched; typing 10 makes it an in-range edit that is written.
    QTest::newRow("time interval 5 shown as 5, then 10 typed: written") << true << 4079 << 5 << "5!"
                                                                        << "10" << 10;
    QTest::newRow("auto clear time 200 shows as 200") << true << 4080 << 200 << "200!"
                                                      << "" << 200;
    QTest::newRow("display mode List") << true << 4082 << 1 << "#1"
                                       << "#0" << 0;
    QTest::newRow("prompt mode Vibration&Buzzer") << true << 4083 << 2 << "#2"
                                                  << "" << 2;
    QTest::newRow("prompt mode 3 shows its number, Buzzer chosen") << true << 4083 << 3 << "#-1!"
                                                                   << "#1" << 1;
    QTest::newRow("prompt time 0 shows as 0") << true << 4084 << 0 << "0!"
                                              << "" << 0;
    QTest::newRow("prompt time 16 refused") << true << 4084 << 1 << "1"
                                            << "16" << -1;
    QTest::newRow("back light 20 shows as 20, edited to 5") << true << 4085 << 20 << "20!"
                                                            << "5" << 5;
    QTest::newRow("back light 4 refused") << true << 4085 << 9 << "9"
                                          << "4" << -1;
    QTest::newRow("button A 12 shows its number and is kept, not 255") << true << 4086 << 12 << "#-1!"
                                                                       << "" << 12;
    // For button D, item 9 stores 9.
    QTest::newRow("button D Low chosen") << true << 4089 << 0 << "#0"
                                         << "#9" << 9;
    QTest::newRow("cancel code 16 shows as 16") << true << 4090 << 16 << "16!"
                                                << "" << 16;
    QTest::newRow("key code D edited to 15") << true << 4094 << 0 << "0"
                                             << "15" << 15;
    QTest::newRow("key code A 16 refused") << true << 4091 << 0 << "0"
                                           << "16" << -1;
}

void TestMemorySettings::storedShownGathered()
{
    QFETCH(bool, watch);
    QFETCH(int, offset);
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(int, gathered);

    MemorySettings settings = watch ? MemorySettings::watch() : MemorySettings::led();
    QByteArray image = filled(4096);
    // Puts the row's stored value into its field's byte; every other byte keeps the filled
    // pattern.
    image[offset] = static_cast<char>(stored);
    const QByteArray before = image;
    settings.load(image);
    const int index = indexAt(settings, offset);
    QVERIFY(index >= 0);
    QVERIFY(settings.present(index));

    // Parses the row's forms: "#-1!" with stored 2 gives item -1, outside true and text "2"; "50!"
    // gives text "50" and outside true; "#1" gives item 1 with empty text.
    const auto entry = [stored](QString form) {
        MemorySettings::Entry e;
        e.outside = form.endsWith(QLatin1Char('!'));
        if (e.outside)
            form.chop(1);
        if (form.startsWith(QLatin1Char('#'))) {
            e.item = form.mid(1).toInt();
            if (e.outside)
                e.text = QString::number(stored); // a list shows the byte's number
        } else {
            e.text = form;
        }
        return e;
    };
    QCOMPARE(settings.shown(index), entry(shown));

    QList<MemorySettings::Entry> entries = shownEntries(settings);
    if (!entered.isEmpty()) {
        // Edited is set only here, so entries left as shown go through gather unedited.
        entries[index] = entry(entered);
        entries[index].edited = true;
    }
    const int refused = settings.gather(entries, &image);
    // On refusal, gather returns the field's index and must not touch the image.
    if (gathered < 0) {
        QCOMPARE(refused, index);
        QCOMPARE(image, before);
        return;
    }
    QCOMPARE(refused, -1);
    QCOMPARE(quint8(image.at(offset)), quint8(gathered));
    // Nothing else moved.
    image[offset] = before.at(offset);
    QCOMPARE(image, before);
}

void TestMemorySettings::absentBytesAreNeitherShownNorWritten_data()
{
    QTest::addColumn<bool>("watch");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("present"); // fields present

    QTest::newRow("no image") << false << 0 << 0;
    QTest::newRow("LED: 10 bytes hold the first ten settings") << false << 10 << 10;
    QTest::newRow("LED: 14 bytes hold all") << false << 14 << 14;
    QTest::newRow("watch: 4095 bytes hold none") << true << 4095 << 0;
    QTest::newRow("watch: 4096 bytes hold all") << true << 4096 << 16;
}

void TestMemorySettings::absentBytesAreNeitherShownNorWritten()
{
    QFETCH(bool, watch);
    QFETCH(int, size);
    QFETCH(int, present);

    MemorySettings settings = watch ? MemorySettings::watch() : MemorySettings::led();
    // Fills with 0x63 so every byte is a value a present field can be seen to overwrite.
    QByteArray image(size, '\x63'); // 99: in or above every range
    settings.load(image);
    int count = 0;
    for (int i = 0; i < settings.count(); ++i)
        count += settings.present(i) ? 1 : 0;
    QCOMPARE(count, present);

    // Every control edited to a valid value: only the bytes that exist change.
    QList<MemorySettings::Entry> entries;
    for (const MemorySettings::Field& field : settings.fields())
        entries.append(field.isList() ? MemorySettings::Entry{QString(), 1, true}
                                      : MemorySettings::Entry{QString::number(field.lo), -1, true});
    QCOMPARE(settings.gather(entries, &image), -1);
    // Gather must not grow the image to reach fields it does not hold.
    QCOMPARE(image.size(), qsizetype(size));
    int changed = 0;
    // Counts bytes no longer 0x63; this must equal the present field count, one byte rewritten per
    // present field and none for absent ones.
    for (const char byte : image)
        changed += byte != '\x63' ? 1 : 0;
    QCOMPARE(changed, present);
}

void TestMemorySettings::aRefusalLeavesTheImageAlone()
{
    // The first edit is good, the second refused: the first is not written
    // either.
    MemorySettings settings = MemorySettings::led();
    QByteArray image = filled(64);
    const QByteArray before = image;
    settings.load(image);
    QList<MemorySettings::Entry> entries = shownEntries(settings);
    // Field 0 (device address) takes 7, which is in range; field 4 (volume) takes 99, above its
    // limit.
    entries[0] = {QStringLiteral("7"), -1, true};
    entries[4] = {QStringLiteral("99"), -1, true};
    // The refused index is 4, and the image still matches before even though field 0's edit was
    // valid.
    QCOMPARE(settings.gather(entries, &image), 4);
    QCOMPARE(image, before);
}

QTEST_GUILESS_MAIN(TestMemorySettings)
#include "tst_memorysettings.moc"
