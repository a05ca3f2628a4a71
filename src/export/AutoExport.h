#pragma once

#include "CommonConfig.h"
#include "HistoryFilter.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The periods of the automatic export: which are due, their keys, file names
// and filters. Keys are yyyymmdd numbers as AUTO_EXPORT_STATE keeps them:
// the day itself, the Saturday that ends a week (Sunday to Saturday), the
// last day of a month.
namespace AutoExport {

// ExportPeriod values.
enum Period
{
    None = 0,
    PerDay = 1,
    PerWeek = 2,
    PerMonth = 3
};

// How many missed periods one check catches up at most.
constexpr int MaxDays = 31;
constexpr int MaxWeeks = 8;
constexpr int MaxMonths = 12;

// One period to export.
struct Job
{
    int period = None; // PerDay, PerWeek or PerMonth
    int key = 0;       // what AUTO_EXPORT_STATE records for it
    int dateFrom = 0;  // yyyymmdd, both ends included
    int dateTo = 0;
    QString fileName; // "Day_20240229.xlsx", "Week_20240303-0309.xlsx", "Month_202412.xlsx"

    // Every call of the period.
    HistoryFilter filter() const;
    bool operator==(const Job&) const = default;
};

// The periods due at `now` for the chosen period, oldest first. Nothing
// before 01:00, nothing when the latest period's key is the stored one.
// With a stored key the periods after it are caught up (at most MaxDays,
// MaxWeeks or MaxMonths, the newest of them); without one, or with a stored
// key later than the latest period (a clock set back), only the latest.
QList<Job> due(const QDateTime& now, int exportPeriod, const AUTO_EXPORT_STATE& state);

// Notes a period as written: its key, and the period kind.
void record(AUTO_EXPORT_STATE& state, const Job& job);

// The folder the workbooks go to: the settings' folder, or the installation's
// Export folder when none is set.
QString folder(const QString& exportDir, const QString& installExportDir);

// Makes sure the folder is there. The installation's Export folder is
// created when missing; another missing folder (a drive not mounted) is an
// error, so nothing is written where the operator would not look.
bool prepareFolder(const QString& folder, const QString& installExportDir, QString* error);

} // namespace AutoExport
