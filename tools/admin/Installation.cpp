#include "Installation.h"

#include "Database.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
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

void buildDatabase(const QString& path, const InstallSettings& settings,
                   const std::optional<Thresholds>& thresholds)
{
    std::unique_ptr<Database> db = Database::create(path, settings.databasePassword);
    Schema::create(*db);
    const QString hash = PasswordHash::hash(settings.defaultUserPassword);
    if (hash.isEmpty())
        throw DbError(0, QStringLiteral("the default password could not be hashed"));
    Statement insert =
        db->prepare(QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type) VALUES (?1, ?2, 0)"));
    insert.bind(1, QStringLiteral("admin")).bind(2, hash).run();
    if (thresholds)
        writeThresholds(*db, *thresholds);
}

} // namespace

bool initInstallation(const QString& folderPath, QString* error, const std::optional<Thresholds>& thresholds)
{
    const QFileInfo info(folderPath);
    if (!info.exists())
        return fail(error, QStringLiteral("%1: no such folder").arg(folderPath));
    if (!info.isDir())
        return fail(error, QStringLiteral("%1: not a folder").arg(folderPath));
    if (::access(QFile::encodeName(folderPath).constData(), W_OK | X_OK) != 0)
        return fail(error, QStringLiteral("%1: the folder is not writable").arg(folderPath));

    const InstallFolder folder = InstallFolder::at(folderPath);
    const QString dbPath = folder.databasePath();
    if (QFileInfo::exists(dbPath))
        return fail(error, QStringLiteral("%1: a database already exists; it was left as it is").arg(dbPath));

    const bool iniCreated = !QFileInfo::exists(folder.iniPath());
    InstallSettings settings;
    QString settingsError;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &settingsError))
        return fail(error, settingsError);
    // A new installation gets a key of its own; an existing settings file keeps its key.
    if (iniCreated) {
        settings.databasePassword = newDatabaseKey();
        if (!replaceDefaultKey(folder.iniPath(), settings.databasePassword, &settingsError)) {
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
        QFile::remove(tempPath);
        buildDatabase(tempPath, settings, thresholds);
        if (::link(QFile::encodeName(tempPath).constData(), QFile::encodeName(dbPath).constData()) != 0)
            failure = QStringLiteral("%1: %2").arg(dbPath, QString::fromLocal8Bit(strerror(errno)));
    } catch (const DbError& e) {
        failure = e.description();
    }
    QFile::remove(tempPath);
    QFile::remove(tempPath + QStringLiteral("-journal"));
    if (!failure.isEmpty()) {
        if (iniCreated)
            QFile::remove(folder.iniPath());
        return fail(error, failure);
    }
    return true;
}
