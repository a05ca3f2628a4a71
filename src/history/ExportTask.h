#pragma once

#include "Workbook.h"

#include <functional>

class DataContext;
class Database;
class QWidget;

// An export on demand: the operator picks the file (a default name in the
// export folder), the workbook is written on a worker thread under a
// progress window with Cancel while this thread keeps serving the live
// monitor, and the finished workbook is opened with the desktop's
// spreadsheet program; the status line names the file and offers its
// folder. A failure is shown with the path.
namespace ExportTask {

using Writer = std::function<Workbook::Result(const QString& path, const Workbook::Progress& progress)>;

// Returns the path written; empty when cancelled or failed. `expectedRows`
// scales the progress bar (0: no scale).
QString run(QWidget* parent, const DataContext& data, const QString& baseName, qint64 expectedRows,
            const Writer& write);

// The history's headers and cell texts in the current language, with the
// service type names as they are now (a worker thread reads them).
Workbook::HistoryTexts historyTexts(const DataContext& data);

// The default file: "<baseName>_yyyyMMdd_HHmmss.xlsx" in the export folder
// (the home folder when none is set).
QString defaultPath(const DataContext& data, const QString& baseName);

// What opens a written workbook or its folder; the desktop's program unless
// a test replaces it (an empty function restores it).
void setOpener(std::function<void(const QString& path)> opener);
// Opens a file or a folder with it.
void open(const QString& path);

} // namespace ExportTask
