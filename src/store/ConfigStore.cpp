/*
 * Reads and writes TB_Config rows by name. readValue and writeValue run the SQL and throw DbError.
 * Each Load and Save wrapper catches the error, decodes or encodes its own value and reports
 * failure in its own way: through the debug output, an error string or an empty result.
 * LoadCommonConfig also derives the date formats and folders and makes sure the export folder
 * exists.
 */
#include "ConfigStore.h"

#include "Database.h"
#include "DateText.h"
#include "DebugOutput.h"
#include "InstallFolder.h"
#include "Picture.h"
#include "TextField.h"

#include <QDir>
#include <QFileInfo>

std::optional<QByteArray> ConfigStore::readValue(const QString& key)
{
    Statement query = m_db.prepare(QStringLiteral("SELECT PValue FROM TB_Config WHERE PName=?1"));
    query.bind(1, key);
    if (!query.next())
        return std::nullopt;
    std::optional<QByteArray> value = query.blob(0);
    // A row whose value is empty is treated like a missing one, so callers fall back to their
    // defaults.
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

void ConfigStore::writeValue(const QString& key, const QByteArray& value)
{
    Statement update = m_db.prepare(QStringLiteral("UPDATE TB_Config SET PValue=?1 WHERE PName=?2"));
    update.bind(1, value).bind(2, key).run();
    // The update is tried first, and the key is inserted only when the update changed no row, so
    // one call either replaces the value or adds the row.
    if (m_db.changes() > 0)
        return;
    Statement insert = m_db.prepare(QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES (?1, ?2)"));
    insert.bind(1, key).bind(2, value).run();
}

bool ConfigStore::LoadCommonConfig(COMMON_CONFIG& config, CommonConfigDerived& derived,
                                   const QString& installDir)
{
    // Defaults are set before the read, so a missing key or a DbError leaves them in place; the
    // derived values below are computed either way.
    SetCommonConfigDefaults(config);
    bool read = true;
    try {
        if (const auto stored = readValue(QStringLiteral("common")))
            config = COMMON_CONFIG::fromBytes(*stored);
    } catch (const DbError& e) {
        debugLine(e.description());
        read = false;
    }

    derived.fullDateFormat = DateText::fullDateFormat(config.DateFormat);
    derived.monthFormat = DateText::monthFormat(config.DateFormat);
    // An installDir of "/opt/app" gives "/opt/app/Layer/"; one that already ends in '/' is used as
    // it is.
    const QString root = installDir.endsWith(QLatin1Char('/')) ? installDir : installDir + QLatin1Char('/');
    derived.layerDir = root + QStringLiteral("Layer/");

    // A configured folder that no longer exists is replaced in config by the default.
    if (config.ExportDir.isEmpty() || !QFileInfo::exists(config.ExportDir))
        config.ExportDir = root + QStringLiteral("Export");
    // A folder that cannot be created is only logged; the return value reports only whether the
    // record was read.
    if (!QFileInfo::exists(config.ExportDir) && !InstallFolder::makePrivateDir(config.ExportDir))
        debugLine(QStringLiteral("%1: the export folder could not be created").arg(config.ExportDir));
    return read;
}

bool ConfigStore::SaveCommonConfig(const COMMON_CONFIG& config)
{
    try {
        writeValue(QStringLiteral("common"), config.toBytes());
        return true;
    } catch (const DbError& e) {
        debugLine(e.description());
        return false;
    }
}

void ConfigStore::LoadAutoExportState(AUTO_EXPORT_STATE& out, QString* error)
{
    out = AUTO_EXPORT_STATE{};
    try {
        if (const auto stored = readValue(QStringLiteral("AutoExport")))
            out = AUTO_EXPORT_STATE::fromBytes(*stored);
    } catch (const DbError& e) {
        // Unlike the Save methods, this method writes nothing to the debug output.
        if (error)
            *error = e.description();
    }
}

bool ConfigStore::SaveAutoExportState(const AUTO_EXPORT_STATE& state)
{
    try {
        writeValue(QStringLiteral("AutoExport"), state.toBytes());
        return true;
    } catch (const DbError& e) {
        debugLine(e.description());
        return false;
    }
}

QString ConfigStore::LoadLanguageDll(QString* error)
{
    try {
        // The name is lower-cased only on load; SaveLanguageDll stores it as given.
        if (const auto stored = readValue(QStringLiteral("languageDLL")))
            return TextField::fromUtf16Value(*stored).toLower();
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
    }
    return {};
}

bool ConfigStore::SaveLanguageDll(const QString& name)
{
    try {
        writeValue(QStringLiteral("languageDLL"), TextField::toUtf16Value(name));
        return true;
    } catch (const DbError& e) {
        debugLine(e.description());
        return false;
    }
}

QImage ConfigStore::LoadConfigImage(const QString& key)
{
    // Database errors are swallowed, and a missing or empty key gives a null image.
    try {
        if (const auto stored = readValue(key))
            return decodePicture(*stored);
    } catch (const DbError&) {
    }
    return {};
}

QString ConfigStore::LoadConfigText(const QString& key)
{
    try {
        if (const auto stored = readValue(key))
            return TextField::fromUtf16Value(*stored);
    } catch (const DbError&) {
    }
    return {};
}
