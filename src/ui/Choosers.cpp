#include "Choosers.h"

#include <QAbstractFileIconProvider>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QSortFilterProxyModel>
#include <QStandardPaths>

namespace {

std::optional<QString> g_nextFileName;
std::optional<QString> g_nextFolder;
std::optional<std::optional<QColor>> g_nextColour;
QString g_lastFolder;

template <typename T> std::optional<T> takeAnswer(std::optional<T>& hook)
{
    std::optional<T> answer = std::move(hook);
    hook.reset();
    return answer;
}

// Icons and type names by the name alone. Qt's own provider reads the first
// bytes of files whose name says too little, and closing that descriptor of
// a database file would drop every lock the program's connections hold on
// it. The icons are made here, on the window thread; the chooser's worker
// thread only copies them.
class NameOnlyIcons : public QAbstractFileIconProvider
{
public:
    NameOnlyIcons()
    {
        const QFileIconProvider qtIcons;
        m_file = qtIcons.icon(QAbstractFileIconProvider::File);
        m_folder = qtIcons.icon(QAbstractFileIconProvider::Folder);
    }

    QIcon icon(IconType type) const override { return type == Folder ? m_folder : m_file; }
    QIcon icon(const QFileInfo& info) const override { return info.isDir() ? m_folder : m_file; }
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QAbstractFileIconProvider::type(info);
        const QMimeType mime = m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QIcon m_file;
    QIcon m_folder;
    QMimeDatabase m_mimes;
};

// The database's files are never offered.
class WithoutDatabaseFiles : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        return !Choosers::isDatabaseFile(sourceModel()->index(row, 0, parent).data().toString());
    }
};

// Where a chooser opens: the folder asked for (or the folder of the file
// asked for) unless it holds a database, else the folder last used, else
// the user's pictures or documents folder, else the home folder.
QString startPath(const QString& asked, Choosers::StartIn startIn)
{
    const auto usable = [](const QString& folder) {
        return !folder.isEmpty() && QFileInfo(folder).isDir() && !Choosers::holdsDatabase(folder);
    };
    if (!asked.isEmpty()) {
        const QFileInfo info(asked);
        if (usable(asked))
            return asked;
        if (!info.isDir() && usable(info.absolutePath()))
            return asked;
    }
    if (usable(g_lastFolder))
        return g_lastFolder;
    const QString standard = QStandardPaths::writableLocation(startIn == Choosers::StartIn::Pictures
                                                                  ? QStandardPaths::PicturesLocation
                                                                  : QStandardPaths::DocumentsLocation);
    if (usable(standard))
        return standard;
    return QDir::homePath();
}

QString runFileDialog(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                      const QString& selectedFilter, QFileDialog::AcceptMode mode,
                      QFileDialog::FileMode files)
{
    // Made in a folder without a database, and given its providers before
    // any other folder is shown.
    QFileDialog dialog(parent, caption, QFileInfo(start).isDir() ? start : QFileInfo(start).absolutePath(),
                       filter);
    dialog.setObjectName(QStringLiteral("fileChooser"));
    // Wide enough for the size and date columns; within a 1024 x 768 screen.
    dialog.resize(780, 480);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
    NameOnlyIcons icons;
    dialog.setIconProvider(&icons);
    dialog.setProxyModel(new WithoutDatabaseFiles(&dialog));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(files);
    if (files == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!selectedFilter.isEmpty())
        dialog.selectNameFilter(selectedFilter);
    if (!QFileInfo(start).isDir())
        dialog.selectFile(QFileInfo(start).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    // A name typed by hand is refused as well.
    if (Choosers::isDatabaseFile(QFileInfo(chosen).fileName()))
        return {};
    g_lastFolder = dialog.directory().absolutePath();
    return chosen;
}

} // namespace

namespace Choosers {

bool isDatabaseFile(const QString& fileName)
{
    const QString database = QStringLiteral("Varnick.db");
    return fileName == database || fileName.startsWith(database + QLatin1Char('-'));
}

bool holdsDatabase(const QString& folder)
{
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Varnick.db")));
}

QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                     const QString& selectedFilter, StartIn startIn)
{
    if (auto answer = takeAnswer(g_nextFileName))
        return *answer;
    return runFileDialog(parent, caption, startPath(folder, startIn), filter, selectedFilter,
                         QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     const QString& selectedFilter)
{
    if (auto answer = takeAnswer(g_nextFileName))
        return *answer;
    return runFileDialog(parent, caption, startPath(path, StartIn::Documents), filter, selectedFilter,
                         QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString folder(QWidget* parent, const QString& caption, const QString& start)
{
    if (auto answer = takeAnswer(g_nextFolder))
        return *answer;
    return runFileDialog(parent, caption, startPath(start, StartIn::Documents), QString(), QString(),
                         QFileDialog::AcceptOpen, QFileDialog::Directory);
}

std::optional<QColor> colour(QWidget* parent, const QColor& initial)
{
    if (auto answer = takeAnswer(g_nextColour))
        return *answer;
    const QColor chosen =
        QColorDialog::getColor(initial, parent, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

void setNextFileName(const QString& fileName)
{
    g_nextFileName = fileName;
}

void setNextFolder(const QString& folder)
{
    g_nextFolder = folder;
}

void setNextColour(std::optional<QColor> colour)
{
    g_nextColour = colour;
}

} // namespace Choosers
