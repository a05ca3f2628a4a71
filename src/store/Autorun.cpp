/*
 * Turns starting at desktop login on or off by writing or removing an XDG autostart desktop entry
 * under the user's generic config location, and reports it as on exactly when that file exists.
 * set() quotes the executable for the Exec key and writes through QSaveFile, so a failed write
 * leaves any earlier entry as it was.
 */
#include "Autorun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString Autorun::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/Varnick.desktop");
}

namespace {

// Quotes a path for the Exec key of a desktop entry.
QString execQuoted(const QString& path)
{
    QString quoted = path;
    // Backslash is escaped first, so the backslashes added for the other characters are not
    // doubled again; % is doubled after, since the Exec key reads it as a field code. Example:
    // /opt/a$b gives "/opt/a\$b".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

bool Autorun::set(bool enable, const QString& program)
{
    const QString path = entryPath();
    // Disabling counts as done when there is no entry to remove.
    if (!enable)
        return !QFileInfo::exists(path) || QFile::remove(path);

    const QString executable = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Varnick\n"
                                         "Comment=Call-button manager\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execQuoted(executable));
    file.write(entry.toUtf8());
    return file.commit();
}

bool Autorun::isEnabled()
{
    return QFileInfo::exists(entryPath());
}
