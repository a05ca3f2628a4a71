/*
 * Helpers that let each test make, find, reopen and lock a database on either engine: an encrypted
 * file in the test's folder, or a schema of its own on the server that VARNICK_TEST_PG names.
 * createTestDatabase makes the store and its tables, and on the server also writes a [Database]
 * section into the folder's Varnick.ini. testDatabaseAddress and openTestDatabase then find that
 * same database again from the folder alone. The remaining functions run SQL, hold a write lock,
 * read files and wait out the background import of kept records.
 */
#include "TestSupport.h"

#include "InstallSettings.h"
#include "PendingImport.h"
#include "Schema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

bool testsOnServer()
{
    // Any value other than exactly "postgresql", unset included, keeps the tests on the encrypted
    // file.
    return qgetenv("VARNICK_TEST_ENGINE") == "postgresql";
}

namespace {

const QLatin1String kIni("Varnick.ini");

// The connection string of the folder's schema, from its Varnick.ini.
QString serverConnection(const QString& folder)
{
    InstallSettings settings;
    QString error;
    // loadOrCreate reads the Varnick.ini that nameDatabase wrote; a failure becomes a DbError, so
    // a test fails instead of connecting to no database.
    if (!InstallSettings::loadOrCreate(folder, &settings, &error))
        throw DbError(DbError::CantOpen, error);
    return settings.databaseConnection;
}

// Adds (or replaces) the [Database] section of the folder's settings.
void nameDatabase(const QString& folder, const QString& key, const QString& connection)
{
    QFile file(QDir(folder).filePath(kIni));
    QString text;
    if (file.open(QIODevice::ReadOnly)) {
        text = QString::fromUtf8(file.readAll());
        file.close();
    } else {
        // A folder with no settings file yet starts from these default sections, so the program
        // still finds its [Users], [Device] and [SerialPorts] sections.
        text = QStringLiteral("[Users]\nDefaultPassword=870870\n[Device]\nCodepage=CP1252\n[SerialPorts]\n");
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    // The old [Database] section goes; the new one comes first.
    QStringList kept;
    bool inDatabase = false;
    // Each line is kept unless it lies under a [Database] header. For "[Users]", "A=1",
    // "[Database]", "Password=x", "[Device]", only "Password=x" and the header above it go; the
    // next header ends the skipping.
    for (const QString& line : std::as_const(lines)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')))
            inDatabase = trimmed.compare(QLatin1String("[Database]"), Qt::CaseInsensitive) == 0;
        if (!inDatabase)
            kept << line;
    }
    // The key goes in as the password, so the program opens this server database as it would an
    // encrypted file.
    const QString section = QStringLiteral("[Database]\nPassword=%1\nEngine=postgresql\nConnection=\"%2\"\n")
                                .arg(key, connection);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DbError(DbError::CantOpen, file.fileName() + QStringLiteral(": cannot be written"));
    // The file holds the key, so only its owner may read or write it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write((section + kept.join(QLatin1Char('\n'))).toUtf8());
}

} // namespace

DatabaseAddress testDatabaseAddress(const QString& folder, const QString& key)
{
    if (!testsOnServer())
        return DatabaseAddress::file(QDir(folder).filePath(QStringLiteral("Varnick.db")), key);
    return DatabaseAddress::server(serverConnection(folder), folder);
}

QString newTestSchema()
{
    const QString base = QString::fromLocal8Bit(qgetenv("VARNICK_TEST_PG"));
    if (base.isEmpty())
        throw DbError(DbError::CantOpen,
                      QStringLiteral("VARNICK_TEST_PG names no server: scripts/test.sh starts one "
                                     "(scripts/pg-cluster start DIR, then source DIR/env)"));
    // The counter tells apart schemas made by one process within the same millisecond; the pid
    // tells apart processes running at once.
    static int made = 0;
    // The leading letter keeps the name a valid unquoted SQL identifier. For example, pid 4321,
    // the third schema and a clock ending in 12345 give "t4321_3_12345".
    const QString schema = QStringLiteral("t%1_%2_%3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++made)
                               .arg(QDateTime::currentMSecsSinceEpoch() % 100000);
    QString error;
    auto admin = Database::open(DatabaseAddress::server(base), &error);
    if (!admin)
        throw DbError(DbError::CantOpen, error);
    admin->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
    // The search_path option makes unqualified table names of every connection made with this
    // string resolve inside the new schema.
    return QStringLiteral("%1 options='-csearch_path=%2'").arg(base, schema);
}

std::unique_ptr<Database> createTestDatabase(const QString& folder, const QString& key)
{
    if (!testsOnServer()) {
        auto db = Database::create(QDir(folder).filePath(QStringLiteral("Varnick.db")), key);
        Schema::create(*db);
        return db;
    }
    const QString connection = newTestSchema();
    // The folder's Varnick.ini must name the schema before anything opens it, because
    // openTestDatabase and the program both find the database through that file.
    nameDatabase(folder, key, connection);
    QString error;
    auto db = Database::open(DatabaseAddress::server(connection, folder), &error);
    if (!db)
        throw DbError(DbError::CantOpen, error);
    Schema::create(*db);
    return db;
}

std::unique_ptr<Database> openTestDatabase(const QString& folder, const QString& key, QString* error)
{
    // testDatabaseAddress throws when the folder's settings cannot be read; that is turned into a
    // null result with its text in `error`, like a failed open.
    try {
        return Database::open(testDatabaseAddress(folder, key), error);
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return nullptr;
    }
}

TempDatabase::TempDatabase()
{
    m_db = createTestDatabase(folder(), QString::fromLatin1(Key));
}

void holdWriteLock(Database& other)
{
    // BEGIN EXCLUSIVE holds the whole file at once.
    if (other.engine() != DatabaseAddress::PostgreSql) {
        other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        return;
    }
    // EXCLUSIVE mode lets readers in and keeps every writer out.
    other.begin();
    other.exec(
        QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(Schema::tables().join(QStringLiteral(", "))));
}

void execSql(Database& db, const QString& sql)
{
    db.exec(sql);
}

qint64 scalar(Database& db, const QString& sql)
{
    Statement query = db.prepare(sql);
    // -1 when the query returns no row.
    return query.next() ? query.int64(0) : -1;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeKeptRecords(Database& db, const QString& installRoot)
{
    PendingImport import(db, PendingRecords::importPaths(installRoot));
    bool done = false;
    QObject::connect(&import, &PendingImport::finished, [&done] { done = true; });
    import.start();
    // When start() found nothing kept, it never runs, and finished may never be emitted.
    if (!import.isRunning())
        return true; // nothing was kept
    const QDeadlineTimer deadline(30000);
    // Events are processed in 50 ms slices so that the finished signal can be delivered on this
    // thread; the short sleep keeps the loop from spinning.
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(2);
    }
    return done;
}
