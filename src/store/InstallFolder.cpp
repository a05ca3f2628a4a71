#include "InstallFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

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

QString InstallFolder::resolveRoot(const QString& executableDir)
{
    const QByteArray dir = QFile::encodeName(executableDir);
    if (::access(dir.constData(), W_OK | X_OK) == 0)
        return withSlash(QDir(executableDir).absolutePath());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString root = data + QStringLiteral("/Varnick");
    QDir().mkpath(root);
    return withSlash(root);
}
