/*
 * Checks the device memory file format end to end: encode wraps an image in a header and a
 * checksum, write puts that on disk, and read and decode give the image back or name the Problem
 * that stopped them. Table rows trace known byte layouts, and damaged files must be refused in the
 * same way by decode and by read. A failed write must leave an earlier file in the folder
 * untouched.
 */
#include "DeviceMemoryFile.h"

#include <QtTest>

using Problem = DeviceMemoryFile::Problem;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Byte i is i * 13 + 1 kept to 8 bits, which gives a large image varied and repeatable content.
QByteArray counting(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

} // namespace

class TestDeviceMemoryFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void writeReplacesWholeOrNothing();
};

void TestDeviceMemoryFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("file"); // empty: only its length is checked
    QTest::addColumn<int>("fileSize");

    // The 16 bytes are an 8-byte magic, the image size as 4 little-endian bytes, the image and one
    // checksum byte: 8 + 4 + 3 + 1 = 16, and the checksum is 01 + 02 + 03 = 06.
    QTest::newRow("01 02 03") << hex("010203") << hex("51525A5444 4D454D 03000000 010203 06") << 16;
    // 0xFF + 0x02 = 0x101, kept modulo 256 as 01.
    QTest::newRow("the checksum wraps at 256")
        << hex("FF02") << hex("51525A54444D454D 02000000 FF02 01") << 15;
    // Only the length is checked here: 4,096 image bytes plus 13 bytes of magic, size and
    // checksum.
    QTest::newRow("4,096 bytes in a 4,109-byte file") << counting(4096) << QByteArray() << 4109;
}

void TestDeviceMemoryFile::roundTrip()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, file);
    QFETCH(int, fileSize);

    const QByteArray encoded = DeviceMemoryFile::encode(image);
    if (!file.isEmpty())
        QCOMPARE(encoded, file);
    QCOMPARE(encoded.size(), fileSize);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.vnk"));
    QString error;
    QVERIFY2(DeviceMemoryFile::write(path, image, &error), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), qint64(fileSize));
    // Starts at a failure value, so the comparison below proves that read set None.
    Problem problem = Problem::Unreadable;
    QCOMPARE(DeviceMemoryFile::read(path, &problem), image);
    QCOMPARE(problem, Problem::None);
}

void TestDeviceMemoryFile::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Problem>("problem");

    const QByteArray good = hex("51525A54444D454D 03000000 010203 06");
    QByteArray checksumOff = good;
    // Index 15 is the checksum byte, changed from 06 to 07.
    checksumOff[15] = 7;
    QByteArray imageByteOff = good;
    // Index 13 is the second image byte; 02 becomes 03, so the bytes sum to 07 against the stored
    // 06.
    imageByteOff[13] = 3;
    QTest::newRow("empty") << QByteArray() << Problem::TooShort;
    // Twelve bytes hold the magic and the size but no checksum; the 13-byte file with size 0 below
    // already counts as Length.
    QTest::newRow("the header only") << good.left(12) << Problem::TooShort;
    QTest::newRow("12 bytes ending FF FF FF FF") << hex("51525A54444D454D FFFFFFFF") << Problem::TooShort;
    // In 32 bits FFFFFFFF + 13 wraps to 12, yet this 17-byte file must still be judged against the
    // full announced size.
    QTest::newRow("size FFFFFFFF with 4 image bytes: no wrap to a short file")
        << hex("51525A54444D454D FFFFFFFF 01020304 0A") << Problem::Length;
    QTest::newRow("size 0") << hex("51525A54444D454D 00000000 00") << Problem::Length;
    QTest::newRow("one byte missing") << good.left(15) << Problem::Length;
    QTest::newRow("one byte too many") << good + '\0' << Problem::Length;
    QTest::newRow("wrong magic") << hex("51525A54444D454E 03000000 010203 06") << Problem::Magic;
    QTest::newRow("magic in lower case") << QByteArray("qrztdmem") + good.mid(8) << Problem::Magic;
    QTest::newRow("checksum off by one") << checksumOff << Problem::Checksum;
    QTest::newRow("an image byte changed") << imageByteOff << Problem::Checksum;
}

void TestDeviceMemoryFile::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(Problem, problem);

    Problem found = Problem::None;
    // decode must both return nothing and set the problem, which starts at None, so a missing
    // report fails.
    QVERIFY(DeviceMemoryFile::decode(file, &found).isEmpty());
    QCOMPARE(found, problem);

    // The same bytes go to disk raw, so read is held to the same verdict as decode.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.vnk"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    found = Problem::None;
    QVERIFY(DeviceMemoryFile::read(path, &found).isEmpty());
    QCOMPARE(found, problem);
}

void TestDeviceMemoryFile::writeReplacesWholeOrNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.vnk"));
    QString error;
    QVERIFY(DeviceMemoryFile::write(path, hex("010203"), &error));
    Problem problem = Problem::None;
    QVERIFY(DeviceMemoryFile::read(dir.filePath(QStringLiteral("missing.vnk")), &problem).isEmpty());
    QCOMPARE(problem, Problem::Unreadable);

    // A folder that does not exist: the failure is told, nothing is left.
    QVERIFY(!DeviceMemoryFile::write(dir.filePath(QStringLiteral("no/such.vnk")), hex("01"), &error));
    QVERIFY(!error.isEmpty());
    // Only the earlier file may remain: the failed write leaves no partial file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.vnk"});
    QCOMPARE(DeviceMemoryFile::read(path, &problem), hex("010203"));
}

QTEST_GUILESS_MAIN(TestDeviceMemoryFile)
#include "tst_devicememoryfile.moc"
