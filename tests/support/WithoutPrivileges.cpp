/*
 * Lets a test run as root still be refused by file modes. It hands the folder to the user nobody
 * and then switches the effective ids. The switch is undone by restore() or the destructor.
 */
#include "WithoutPrivileges.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

bool handOver(const QString& path)
{
    return ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
}

} // namespace

WithoutPrivileges::WithoutPrivileges(const QString& folder)
{
    // Other users are already bound by the modes, so nothing changes for them.
    if (::geteuid() != 0)
        return;
    bool ok = handOver(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext())
        ok = handOver(it.next());
    if (!ok) {
        m_problem = QStringLiteral("%1 could not be handed to nobody: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The group goes first; once the effective user is no longer root, the group could no longer
    // be changed.
    if (::setegid(kNobody) != 0) {
        m_problem =
            QStringLiteral("could not act as nobody: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // It is set before seteuid, so restore() also puts the group back when seteuid fails.
    m_dropped = true;
    if (::seteuid(kNobody) != 0) {
        m_problem =
            QStringLiteral("could not act as nobody: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        restore();
        return;
    }
    // AT_EACCESS checks with the effective ids, that is, as nobody.
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), R_OK | X_OK, AT_EACCESS) != 0) {
        m_problem = QStringLiteral("nobody cannot reach %1 (a folder above it is closed)").arg(folder);
        restore();
    }
}

void WithoutPrivileges::restore()
{
    if (!m_dropped)
        return;
    // The user goes back to root first, because only root may set the group back to 0.
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        qFatal("could not act as root again");
    m_dropped = false;
}
