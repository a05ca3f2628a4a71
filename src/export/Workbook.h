#pragma once

#include "CallItem.h"

#include <QByteArray>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Database;
struct HistoryFilter;

// Workbooks (.xlsx) of the call history and of a statistic, written with
// libxlsxwriter in constant-memory mode: rows go to disk as they are
// written, so a history of millions of rows needs no more memory than one.
// A workbook is written to a temporary file beside the target and renamed
// over it once complete: the target never holds a partial workbook.
namespace Workbook {

// Rows of one worksheet; a history that needs more goes on to a further
// sheet, which starts with the header row again.
constexpr int SheetRows = 1048576;

// The texts a history workbook needs from the language and the lists.
struct HistoryTexts
{
    QStringList headers; // the eleven column headers
    QString completed;
    QString finalWarning;
    int dateFormat = 0;
    std::function<QString(quint8 keyCode)> serviceType;
};

// The eleven cells of a record, in the history's column order: date, call
// time, zone, position, service type, service person, response time,
// state, end time (completed calls only), person in charge, remark.
constexpr int HistoryColumns = 11;
QString historyCell(const CALL_ITEM& record, int column, const HistoryTexts& texts);
QStringList historyCells(const CALL_ITEM& record, const HistoryTexts& texts);

// A statistic as its window shows it.
struct StatisticsSheet
{
    QString title;       // merged over the first row; no title row when empty
    QStringList headers; // one per column
    QList<int> widths;   // list column widths in pixels
    QList<QStringList> rows;
    QString note; // a line below the table: the rule the statistic follows
    // The statistic's chart as a PNG picture, anchored beside the table (one
    // column right of it, at the top row); none when empty.
    QByteArray chartPng;
};
// The column the chart's picture is anchored in, for a table of `columns`.
inline int chartColumn(int columns)
{
    return columns + 1;
}

struct Result
{
    enum Outcome
    {
        Written,
        Cancelled,
        Failed
    };
    Outcome outcome = Written;
    QString error; // for Failed: what went wrong, with the path
};

// Told how many rows are written so far (every thousand, and once at the
// end, before the workbook is closed); false cancels the export.
using Progress = std::function<bool(qint64 rows)>;

// Every row of the filter, newest first. A reading or writing failure, or a
// cancel, leaves the target as it was.
Result writeHistory(const QString& path, Database& db, const HistoryFilter& filter, const HistoryTexts& texts,
                    const Progress& progress = {}, int sheetRows = SheetRows);
Result writeStatistics(const QString& path, const StatisticsSheet& sheet);

// A workbook is written under ".<name>.varnick-<process id>-XXXXXX" beside
// its target. Removes from a folder those a program that ended left behind
// (killed while it wrote them); returns their paths.
QStringList removeLeftovers(const QString& folder);

} // namespace Workbook
