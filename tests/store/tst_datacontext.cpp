#include "DataContext.h"
#include "DebugOutput.h"
#include "Schema.h"
#include "TestSupport.h"
#include "TextField.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// An installation folder with a database under the default key.
std::unique_ptr<Database> makeInstallation(const QString& folder)
{
    auto db = Database::create(folder + QStringLiteral("/Varnick.db"), QStringLiteral("80264708826"));
    Schema::create(*db);
    return db;
}

} // namespace

class TestDataContext : public QObject
{
    Q_OBJECT

private slots:
    void startWithoutDatabaseMakesOnlyLayerFolderAndSettings();
    void startLoadsEverything();
    void settingsFileHasDefaultsAndPrivateMode();
    void editedSettingsAreRead();
    void serialDevicePaths_data();
    void serialDevicePaths();
    void installRootIsTheProgramFolderWhenWritable();
};

void TestDataContext::startWithoutDatabaseMakesOnlyLayerFolderAndSettings()
{
    QTemporaryDir dir;
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    DataContext data;
    QString error;
    QVERIFY(!data.start(dir.path(), &error));
    setDebugSink(nullptr);
    QVERIFY(error.contains(QLatin1String("Varnick.db")));
    QVERIFY(!lines.isEmpty());
    QVERIFY(!data.db);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("Layer"), QStringLiteral("Varnick.ini")}));
}

void TestDataContext::startLoadsEverything()
{
    QTemporaryDir dir;
    {
        auto db = makeInstallation(dir.path());
        db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (1, 'Table 1'), (2, 'Table 2')"));
        db->exec(QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (11, 'Coffee')"));
        db->exec(QStringLiteral("INSERT INTO TB_Resource (ResName) VALUES ('Bell')"));
        ConfigStore store(*db);
        store.writeValue(QStringLiteral("AppName"), TextField::toUtf16Value(QStringLiteral("Bistro")));
        store.SaveLanguageDll(QStringLiteral("LangFR.dll"));
    }

    DataContext data;
    QString error;
    QVERIFY2(data.start(dir.path(), &error), qPrintable(error));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Layer"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Export"))).isDir());
    QCOMPARE(data.config.CustomerName, QStringLiteral("Halvern"));
    QCOMPARE(data.config.ExportDir, data.folder.root + QStringLiteral("Export"));
    QCOMPARE(data.derived.layerDir, data.folder.layerDir);
    QCOMPARE(data.appName, QStringLiteral("Bistro"));
    QCOMPARE(data.languageDll, QStringLiteral("langfr.dll"));
    QCOMPARE(data.lists.callers().size(), size_t(2));
    QCOMPARE(data.lists.serviceTypeText(11), QStringLiteral("Coffee"));
    QCOMPARE(data.lists.resources().size(), size_t(1));
    QCOMPARE(data.login.accessType, -1);
    QVERIFY(!data.login.loggedIn());

    data.shutdown();
    QVERIFY(!data.db);
    QVERIFY(data.lists.callers().empty());
}

void TestDataContext::settingsFileHasDefaultsAndPrivateMode()
{
    QTemporaryDir dir;
    InstallSettings settings;
    QString error;
    QVERIFY2(InstallSettings::loadOrCreate(dir.path(), &settings, &error), qPrintable(error));
    const QString path = dir.filePath(QStringLiteral("Varnick.ini"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(settings.databasePassword, QStringLiteral("80264708826"));
    QCOMPARE(settings.defaultUserPassword, QStringLiteral("870870"));
    QCOMPARE(settings.deviceCodepage, QStringLiteral("CP1252"));
    QVERIFY(settings.serialPortOverrides.isEmpty());
    const QByteArray text = fileBytes(path);
    QVERIFY(text.startsWith("[Database]\nPassword=80264708826\n[Users]\nDefaultPassword=870870\n"));
    QVERIFY(text.contains("; COM3=/dev/serial/by-id/usb-XYZ-if00-port0\n"));

    // An existing file is read, never rewritten.
    QVERIFY(!InstallSettings::writeDefaults(path, &error));
    QCOMPARE(fileBytes(path), text);
}

void TestDataContext::editedSettingsAreRead()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Varnick.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A value holding a semicolon is quoted, as in any INI file.
    file.write("[Database]\nPassword=\"s3cret;x\"\n[Device]\nCodepage=CP1251\n[SerialPorts]\n"
               "COM3=/dev/serial/by-id/usb-XYZ-if00-port0\nCOMx=/dev/null\nCOM5=\n");
    file.close();
    InstallSettings settings;
    QVERIFY(InstallSettings::loadOrCreate(dir.path(), &settings, nullptr));
    QCOMPARE(settings.databasePassword, QStringLiteral("s3cret;x"));
    QCOMPARE(settings.defaultUserPassword, QStringLiteral("870870"));
    QCOMPARE(settings.deviceCodepage, QStringLiteral("CP1251"));
    QCOMPARE(settings.serialPortOverrides.size(), 1);
    QCOMPARE(settings.serialDevicePath(3), QStringLiteral("/dev/serial/by-id/usb-XYZ-if00-port0"));
    QCOMPARE(settings.serialDevicePath(5), QStringLiteral("/dev/ttyS4"));
}

void TestDataContext::serialDevicePaths_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1") << 1 << "/dev/ttyS0";
    QTest::newRow("COM16") << 16 << "/dev/ttyS15";
    QTest::newRow("COM17") << 17 << "/dev/ttyUSB0";
    QTest::newRow("COM40") << 40 << "/dev/ttyUSB23";
    QTest::newRow("COM41") << 41 << "/dev/ttyACM0";
    QTest::newRow("COM63") << 63 << "/dev/ttyACM22";
    QTest::newRow("COM64 has no device") << 64 << "";
    QTest::newRow("no port selected") << -1 << "";
}

void TestDataContext::serialDevicePaths()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(InstallSettings::defaultSerialDevicePath(port), device);
}

void TestDataContext::installRootIsTheProgramFolderWhenWritable()
{
    QTemporaryDir dir;
    QCOMPARE(InstallFolder::resolveRoot(dir.path()), dir.path() + QLatin1Char('/'));
    const InstallFolder folder = InstallFolder::at(dir.path());
    QCOMPARE(folder.databasePath(), dir.path() + QStringLiteral("/Varnick.db"));
    QCOMPARE(folder.layerDir, dir.path() + QStringLiteral("/Layer/"));
}

QTEST_GUILESS_MAIN(TestDataContext)
#include "tst_datacontext.moc"
