/*
 * Gives each new installation a database key of its own and writes it into the settings file in
 * place of the default key line.
 */
#include "InstallationKey.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kDefaultKeyLine = "\nPassword=80264708826\n";

} // namespace

QString newDatabaseKey()
{
    std::array<quint32, 8> words{};
    // Eight 32-bit words make 32 bytes, which toHex writes as 64 digits.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex());
}

bool replaceDefaultKey(const QString& iniPath, const QString& key, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(iniPath, why);
        return false;
    };
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QByteArray text = file.readAll();
    file.close();
    const qsizetype at = text.indexOf(kDefaultKeyLine);
    // Only a file that begins with the [Database] section and holds the default key line is
    // changed; any other file is left as it was.
    if (at < 0 || !text.startsWith("[Database]"))
        return fail(QStringLiteral("the default key was not found"));
    text.replace(at, kDefaultKeyLine.size(), "\nPassword=" + key.toLatin1() + '\n');

    // The file is the user's alone already (mode 0600); it is rewritten in place.
    const int fd = ::open(QFile::encodeName(iniPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const bool written =
        ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size() && ::fsync(fd) == 0;
    // errno is saved before close, which may change it, so a failed write or fsync reports its own
    // cause.
    const int writeError = errno;
    if (::close(fd) != 0 || !written)
        return fail(QString::fromLocal8Bit(std::strerror(written ? errno : writeError)));
    return true;
}
