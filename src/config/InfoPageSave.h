#pragma once

#include "CommonConfig.h"
#include "InfoPageValues.h"

#include <QString>

class Database;
class SettingsEffects;
class VersionCheck;
struct InstallSettings;

// Checks the information page's values and writes them into the settings
// record: in one transaction, and into the record in memory only after the
// commit. What changed in the running program (port, call order, autostart,
// window band, tray icon) goes through SettingsEffects, once per changed
// value.
class InfoPageSave
{
public:
    enum class Result
    {
        Saved,
        Refused,       // bad input: nothing stored, `message` says why
        DatabaseFailed // the write failed: nothing stored, `message` is the error
    };
    struct Outcome
    {
        Result result = Result::Saved;
        QString message;
        // A problem that did not stop the save (the autostart entry).
        QString warning;
    };

    // With `check`, the save first makes sure the stored record is as the
    // page read it. With `station` naming a site database, this machine's
    // settings go to its [Station] and the stored record keeps the station
    // fields it holds.
    InfoPageSave(COMMON_CONFIG& config, Database& db, SettingsEffects& effects, VersionCheck* check = nullptr,
                 InstallSettings* station = nullptr);

    Outcome save(const InfoPageValues& values);

    // The record `values` describe over `current`, or the range message of
    // the first bad number.
    static std::optional<COMMON_CONFIG> merged(const COMMON_CONFIG& current, const InfoPageValues& values,
                                               QString* refusal);
    // A number typed into a field with the range lo..hi; none when it is
    // empty, not a number or out of range.
    static std::optional<int> number(const QString& text, int lo, int hi);

private:
    COMMON_CONFIG& m_config;
    Database& m_db;
    SettingsEffects& m_effects;
    VersionCheck* m_check;
    InstallSettings* m_station;
};
