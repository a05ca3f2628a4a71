/*
 * Maps the [Web] section of the install settings to WebSettings and back. read looks keys up in
 * lowercase. save writes them through StationSettings::saveSection, then mirrors them into
 * settings.web under lowercase names so that a later read sees them.
 */
#include "WebSettings.h"

#include "InstallSettings.h"
#include "StationSettings.h"

namespace {

int number(const QHash<QString, QString>& section, const char* key, int lo, int hi, int fallback)
{
    bool ok = false;
    const int value = section.value(QString::fromLatin1(key)).trimmed().toInt(&ok);
    // Example: " 443 " gives 443, while a port of "0", "99999" or text that is no number gives the
    // fallback.
    return ok && value >= lo && value <= hi ? value : fallback;
}

} // namespace

WebSettings WebSettings::read(const InstallSettings& settings)
{
    const QHash<QString, QString>& web = settings.web;
    WebSettings result;
    // Only 1 enables; 2 is out of range and falls back to 0.
    result.enabled = number(web, "enabled", 0, 1, 0) == 1;
    result.address = web.value(QStringLiteral("address")).trimmed();
    result.port = static_cast<quint16>(number(web, "port", 1, 65535, DefaultPort));
    result.certificate = web.value(QStringLiteral("certificate")).trimmed();
    result.key = web.value(QStringLiteral("key")).trimmed();
    result.idleMinutes = number(web, "idleminutes", 1, 24 * 60, DefaultIdleMinutes);
    return result;
}

bool WebSettings::save(InstallSettings& settings, QString* error) const
{
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("Enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("Address"), address},
        {QStringLiteral("Port"), QString::number(port)},
        {QStringLiteral("Certificate"), certificate},
        {QStringLiteral("Key"), key},
        {QStringLiteral("IdleMinutes"), QString::number(idleMinutes)},
    };
    if (!StationSettings::saveSection(settings.path, QStringLiteral("Web"), values, error))
        return false;
    // Reached only after the file was written, so the in-memory section never holds values the
    // file lacks.
    for (const auto& [name, value] : values)
        settings.web.insert(name.toLower(), value);
    return true;
}
