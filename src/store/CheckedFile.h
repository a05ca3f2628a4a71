#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

class QIODevice;

// A new file written beside its target ("<target>.new-XXXXXX", the user's
// alone whatever the umask) and put in the target's place once it is on the
// disk and reads back as written. Every write, the flush, the close and the
// rename are checked; a failure removes the new file and leaves the target
// as it was. After the first failure every call returns false.
class CheckedFile
{
public:
    explicit CheckedFile(const QString& target) : m_target(target) {}
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Copies [offset, offset + size) of a file.
    bool copy(QIODevice& from, qint64 offset, qint64 size);
    // Flushes to disk, reads back, renames over the target and flushes the
    // folder.
    bool commit();
    // The target and what went wrong first.
    QString error() const { return QStringLiteral("%1: %2").arg(m_target, m_error); }

private:
    bool failed(int error);
    bool readsBack();

    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    qint64 m_size = 0;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QString m_error;
};
