#pragma once

#include "Thresholds.h"

#include <QString>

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
