/*
 * Works out which periodic statistics exports are overdue and names each one. due() walks back
 * from the latest finished day, week or month to the last one recorded in the state. jobOf() turns
 * each period's end date into a date range and a file name. record() stores a finished job's key,
 * so the next due() call starts after it. folder() and prepareFolder() choose the export
 * directory, and a missing directory is created only when it is the install default.
 */
#include "AutoExport.h"

#include "CallStatistics.h"
#include "InstallFolder.h"
#include "Texts.h"

#include <QDir>
#include <QFileInfo>

namespace AutoExport {

namespace {

Job jobOf(int period, const QDate& key)
{
    Job job;
    job.period = period;
    // A job's key and end date are both its period's last day, as a date number.
    job.key = CallStatistics::dateNumber(key);
    job.dateTo = job.key;
    switch (period) {
    case PerDay:
        job.dateFrom = job.key;
        job.fileName = QStringLiteral("Day_%1.xlsx").arg(job.key);
        break;
    case PerWeek:
        // A week runs back six days from its Saturday key; the name joins the first date number
        // with the key's month and day as four digits, so a 14 March key ends the name in
        // -0314.xlsx.
        job.dateFrom = CallStatistics::dateNumber(key.addDays(-6));
        job.fileName = QStringLiteral("Week_%1-%2.xlsx")
                           .arg(job.dateFrom)
                           .arg(key.month() * 100 + key.day(), 4, 10, QLatin1Char('0'));
        break;
    case PerMonth:
        job.dateFrom = CallStatistics::dateNumber(QDate(key.year(), key.month(), 1));
        job.fileName = QStringLiteral("Month_%1.xlsx").arg(key.year() * 100 + key.month());
        break;
    default:
        break;
    }
    return job;
}

} // namespace

HistoryFilter Job::filter() const
{
    HistoryFilter filter;
    filter.dateFrom = dateFrom;
    filter.dateTo = dateTo;
    return filter;
}

QList<Job> due(const QDateTime& now, int exportPeriod, const AUTO_EXPORT_STATE& state)
{
    // During the first hour of a day, nothing is due.
    if (now.time().hour() == 0)
        return {};
    const QDate today = now.date();
    QDate latest;
    int stored = 0;
    int most = 1;
    QDate (*before)(const QDate&) = nullptr;
    switch (exportPeriod) {
    case PerDay:
        latest = today.addDays(-1);
        stored = state.LastDay;
        most = MaxDays;
        before = [](const QDate& key) { return key.addDays(-1); };
        break;
    case PerWeek:
        // Qt counts Monday 1 to Sunday 7; the Saturday before today is
        // (Sunday 1 to Saturday 7) days back.
        latest = today.addDays(-(today.dayOfWeek() % 7 + 1));
        stored = state.LastWeek;
        most = MaxWeeks;
        before = [](const QDate& key) { return key.addDays(-7); };
        break;
    case PerMonth:
        // Going back today's day of the month lands on the last day of the previous month.
        latest = today.addDays(-today.day());
        stored = state.LastMonth;
        most = MaxMonths;
        before = [](const QDate& key) { return QDate(key.year(), key.month(), 1).addDays(-1); };
        break;
    default:
        return {};
    }
    // Nothing is due when the latest finished period is already the recorded one.
    if (CallStatistics::dateNumber(latest) == stored)
        return {};

    QList<QDate> keys{latest};
    // With no record, only the latest period is exported; otherwise earlier periods newer than the
    // record are prepended, oldest first, up to `most` jobs in all.
    if (stored != 0) {
        for (QDate key = before(latest); keys.size() < most && CallStatistics::dateNumber(key) > stored;
             key = before(key))
            keys.prepend(key);
    }
    QList<Job> jobs;
    for (const QDate& key : keys)
        jobs << jobOf(exportPeriod, key);
    return jobs;
}

void record(AUTO_EXPORT_STATE& state, const Job& job)
{
    switch (job.period) {
    case PerDay:
        state.LastDay = job.key;
        break;
    case PerWeek:
        state.LastWeek = job.key;
        break;
    case PerMonth:
        state.LastMonth = job.key;
        break;
    default:
        return;
    }
    // Period is written only for the three known periods; a job with any other period leaves the
    // state unchanged.
    state.Period = quint8(job.period);
}

QString folder(const QString& exportDir, const QString& installExportDir)
{
    return exportDir.isEmpty() ? installExportDir : exportDir;
}

bool prepareFolder(const QString& folder, const QString& installExportDir, QString* error)
{
    const QFileInfo info(folder);
    QString problem;
    // An existing directory is used as it is; something else at that path, or a missing folder
    // other than the install default, is reported instead of created.
    if (info.isDir())
        return true;
    if (info.exists())
        problem = uiString(1146).arg(folder);
    else if (QDir::cleanPath(folder) != QDir::cleanPath(installExportDir))
        problem = uiString(1147).arg(folder);
    else if (!InstallFolder::makePrivateDir(folder))
        problem = uiString(1148).arg(folder);
    else
        return true;
    if (error)
        *error = problem;
    return false;
}

} // namespace AutoExport
