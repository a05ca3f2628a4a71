#pragma once

#include "Database.h"
#include "InstallSettings.h"
#include "Thresholds.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Making a new installation: Varnick.ini when it is missing (with a random
// database key of its own) and a new
// encrypted Varnick.db with every table and the account "admin" (Admin,
// default password in hash form). An existing database is never touched;
// on any failure nothing is left behind. Given thresholds go into the
// settings record; without them the installation starts on the record's
// defaults.
bool initInstallation(const QString& folder, QString* error,
                      const std::optional<Thresholds>& thresholds = std::nullopt);

// Makes the tables of a new site database and the account "admin" with the
// built-in default password, in one transaction. A database that holds any
// Varnick table, or a connection string that holds a password, is refused
// and left as it is. *name is the database as messages name it.
bool initSiteDatabase(const QString& connection, const std::optional<Thresholds>& thresholds, QString* name,
                      QString* error);

// A new encrypted database in an installation folder, as init makes it:
// the folder is checked (it exists, may be written, holds no Varnick.db),
// Varnick.ini is written when missing (with a key of its own), and the file
// is built under a temporary name by `fill`, inside a transaction of its
// own, then linked into place. `fill` throws DbError to give up; then
// nothing is left behind.
bool makeDatabaseFile(const QString& folder,
                      const std::function<void(Database&, const InstallSettings&)>& fill, QString* error);

// The database an installation folder's Varnick.ini names; none, with the
// cause in *error, when the folder holds no installation (no Varnick.ini, or
// no Varnick.db where the settings name no server) or the settings name no
// usable database.
std::optional<DatabaseAddress> installationAddress(const QString& folder, QString* error);

// Opens that database and checks it holds every table; nullptr with *error
// otherwise. *settings (when given) receives the folder's settings.
std::unique_ptr<Database> openInstallationDatabase(const QString& folder, QString* error,
                                                   InstallSettings* settings = nullptr);
