#pragma once

#include "CommonConfig.h"

#include <QString>

#include <array>
#include <optional>

// What the information page holds, copied out of its controls: the numbers
// as typed (they are checked on save), the list choices as the values their
// items stand for.
struct InfoPageValues
{
    // Colours in the page's order: the five backgrounds (first, second and
    // final warning, attended, no answer), then the five text colours.
    static constexpr int ColourCount = 10;

    QString customerName;
    // Seconds of the first, second and final threshold; none when the
    // operator left that picker alone (the stored value is kept, even one the
    // picker cannot show, 24 hours or more).
    std::array<std::optional<quint32>, 3> thresholds;
    std::array<quint32, ColourCount> colours{};
    std::array<int, 2> audioModes{};
    std::array<QString, 2> audioFiles;
    int comPort = -1; // -1: no port selected, the stored one is kept
    QString deviceAddress;
    QString displayRows;
    QString displayColumns;
    int dateFormat = 0;
    int sortOrder = 0;
    int exportPeriod = 0;
    QString exportDir;
    bool autoRun = false;
    bool alwaysOnTop = false;
    bool trayIcon = false;
    bool timeRecordAfterFinal = false;

    // The values a page shows for a stored record.
    static InfoPageValues fromConfig(const COMMON_CONFIG& config);
    // The colour fields of a record in the page's order.
    static std::array<quint32*, ColourCount> colourFields(COMMON_CONFIG& config);
};
