#pragma once

#include <QString>

#include <optional>

class Database;

// Seconds from a call to its first and second warning and to the final
// stage. A new installation holds the settings record's defaults until
// someone sets them, in the settings window or with --thresholds.
struct Thresholds
{
    quint32 warning1 = 0;
    quint32 warning2 = 0;
    quint32 final = 0;

    // Three rising whole numbers of seconds, as "60,120,180"; none, with the
    // reason, for anything else.
    static std::optional<Thresholds> parse(const QString& text, QString* error);
    // Whether they rise from a first warning after at least a second.
    bool rising() const { return warning1 > 0 && warning1 < warning2 && warning2 < final; }
};

// Writes the settings record with its defaults and these thresholds.
// Throws DbError.
void writeThresholds(Database& db, const Thresholds& thresholds);
