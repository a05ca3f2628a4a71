/*
 * Chooses the folder an installation keeps its data in and narrows access to what is kept there.
 * at() derives the Layer, Export and Language subfolders from one root. decideRoot() picks the
 * executable's folder when the effective user may write and search it; otherwise it picks an
 * owner-only folder under the generic data location. makePrivate() strips group and other bits
 * from one path, and keepPrivate() applies it to the known files, the Pending.records* siblings
 * and the existing subfolders, collecting each failure as text.
 */
#include "InstallFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

InstallFolder InstallFolder::at(const QString& root)
{
    InstallFolder folder;
    // absolutePath() drops any trailing slash, so withSlash() leaves exactly one and every derived
    // path can be joined by plain concatenation.
    folder.root = withSlash(QDir(root).absolutePath());
    folder.layerDir = folder.root + QStringLiteral("Layer/");
    folder.exportDir = folder.root + QStringLiteral("Export/");
    folder.languageDir = folder.root + QStringLiteral("Language/");
    return folder;
}

InstallFolder::RootDecision InstallFolder::decideRoot(const QString& executableDir)
{
    RootDecision decision;
    decision.programDir = withSlash(QDir(executableDir).absolutePath());
    const QByteArray dir = QFile::encodeName(executableDir);
    // AT_EACCESS checks with the effective IDs, which are the ones that create files. Both write
    // and search permission are needed to add entries to the folder.
    if (::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0) {
        decision.root = decision.programDir;
        return decision;
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString root = data + QStringLiteral("/Varnick");
    makePrivateDir(root);
    decision.root = withSlash(root);
    decision.programDirSkipped = true;
    return decision;
}

QString InstallFolder::RootDecision::note() const
{
    if (!programDirSkipped)
        return {};
    QString dir = programDir;
    // Drops the trailing slash for display but keeps a lone "/" as it is.
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return QStringLiteral("%1 is read-only; looked in %2").arg(dir, root);
}

bool InstallFolder::makePrivate(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // A path that does not exist counts as done. Any other lstat failure returns false with errno
    // left set for the caller's message.
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid())
        return true; // not ours to change
    // The owner's own bits stay: a read-only file stays read-only.
    const mode_t wanted = info.st_mode & S_IRWXU;
    if ((info.st_mode & 07777) == wanted)
        return true;
    return ::chmod(name.constData(), wanted) == 0;
}

bool InstallFolder::makePrivateDir(const QString& path)
{
    const QString dir = QDir(path).absolutePath();
    if (!QFileInfo::exists(dir)) {
        const QString parent = QFileInfo(dir).absolutePath();
        // Missing parents are made by mkpath with its default mode. The folder itself is created
        // by mkdir with owner-only bits rather than changed afterwards. EEXIST is accepted in case
        // another process created it meanwhile.
        if (parent != dir && !QFileInfo::exists(parent) && !QDir().mkpath(parent))
            return false;
        if (::mkdir(QFile::encodeName(dir).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    // An existing path that is not a folder fails. An existing folder is tightened by
    // makePrivate().
    return QFileInfo(dir).isDir() && makePrivate(dir);
}

QString InstallFolder::sharedLanguageDir(const QString& executableDir)
{
    // Resolves executableDir/../share/varnick/Language and returns it cleaned, with one trailing
    // slash. For /usr/bin that gives /usr/share/varnick/Language/.
    const QDir shared(QDir(executableDir).filePath(QStringLiteral("../share/varnick/Language")));
    return shared.exists() ? QDir::cleanPath(shared.absolutePath()) + QLatin1Char('/') : QString();
}

QStringList InstallFolder::keepPrivate() const
{
    QStringList failures;
    const QString db = databasePath();
    QStringList files = {db,
                         db + QStringLiteral("-wal"),
                         db + QStringLiteral("-shm"),
                         db + QStringLiteral("-journal"),
                         iniPath(),
                         root + QStringLiteral("Varnick.lock"),
                         root + QStringLiteral("Calls.journal"),
                         pendingRecordsPath()};
    const QDir folder(root);
    for (const QString& name :
         folder.entryList({QStringLiteral("Pending.records*")}, QDir::Files | QDir::Hidden))
        files << folder.filePath(name);
    for (const QString& dir : {layerDir, exportDir, languageDir}) {
        if (QFileInfo(dir).isDir())
            files << dir;
    }
    // pendingRecordsPath() also matches the Pending.records* pattern, so without this it would be
    // changed and reported twice.
    files.removeDuplicates();
    for (const QString& path : std::as_const(files)) {
        // errno is read straight after the failing makePrivate(), before any other call can change
        // it.
        if (!makePrivate(path))
            failures << QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return failures;
}
