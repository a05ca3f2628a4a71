#include "InstallFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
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
    if (::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0) {
        decision.root = decision.programDir;
        return decision;
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString root = data + QStringLiteral("/Varnick");
    QDir().mkpath(root);
    decision.root = withSlash(root);
    decision.programDirSkipped = true;
    return decision;
}

QString InstallFolder::RootDecision::note() const
{
    if (!programDirSkipped)
        return {};
    QString dir = programDir;
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return QStringLiteral("%1 is read-only; looked in %2").arg(dir, root);
}
