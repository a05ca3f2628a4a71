#pragma once

#include "CommonConfig.h"

#include <QImage>
#include <QString>

#include <optional>

class Database;

// What the load of the settings record fixes for the run.
struct CommonConfigDerived
{
    QString fullDateFormat; // strftime style, e.g. "%Y/%m/%d"
    QString monthFormat;    // e.g. "%Y/%m"
    QString layerDir;       // ends with '/'
};

// The keys of TB_Config: the settings record "common", "AutoExport",
// "languageDLL" and the read-only branding keys. Every operation catches its
// own database errors; where the caller has to show one, it is returned.
class ConfigStore
{
public:
    explicit ConfigStore(Database& db) : m_db(db) {}

    // Defaults, overlaid with the stored record; derives the date formats and
    // folders. An ExportDir that names nothing becomes installDir + "Export"
    // and that folder is created. Errors go to the debug output; false when
    // the record could not be read (the defaults stand then).
    bool LoadCommonConfig(COMMON_CONFIG& config, CommonConfigDerived& derived, const QString& installDir);
    // Writes the whole record as "common". Errors go to the debug output.
    bool SaveCommonConfig(const COMMON_CONFIG& config);

    // Zero-filled, overlaid with at most 16 stored bytes. A database error
    // leaves the zero state and is returned in *error.
    void LoadAutoExportState(AUTO_EXPORT_STATE& out, QString* error = nullptr);
    bool SaveAutoExportState(const AUTO_EXPORT_STATE& state);

    // The stored language pack name in lower case; empty for the built-in
    // language. A database error gives the empty name and *error.
    QString LoadLanguageDll(QString* error = nullptr);
    bool SaveLanguageDll(const QString& name);

    // Branding keys; errors are swallowed and give the empty result.
    QImage LoadConfigImage(const QString& key);
    QString LoadConfigText(const QString& key);

    // The raw value of a key: nullopt for a missing row, an empty value or a
    // value that is not a blob. Throws DbError.
    std::optional<QByteArray> readValue(const QString& key);
    // Updates the key's row or appends it. Throws DbError.
    void writeValue(const QString& key, const QByteArray& value);

private:
    Database& m_db;
};
