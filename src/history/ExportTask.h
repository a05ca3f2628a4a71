#pragma once

#include "Workbook.h"

#include <functional>

class DataContext;
class QWidget;

// An export on demand: the operator picks the file (a default name in the
// export folder); the window writes the workbook on its read connection's
// worker, under its busy bar with Cancel, while this thread keeps serving
// the live monitor; the finished workbook is opened with the desktop's
// spreadsheet program and the status line names the file and offers its
// folder. A failure is shown with the path.
namespace ExportTask {

// The file the operator chose, ending in ".xlsx"; empty when none was.
QString chooseTarget(QWidget* parent, const DataContext& data, const QString& baseName);

// What follows a workbook's writing, on the window thread: a written one is
// opened, a failure shown. Returns the path written; empty when cancelled
// or failed.
QString conclude(QWidget* parent, const DataContext& data, const Workbook::Result& result,
                 const QString& path);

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
