/*
 * Makes new installations and site databases, and opens existing ones. makeDatabaseFile checks the
 * folder, writes Varnick.ini with a key of its own when missing, and builds the database under a
 * temporary name with a fill given by the caller before linking it into place. initInstallation
 * passes the schema and the admin account as that fill, and initSiteDatabase applies the same fill
 * to a server database. installationAddress turns a folder's settings into a database address, and
 * openInstallationDatabase opens that address and checks its tables.
 */
#include "Installation.h"

#include "InstallFolder.h"
#include "InstallationKey.h"
#include "PasswordHash.h"
#include "Schema.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The account every new installation starts with, and the thresholds.
void addFirstAccount(Database& db, const QString& defaultPassword,
                     const std::optional<Thresholds>& thresholds)
{
    // An empty hash becomes a DbError, so the caller's commit is skipped and the error reaches the
    // caller's catch.
    const QString hash = PasswordHash::hash(defaultPassword);
    if (hash.isEmpty())
        throw DbError(0, QStringLiteral("the default password could not be hashed"));
    Statement insert =
        db.prepare(QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type) VALUES (?1, ?2, 0)"));
    insert.bind(1, QStringLiteral("admin")).bind(2, hash).run();
    if (thresholds)
        writeThresholds(db, *thresholds);
}

// Every table and the first account, in the caller's transaction.
void fillNewInstallation(Database& db, const QString& defaultPassword,
                         const std::optional<Thresholds>& thresholds)
{
    Schema::make(db);
    addFirstAccount(db, defaultPassword, thresholds);
}

} // namespace

bool makeDatabaseFile(const QString& folderPath,
                      const std::function<void(Database&, const InstallSettings&)>& fill, QString* error)
{
    const QFileInfo info(folderPath);
    if (!info.exists())
        return fail(error, QStringLiteral("%1: no such folder").arg(folderPath));
    if (!info.isDir())
        return fail(error, QStringLiteral("%1: not a folder").arg(folderPath));
    // The folder needs both write and search permission before files can be made in it.
    if (::access(QFile::encodeName(folderPath).constData(), W_OK | X_OK) != 0)
        return fail(error, QStringLiteral("%1: the folder is not writable").arg(folderPath));

    const InstallFolder folder = InstallFolder::at(folderPath);
    const QString dbPath = folder.databasePath();
    if (QFileInfo::exists(dbPath))
        return fail(error, QStringLiteral("%1: a database already exists; it was left as it is").arg(dbPath));

    // Checked before loadOrCreate writes a missing settings file, so that only a file made by this
    // call gets a new key and is removed again on failure.
    const bool iniCreated = !QFileInfo::exists(folder.iniPath());
    InstallSettings settings;
    QString settingsError;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &settingsError))
        return fail(error, settingsError);
    // A new installation gets a key of its own; an existing settings file keeps its key.
    if (iniCreated) {
        settings.databasePassword = newDatabaseKey();
        if (!replaceDefaultKey(folder.iniPath(), settings.databasePassword, &settingsError)) {
            // The settings file made just now is removed, so the folder is left as it was.
            QFile::remove(folder.iniPath());
            return fail(error, settingsError);
        }
    }

    // Build the database under a temporary name and link it into place, so
    // that a failure leaves no half-made file and a database that appeared
    // meanwhile is not replaced.
    const QString tempPath = dbPath + QStringLiteral(".new-%1").arg(::getpid());
    QString failure;
    try {
        // A leftover from an earlier run with the same process id is cleared first.
        QFile::remove(tempPath);
        {
            // The inner scope destroys the database before the link. If fill throws, commit is
            // skipped and the DbError is caught below.
            std::unique_ptr<Database> db = Database::create(tempPath, settings.databasePassword);
            Transaction transaction(*db);
            fill(*db, settings);
            transaction.commit();
        }
        // Unlike rename, link fails when dbPath already exists, so a database that appeared
        // meanwhile is kept. On success the file has both names, and the temporary one is removed
        // below.
        if (::link(QFile::encodeName(tempPath).constData(), QFile::encodeName(dbPath).constData()) != 0)
            failure = QStringLiteral("%1: %2").arg(dbPath, QString::fromLocal8Bit(strerror(errno)));
    } catch (const DbError& e) {
        failure = e.description();
    }
    // This runs on success and on failure alike: the temporary name and any SQLite journal or WAL
    // files beside it are removed.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(tempPath + QLatin1String(suffix));
    if (!failure.isEmpty()) {
        if (iniCreated)
            QFile::remove(folder.iniPath());
        return fail(error, failure);
    }
    return true;
}

bool initInstallation(const QString& folderPath, QString* error, const std::optional<Thresholds>& thresholds)
{
    return makeDatabaseFile(
        folderPath,
        [&thresholds](Database& db, const InstallSettings& settings) {
            fillNewInstallation(db, settings.defaultUserPassword, thresholds);
        },
        error);
}

bool initSiteDatabase(const QString& connection, const std::optional<Thresholds>& thresholds, QString* name,
                      QString* error)
{
    const DatabaseAddress address = DatabaseAddress::server(connection);
    // Set before opening, so the caller can name the database in a failure message too.
    if (name)
        *name = address.name();
    QString why;
    std::unique_ptr<Database> db = Database::open(address, &why);
    if (!db)
        return fail(error, why);
    try {
        // A single table already present is enough to refuse the database; it need not hold the
        // full set.
        if (const QStringList present = Schema::presentTables(*db); !present.isEmpty())
            return fail(error,
                        QStringLiteral("%1: the database already holds Varnick tables (%2); it was left "
                                       "as it is")
                            .arg(address.name(), present.join(QStringLiteral(", "))));
        // No settings file names the password of a site database's first
        // account: it is the built-in default of the settings.
        const QString defaultPassword = InstallSettings::parse(QByteArray(), QString()).defaultUserPassword;
        // Schema and account go into one transaction; a DbError from either one skips the commit.
        Transaction transaction(*db);
        fillNewInstallation(*db, defaultPassword, thresholds);
        transaction.commit();
    } catch (const DbError& e) {
        return fail(error, QStringLiteral("%1: %2").arg(address.name(), e.description()));
    }
    return true;
}

std::optional<DatabaseAddress> installationAddress(const QString& folderPath, QString* error)
{
    const InstallFolder folder = InstallFolder::at(folderPath);
    // The same message serves for a missing settings file and for a missing database file.
    const QString none = QStringLiteral("%1: no installation (Varnick.ini and Varnick.db)").arg(folderPath);
    if (!QFileInfo::exists(folder.iniPath())) {
        fail(error, none);
        return std::nullopt;
    }
    InstallSettings settings;
    QString why;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &why)) {
        fail(error, why);
        return std::nullopt;
    }
    const DatabaseAddress address = settings.databaseAddress(folder.databasePath(), folder.root, &why);
    // databaseAddress reports problems only through why, so a non-empty why counts as a failure.
    if (!why.isEmpty()) {
        fail(error, why);
        return std::nullopt;
    }
    // Only a SqlCipher address names a local file; a server address is not checked for a file
    // here.
    if (address.engine == DatabaseAddress::SqlCipher && !QFileInfo::exists(address.path)) {
        fail(error, none);
        return std::nullopt;
    }
    return address;
}

std::unique_ptr<Database> openInstallationDatabase(const QString& folderPath, QString* error,
                                                   InstallSettings* settings)
{
    const std::optional<DatabaseAddress> address = installationAddress(folderPath, error);
    if (!address)
        return nullptr;
    if (settings && !InstallSettings::loadOrCreate(address->folder, settings, error))
        return nullptr;
    std::unique_ptr<Database> db = Database::open(*address, error);
    if (!db)
        return nullptr;
    try {
        // A server database with no tables at all gets a hint to run init. One with some tables
        // falls through to the check for missing tables.
        if (db->engine() == DatabaseAddress::PostgreSql && Schema::presentTables(*db).isEmpty()) {
            fail(error,
                 QStringLiteral("%1: the database holds no Varnick tables; make them with varnick-admin "
                                "init --postgresql")
                     .arg(db->path()));
            return nullptr;
        }
        if (const QStringList missing = Schema::missingTables(*db); !missing.isEmpty()) {
            fail(error, QStringLiteral("%1: not a Varnick database, the tables %2 are missing")
                            .arg(db->path(), missing.join(QStringLiteral(", "))));
            return nullptr;
        }
    } catch (const DbError& e) {
        fail(error, QStringLiteral("%1: %2").arg(db->path(), e.description()));
        return nullptr;
    }
    return db;
}
