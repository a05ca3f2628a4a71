/*
 * Checks that plan pictures saved through LayoutStore at one station reach the other station's
 * Layer folder through their shared database, and that DataContext::start fetches them when it
 * opens. init gives each case two temporary station folders, with a database created in the first
 * folder and a second connection opened on that same folder. It also puts three pictures in the
 * first Layer folder only. Whether pictures travel at all depends on testsOnServer(), so the first
 * case checks the table version and the fetch on both kinds of database.
 */
#include "DataContext.h"
#include "LayoutStore.h"
#include "TestSupport.h"

#include <QtTest>

// The plan pictures shared by two stations of one database, each with a
// Layer folder of its own. On the encrypted file the pictures stay files
// and the table stays empty.
namespace {

// Both connections use this key; the second open needs the same key as the creation.
const QString kKey = QStringLiteral("test-key");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed or short write stops the whole run with qFatal, since it would leave the fixture
    // wrong for every check after it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("%s: %s", qPrintable(path), qPrintable(file.errorString()));
}

// Builds a layer row with only its ID, name and picture file set; for id 2 the name is "Floor 2".
LayoutStore::LayerRow layer(qint32 id, const QString& fileName)
{
    LayoutStore::LayerRow row;
    row.layer.ID = id;
    row.layer.LayerName = QStringLiteral("Floor %1").arg(id);
    row.layer.FileName = fileName;
    return row;
}

// The names and bytes of the pictures in a folder.
QMap<QString, QByteArray> pictures(const QString& dir)
{
    // Keyed by file name, so two folders compare equal whatever order they list in; files other
    // than *.png are not seen.
    QMap<QString, QByteArray> found;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files))
        found.insert(name, fileBytes(QDir(dir).filePath(name)));
    return found;
}

} // namespace

class TestSitePictures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void picturesSavedAtOneStationReachTheOther();
    void startFetchesThePicturesOfTheSite();

private:
    // Each station keeps its pictures in a Layer subfolder of its temporary directory.
    QString layerDir(const QTemporaryDir& station) const { return station.filePath(QStringLiteral("Layer")); }

    std::unique_ptr<QTemporaryDir> m_first;
    std::unique_ptr<QTemporaryDir> m_second;
    std::unique_ptr<Database> m_firstDb;
    // Opened on m_first's path, so both connections reach one database while the two picture
    // folders stay apart.
    std::unique_ptr<Database> m_secondDb;
};

void TestSitePictures::init()
{
    m_first = std::make_unique<QTemporaryDir>();
    m_second = std::make_unique<QTemporaryDir>();
    m_firstDb = createTestDatabase(m_first->path(), kKey);
    QString error;
    // If this open fails, the case stops here and shows the message.
    m_secondDb = openTestDatabase(m_first->path(), kKey, &error);
    QVERIFY2(m_secondDb, qPrintable(error));
    // Both Layer folders exist before any case runs, so a fetch into the second folder finds its
    // target ready.
    for (const QTemporaryDir* station : {m_first.get(), m_second.get()})
        QVERIFY(QDir(station->path()).mkpath(QStringLiteral("Layer")));
    // Only the first station holds pictures. home.png is named by no layer row, yet it still
    // travels, as the first case shows.
    writeFile(QDir(layerDir(*m_first)).filePath(QStringLiteral("home.png")), "the site");
    writeFile(QDir(layerDir(*m_first)).filePath(QStringLiteral("garden.png")), "the garden");
    writeFile(QDir(layerDir(*m_first)).filePath(QStringLiteral("hall.png")), "the hall");
}

void TestSitePictures::cleanup()
{
    // The connections are closed before the folders are removed, since the database lives inside
    // m_first.
    m_secondDb.reset();
    m_firstDb.reset();
    m_second.reset();
    m_first.reset();
}

void TestSitePictures::picturesSavedAtOneStationReachTheOther()
{
    // True on a site database, where pictures go through TB_LayerPicture; false on the file, where
    // they stay files.
    const bool site = testsOnServer();
    LayoutStore first(*m_firstDb, layerDir(*m_first));
    LayoutStore second(*m_secondDb, layerDir(*m_second));
    QString error;
    QVERIFY2(first.save({layer(1, QStringLiteral("garden.png")), layer(2, QStringLiteral("hall.png"))}, {},
                        {}, &error),
             qPrintable(error));
    // coalesce turns a missing version row into 0, so the comparison below holds on the file
    // database, where nothing is recorded.
    const qint64 version =
        scalar(*m_firstDb, QStringLiteral("SELECT coalesce(max(Version), 0) FROM TB_TableVersion WHERE "
                                          "TableName='TB_LayerPicture'"));
    // Checks both ways: a version above 0 on a site database, and none on the file.
    QCOMPARE(version > 0, site);

    LayoutStore::Fetched fetched = second.fetchPictures();
    QVERIFY2(fetched.error.isEmpty(), qPrintable(fetched.error));
    if (!site) {
        QCOMPARE(scalar(*m_firstDb, QStringLiteral("SELECT count(*) FROM TB_LayerPicture")), 0);
        QCOMPARE(fetched.written, QStringList());
        QVERIFY(pictures(layerDir(*m_second)).isEmpty());
        return;
    }
    // All three arrive in name order, home.png included, though no layer names it.
    QCOMPARE(fetched.written, QStringList({"garden.png", "hall.png", "home.png"}));
    QCOMPARE(pictures(layerDir(*m_second)), pictures(layerDir(*m_first)));

    // Saved again unchanged: no row is written, and nothing is fetched.
    QVERIFY2(first.save({layer(1, QStringLiteral("garden.png")), layer(2, QStringLiteral("hall.png"))}, {},
                        {}, &error),
             qPrintable(error));
    // The value read after the first save still matches, so the unchanged save bumped no version.
    QCOMPARE(scalar(*m_firstDb, QStringLiteral("SELECT Version FROM TB_TableVersion WHERE "
                                               "TableName='TB_LayerPicture'")),
             version);
    QCOMPARE(second.fetchPictures().written, QStringList());

    // A new root picture, a layer gone: its row goes, home.png comes again.
    // A picture spoilt at the second station, its size kept, is mended.
    writeFile(QDir(layerDir(*m_first)).filePath(QStringLiteral("roof.png")), "the new site plan");
    // "the GARDEN" has the same 10 bytes as "the garden", so the fetch has to compare contents,
    // not sizes, to mend it.
    writeFile(QDir(layerDir(*m_second)).filePath(QStringLiteral("garden.png")), "the GARDEN");
    QVERIFY2(first.save({layer(1, QStringLiteral("garden.png"))}, {}, QStringLiteral("roof.png"), &error),
             qPrintable(error));
    // Two rows remain: garden.png and the root picture. hall.png's row went with layer 2.
    QCOMPARE(scalar(*m_firstDb, QStringLiteral("SELECT count(*) FROM TB_LayerPicture")), 2);
    fetched = second.fetchPictures();
    QVERIFY2(fetched.error.isEmpty(), qPrintable(fetched.error));
    // hall.png is not written again, and its file at the second station stays, as the folder
    // listing below shows.
    QCOMPARE(fetched.written, QStringList({"garden.png", "home.png"}));
    // The root picture arrives under the name home.png, carrying roof.png's bytes.
    QCOMPARE(fileBytes(QDir(layerDir(*m_second)).filePath(QStringLiteral("home.png"))),
             QByteArray("the new site plan"));
    QCOMPARE(fileBytes(QDir(layerDir(*m_second)).filePath(QStringLiteral("garden.png"))),
             QByteArray("the garden"));
    // No temporary file is left behind.
    QCOMPARE(QDir(layerDir(*m_second)).entryList(QDir::Files),
             QStringList({"garden.png", "hall.png", "home.png"}));
}

void TestSitePictures::startFetchesThePicturesOfTheSite()
{
    // The skip covers the encrypted file, where pictures never go through the table.
    if (!testsOnServer())
        QSKIP("a station of a site database only");
    QString error;
    QVERIFY2(LayoutStore(*m_firstDb, layerDir(*m_first))
                 .save({layer(1, QStringLiteral("garden.png"))}, {}, {}, &error),
             qPrintable(error));
    // The second folder gets the first station's Varnick.ini, so the start there uses the first
    // station's settings.
    QVERIFY(QFile::copy(m_first->filePath(QStringLiteral("Varnick.ini")),
                        m_second->filePath(QStringLiteral("Varnick.ini"))));
    DataContext data;
    QVERIFY2(data.start(m_second->path(), &error), qPrintable(error));
    // Only layer 1 was saved, so hall.png is absent. The start fetched just what the table holds:
    // garden.png and the root home.png.
    QCOMPARE(QDir(layerDir(*m_second)).entryList(QDir::Files), QStringList({"garden.png", "home.png"}));
    QCOMPARE(fileBytes(QDir(layerDir(*m_second)).filePath(QStringLiteral("garden.png"))),
             QByteArray("the garden"));
}

QTEST_GUILESS_MAIN(TestSitePictures)
#include "tst_sitepictures.moc"
