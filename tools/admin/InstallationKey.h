#pragma once

#include <QString>

// A database key of its own for each new installation: 32 random bytes from
// the system's source, written as 64 hexadecimal digits (no character that
// the settings file would need to quote).
QString newDatabaseKey();

// Puts `key` in place of the default key in a settings file that was just
// written with the defaults. false with *error when the file does not hold
// the default key line or cannot be written.
bool replaceDefaultKey(const QString& iniPath, const QString& key, QString* error);
