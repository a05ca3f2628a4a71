/*
 * Fills the page's value set from a stored record. Numbers become their decimal text, and the
 * integer switches become booleans, with any non-zero value meaning on. The ten colours are read
 * through colourFields, so the page's colour order is defined in one place. Every threshold gets a
 * value here, so a page built from a record starts with none left unset.
 */
#include "InfoPageValues.h"

InfoPageValues InfoPageValues::fromConfig(const COMMON_CONFIG& config)
{
    InfoPageValues values;
    values.customerName = config.CustomerName;
    values.thresholds = {config.Warning1.Threshold, config.Warning2.Threshold, config.FinalThreshold};
    // colourFields needs a writable record, so the colours are read through pointers into this
    // local copy. Those pointers are not kept after the loop.
    COMMON_CONFIG copy = config;
    const auto fields = colourFields(copy);
    for (int i = 0; i < ColourCount; ++i)
        values.colours[i] = *fields[i];
    values.audioModes = {config.Warning1.AudioMode, config.Warning2.AudioMode};
    values.audioFiles = {config.Warning1.AudioFile, config.Warning2.AudioFile};
    values.comPort = config.ComPort;
    values.deviceAddress = QString::number(config.DeviceAddress);
    values.displayRows = QString::number(config.DisplayRows);
    values.displayColumns = QString::number(config.DisplayColumns);
    values.dateFormat = config.DateFormat;
    values.sortOrder = config.SortOrder;
    values.exportPeriod = config.ExportPeriod;
    values.exportDir = config.ExportDir;
    values.autoRun = config.AutoRun != 0;
    values.alwaysOnTop = config.AlwaysOnTop != 0;
    values.trayIcon = config.TrayIcon != 0;
    values.timeRecordAfterFinal = config.TimeRecordAfterFinal != 0;
    return values;
}

// The pointers point into `config` and stay valid only as long as it does. Anything that reads or
// writes colours through this array shares this one order: the five backgrounds, then the five
// text colours.
std::array<quint32*, InfoPageValues::ColourCount> InfoPageValues::colourFields(COMMON_CONFIG& config)
{
    return {&config.Warning1.BackColor, &config.Warning2.BackColor, &config.FinalBackColor,
            &config.AttendedBackColor,  &config.NoAnswerBackColor,  &config.Warning1.TextColor,
            &config.Warning2.TextColor, &config.FinalTextColor,     &config.AttendedTextColor,
            &config.NoAnswerTextColor};
}
