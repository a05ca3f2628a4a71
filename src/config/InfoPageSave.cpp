/*
 * Applies the information page. merged() turns the page's values into a new COMMON_CONFIG,
 * stopping at the first number out of range. save() then creates the export folder, sets the
 * autostart entry, writes the record inside a transaction and, when the database is shared, writes
 * this station's own settings. Only after all of that does it replace m_config and trigger the
 * effects of the changed fields. Outcome carries the result, a refusal or database message, and a
 * warning that does not stop the save.
 */
#include "InfoPageSave.h"

#include "Autorun.h"
#include "ConfigStore.h"
#include "Database.h"
#include "DbError.h"
#include "InstallSettings.h"
#include "LanguageManager.h"
#include "NumberField.h"
#include "SettingsEffects.h"
#include "StationSettings.h"
#include "TextFormat.h"

#include <QDir>

namespace {

constexpr int CustomerNameLength = COMMON_CONFIG::CustomerNameCapacity - 1;
constexpr int PathLength = COMMON_CONFIG::PathCapacity - 1;
constexpr int InfoPageDialog = 110;

} // namespace

InfoPageSave::InfoPageSave(COMMON_CONFIG& config, Database& db, SettingsEffects& effects, VersionCheck* check,
                           InstallSettings* station)
    : m_config(config), m_db(db), m_effects(effects), m_check(check),
      m_station(station && station->sharedDatabase() ? station : nullptr)
{
}

std::optional<int> InfoPageSave::number(const QString& text, int lo, int hi)
{
    return NumberField::parse(text, lo, hi);
}

std::optional<COMMON_CONFIG> InfoPageSave::merged(const COMMON_CONFIG& current, const InfoPageValues& values,
                                                  QString* refusal)
{
    struct Field
    {
        const QString& text;
        int hi;
        quint8 COMMON_CONFIG::*field;
        int label; // the label's control on the information page
    };
    COMMON_CONFIG next = current;
    // Each number must lie within 1..hi, so a device address of "32" is refused. The rows and
    // columns fields share one label control, so both refusals name the same label.
    for (const Field& f : {Field{values.deviceAddress, 31, &COMMON_CONFIG::DeviceAddress, 1043},
                           Field{values.displayRows, 8, &COMMON_CONFIG::DisplayRows, 1132},
                           Field{values.displayColumns, 8, &COMMON_CONFIG::DisplayColumns, 1132}}) {
        const std::optional<int> value = number(f.text, 1, f.hi);
        if (!value) {
            if (refusal)
                *refusal = NumberField::rangeMessage(dialogString(InfoPageDialog, f.label), 1, f.hi);
            return std::nullopt;
        }
        // The member pointer writes the field; the limits of 31 and 8 keep every value within
        // quint8.
        next.*f.field = static_cast<quint8>(*value);
    }

    // A negative comPort keeps the current port.
    if (values.comPort >= 0)
        next.ComPort = values.comPort;
    // Text longer than the record holds is cut to its first CustomerNameLength characters rather
    // than refused.
    next.CustomerName = values.customerName.left(CustomerNameLength);
    // A list choice the page could not name (a stored number past its items)
    // comes back as that number and is kept.
    next.DateFormat = static_cast<quint8>(values.dateFormat);
    next.SortOrder = static_cast<quint8>(values.sortOrder);
    next.ExportPeriod = static_cast<quint8>(values.exportPeriod);
    next.ExportDir = values.exportDir.left(PathLength);
    next.AutoRun = values.autoRun ? 1 : 0;
    next.AlwaysOnTop = values.alwaysOnTop ? 1 : 0;
    next.TrayIcon = values.trayIcon ? 1 : 0;
    next.TimeRecordAfterFinal = values.timeRecordAfterFinal ? 1 : 0;
    next.Warning1.AudioMode = static_cast<quint8>(values.audioModes[0]);
    next.Warning2.AudioMode = static_cast<quint8>(values.audioModes[1]);
    next.Warning1.AudioFile = values.audioFiles[0].left(PathLength);
    next.Warning2.AudioFile = values.audioFiles[1].left(PathLength);
    quint32* thresholds[3] = {&next.Warning1.Threshold, &next.Warning2.Threshold, &next.FinalThreshold};
    // A threshold the page left without a value keeps the current one.
    for (int i = 0; i < 3; ++i) {
        if (values.thresholds[i])
            *thresholds[i] = *values.thresholds[i];
    }
    const auto colours = InfoPageValues::colourFields(next);
    for (int i = 0; i < InfoPageValues::ColourCount; ++i)
        *colours[i] = values.colours[i];
    return next;
}

InfoPageSave::Outcome InfoPageSave::save(const InfoPageValues& values)
{
    Outcome outcome;
    std::optional<COMMON_CONFIG> next = merged(m_config, values, &outcome.message);
    if (!next) {
        outcome.result = Result::Refused;
        return outcome;
    }
    // The folder is created only when it is set and has changed; if creating it fails, the save is
    // refused before anything is written.
    if (!next->ExportDir.isEmpty() && next->ExportDir != m_config.ExportDir &&
        !QDir().mkpath(next->ExportDir)) {
        outcome.result = Result::Refused;
        outcome.message = formatText(uiString(516), {next->ExportDir});
        return outcome;
    }

    // The autostart entry first: the record then says what is really there.
    const bool autorunChanged = next->AutoRun != m_config.AutoRun;
    // A failed autostart change only adds a warning: the record keeps the old AutoRun, and the
    // save goes on.
    if (autorunChanged && !m_effects.setAutorun(next->AutoRun != 0)) {
        outcome.warning = formatText(uiString(517), {Autorun::entryPath()});
        next->AutoRun = m_config.AutoRun;
    }

    try {
        // commit() is the last step in the try block, so a DbError thrown before it skips the
        // commit and lands in the catch.
        Transaction transaction(m_db, m_check);
        ConfigStore store(m_db);
        if (m_station) {
            // The other stations' machine settings stay as the record holds
            // them; a change of this station's alone writes nothing there.
            COMMON_CONFIG stored;
            // With no stored record, the defaults stand in for it, and the write below then always
            // happens.
            SetCommonConfigDefaults(stored);
            const std::optional<QByteArray> bytes = store.readValue(QStringLiteral("common"));
            if (bytes)
                stored = COMMON_CONFIG::fromBytes(*bytes);
            const COMMON_CONFIG shared = StationSettings::shared(*next, stored);
            // The record is written only when none is stored or the shared part actually differs.
            if (!bytes || shared != stored)
                store.writeValue(QStringLiteral("common"), shared.toBytes());
        } else {
            store.writeValue(QStringLiteral("common"), next->toBytes());
        }
        transaction.commit();
    } catch (const DbError& e) {
        // The autostart entry is put back only when it was changed here, so it keeps matching the
        // record, which is not written; m_config also stays as it was.
        if (autorunChanged && next->AutoRun != m_config.AutoRun)
            m_effects.setAutorun(m_config.AutoRun != 0);
        outcome.result = Result::DatabaseFailed;
        outcome.message = e.description();
        return outcome;
    }

    if (m_station) {
        QString stationError;
        // The record is already committed here, so a station failure only becomes a warning,
        // placed after any autostart warning.
        if (!StationSettings::save(*next, *m_station, &stationError)) {
            outcome.warning =
                outcome.warning.isEmpty() ? stationError : outcome.warning + QLatin1Char('\n') + stationError;
        }
    }

    // The previous values are kept so that each effect below fires only for a field that actually
    // changed.
    const COMMON_CONFIG previous = m_config;
    m_config = *next;
    if (next->ComPort != previous.ComPort)
        m_effects.changeComPort(next->ComPort);
    if (next->SortOrder != previous.SortOrder)
        m_effects.reorderCalls();
    if (next->AlwaysOnTop != previous.AlwaysOnTop)
        m_effects.setAlwaysOnTop(next->AlwaysOnTop != 0);
    if (next->TrayIcon != previous.TrayIcon)
        m_effects.setTrayIconShown(next->TrayIcon != 0);
    // settingsApplied is called after every successful save, even when no field with an effect
    // changed.
    m_effects.settingsApplied();
    return outcome;
}
