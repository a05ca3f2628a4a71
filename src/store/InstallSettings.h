#pragma once

#include "Database.h"

#include <QHash>
#include <QMap>
#include <QString>

// The installation settings of Varnick.ini, read before the database opens.
struct InstallSettings
{
    static constexpr const char* FileName = "Varnick.ini";

    QString databasePassword; // the key of the encrypted file
    // [Database] Engine: "sqlcipher" (the default) or "postgresql", as written.
    QString databaseEngine;
    // [Database] Connection: the site database's libpq connection string.
    QString databaseConnection;
    QString defaultUserPassword;
    QString deviceCodepage;
    QMap<int, QString> serialPortOverrides; // COM number -> device path
    // [Station] Name: how this station is named to the others; the host name
    // when missing.
    QString stationName;
    // [Station]: this machine's own part of the settings record while the
    // database is a site database (see StationSettings), by lower-case key.
    QHash<QString, QString> station;
    // [Web]: the web view for phones (see WebSettings), by lower-case key.
    QHash<QString, QString> web;
    // The file these settings were read from; empty for parsed text alone.
    QString path;
    // What of Varnick.ini could not be read and what stands in for it
    // (a damaged or empty file, a missing section or value, an unknown code
    // page), naming the file; empty when it was read whole.
    QString problem;

    // Reads folder/Varnick.ini, writing it with the defaults (mode 0600) first
    // when it is missing. Returns false with *error when the file cannot be
    // written or read. Values are plain strings, commas included; ";" starts
    // a comment outside double quotes. What is missing or unreadable takes
    // the default and is named in `problem`.
    static bool loadOrCreate(const QString& folder, InstallSettings* out, QString* error);
    // The same for the text of a settings file; `path` names it in `problem`.
    static InstallSettings parse(const QByteArray& content, const QString& path);

    // Writes a new Varnick.ini with the defaults; false when it exists or
    // cannot be written.
    static bool writeDefaults(const QString& iniPath, QString* error);

    // Device path of serial port COM<n>: the override when there is one,
    // otherwise COM1-16 /dev/ttyS0-15, COM17-40 /dev/ttyUSB0-23,
    // COM41-63 /dev/ttyACM0-22; empty for any other number.
    QString serialDevicePath(int comPort) const;
    // The database these settings name: the encrypted file at `file` or the
    // site database. An unknown engine, or a site database without a usable
    // connection string, gives an address with no engine's data and the
    // cause in *error.
    DatabaseAddress databaseAddress(const QString& file, const QString& folder, QString* error) const;
    static QString defaultSerialDevicePath(int comPort);
    // Whether the database is a site database, several stations sharing it:
    // then each keeps its machine's settings in [Station].
    bool sharedDatabase() const;
};
