#pragma once

#include <QString>

// Making a new installation: Varnick.ini when it is missing (with a random
// database key of its own) and a new
// encrypted Varnick.db with every table and the account "admin" (Admin,
// default password in hash form). An existing database is never touched;
// on any failure nothing is left behind.
bool initInstallation(const QString& folder, QString* error);
