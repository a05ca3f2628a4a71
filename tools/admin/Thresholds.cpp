/*
 * Parses the three call thresholds given on the command line and writes them into the common
 * settings record of a database.
 */
#include "Thresholds.h"

#include "CommonConfig.h"
#include "ConfigStore.h"
#include "Database.h"

#include <QStringList>

std::optional<Thresholds> Thresholds::parse(const QString& text, QString* error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    quint32 values[3] = {};
    bool numbers = parts.size() == 3;
    for (int i = 0; numbers && i < 3; ++i) {
        bool ok = false;
        const uint value = parts[i].trimmed().toUInt(&ok);
        // Each part must be a whole number from 0 to 86400. The first bad part ends the loop, and
        // a count other than three skips the loop entirely.
        numbers = ok && value <= 86400;
        values[i] = value;
    }
    if (!numbers) {
        if (error)
            *error = QStringLiteral("--thresholds takes three numbers of seconds up to a day, as 60,120,180, "
                                    "not \"%1\"")
                         .arg(text);
        return std::nullopt;
    }
    const Thresholds thresholds{values[0], values[1], values[2]};
    // Order is checked apart from the number format, so "0,10,20" and "60,60,180" pass the loop
    // but are refused here.
    if (!thresholds.rising()) {
        if (error)
            *error = QStringLiteral("--thresholds must rise: first warning, second warning, final stage "
                                    "(\"%1\")")
                         .arg(text);
        return std::nullopt;
    }
    return thresholds;
}

void writeThresholds(Database& db, const Thresholds& thresholds)
{
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    // A stored record is read first so that its other settings survive. Without one, the defaults
    // are written along with the thresholds.
    if (const std::optional<QByteArray> stored = ConfigStore(db).readValue(QStringLiteral("common")))
        config = COMMON_CONFIG::fromBytes(*stored);
    config.Warning1.Threshold = thresholds.warning1;
    config.Warning2.Threshold = thresholds.warning2;
    config.FinalThreshold = thresholds.final;
    ConfigStore(db).writeValue(QStringLiteral("common"), config.toBytes());
}
