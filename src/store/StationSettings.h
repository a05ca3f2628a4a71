#pragma once

#include "CommonConfig.h"

#include <QList>
#include <QString>

#include <utility>

struct InstallSettings;

// The settings that belong to one machine rather than to the site: its
// serial port and device address, autostart, the window kept on top, the
// tray icon and the warning sounds. Beside a site database each station keeps
// them in Varnick.ini [Station] (ComPort, DeviceAddress, AutoRun,
// AlwaysOnTop, TrayIcon, Warning1AudioMode, Warning1AudioFile,
// Warning2AudioMode, Warning2AudioFile), and the shared record "common"
// holds the rest; on the encrypted file the record holds everything.
namespace StationSettings {

// The record with this station's values over it: each key of [Station]
// that is there and readable replaces the record's field; a missing one
// leaves the record's value.
void overlay(COMMON_CONFIG& config, const InstallSettings& settings);
// `next` with the station fields of `stored`: what a station writes into
// the shared record, leaving the others' machine settings as they are.
COMMON_CONFIG shared(const COMMON_CONFIG& next, const COMMON_CONFIG& stored);
// Whether the two records differ in a station field.
bool differ(const COMMON_CONFIG& a, const COMMON_CONFIG& b);
// Writes the station fields of `config` into [Station] of the settings
// file `settings.path` (made when missing), every other line of the file
// kept as it was; the file is replaced whole, mode 0600. On success
// `settings.station` holds the values written. False with *error when the
// file could not be read or written (it is then as it was).
bool save(const COMMON_CONFIG& config, InstallSettings& settings, QString* error);
// Writes `values` (key, value) into the section `section` of the settings
// file at `path` in the same way: each key replaces its line or joins the
// section, made at the end when missing; every other line is kept.
bool saveSection(const QString& path, const QString& section,
                 const QList<std::pair<QString, QString>>& values, QString* error);

} // namespace StationSettings
