/*
 * Writes a file under a temporary name and hashes and counts every byte as it goes. On commit it
 * flushes the file, reads it back to compare size and SHA-256, renames it over the target and
 * flushes the folder. The first error is kept and ends the work, and the destructor closes and
 * unlinks whatever commit did not finish.
 */
#include "CheckedFile.h"

#include "Texts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

CheckedFile::~CheckedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // m_temp is cleared after a successful rename, so the target itself is never unlinked here.
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
}

bool CheckedFile::failed(int error)
{
    // Only the first error is kept; later failures just return false.
    if (m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool CheckedFile::open()
{
    QByteArray name = QFile::encodeName(m_target) + ".new-XXXXXX";
    // mkstemp fills in the XXXXXX of name in place and creates the file exclusively.
    m_fd = ::mkstemp(name.data());
    if (m_fd < 0)
        return failed(errno);
    m_temp = name;
    // Mode 0600 is set explicitly, so the umask has no say.
    if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
        return failed(errno);
    return true;
}

bool CheckedFile::write(const char* data, qint64 size)
{
    if (!m_error.isEmpty() || m_fd < 0)
        return m_error.isEmpty() ? failed(EBADF) : false;
    // Bytes are hashed and counted before they are written, so readsBack compares against
    // everything the caller handed in.
    m_hash.addData(QByteArrayView(data, size));
    m_size += size;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is taken as a full disk.
        if (n <= 0)
            return failed(n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool CheckedFile::copy(QIODevice& from, qint64 offset, qint64 size)
{
    if (!from.seek(offset))
        return failed(EIO);
    while (size > 0) {
        const QByteArray chunk = from.read(std::min<qint64>(size, 1 << 20));
        // An empty read, from an early end of file or an error, ends the copy as EIO.
        if (chunk.isEmpty())
            return failed(EIO);
        if (!write(chunk))
            return false;
        size -= chunk.size();
    }
    return true;
}

bool CheckedFile::commit()
{
    if (!m_error.isEmpty() || m_fd < 0)
        return m_error.isEmpty() ? failed(EBADF) : false;
    if (::fsync(m_fd) != 0)
        return failed(errno);
    // m_fd becomes -1 before close, so the destructor never closes it a second time, even when
    // close fails.
    if (::close(std::exchange(m_fd, -1)) != 0)
        return failed(errno);
    if (!readsBack())
        return false;
    if (::rename(m_temp.constData(), QFile::encodeName(m_target).constData()) != 0)
        return failed(errno);
    m_temp.clear();
    // The rename itself reaches the disk with its folder.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or flush the folder is ignored, because the file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool CheckedFile::readsBack()
{
    QFile file(QFile::decodeName(m_temp));
    if (!file.open(QIODevice::ReadOnly))
        return failed(EIO);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            return failed(EIO);
        hash.addData(chunk);
        size += chunk.size();
    }
    // A mismatch gives a user-facing text rather than an errno string.
    if (size != m_size || hash.result() != m_hash.result()) {
        m_error = uiString(1129);
        return false;
    }
    return true;
}
