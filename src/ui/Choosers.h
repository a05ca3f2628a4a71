#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

// The file, folder and colour choosers of the program. They always use Qt's
// own dialogs (never the desktop's), so they look the same everywhere and a
// test can answer them: each has a hook that makes the next call return a
// given answer without showing anything. An empty file or folder name, or
// an empty colour, is a cancelled chooser.
//
// Nothing but the database's connections may open its files: closing any
// other descriptor of them drops the process's locks on the database. So a
// file or folder chooser never starts in a folder that holds the database
// (it opens in the folder asked for, else the one last used, else the
// user's pictures or documents folder), tells file types by their names
// alone, never offers the database's files and refuses them when typed.
namespace Choosers {

enum class StartIn
{
    Documents,
    Pictures
};

// An existing file to open; empty when cancelled. `filter` uses Qt's form
// ("Led Data Files (*.vnk);;All Files (*)"); `selectedFilter` preselects one.
QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                     const QString& selectedFilter = QString(), StartIn startIn = StartIn::Documents);
// A file to write, after the overwrite question; empty when cancelled.
QString saveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     const QString& selectedFilter = QString());
// An existing folder; empty when cancelled.
QString folder(QWidget* parent, const QString& caption, const QString& start);
// A colour, the chooser opened with `initial`; none when cancelled.
std::optional<QColor> colour(QWidget* parent, const QColor& initial);

// Varnick.db and the files SQLite keeps beside it (-wal, -shm, -journal).
bool isDatabaseFile(const QString& fileName);
// Whether a folder holds the database (looked up by name, never opened).
bool holdsDatabase(const QString& folder);

// Test hooks: the next open or save chooser answers `fileName`, the next
// folder chooser `folder`, the next colour chooser `colour` (std::nullopt:
// cancelled). Each answer is used once.
void setNextFileName(const QString& fileName);
void setNextFolder(const QString& folder);
void setNextColour(std::optional<QColor> colour);

} // namespace Choosers
