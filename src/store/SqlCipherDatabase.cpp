#include "SqlCipherDatabase.h"

#include "SqlCipherStatement.h"

#include "DebugOutput.h"
#include "Texts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Applies the key and proves it with a read of the schema: with a wrong key,
// or on a file that is no database, the read fails with SQLITE_NOTADB.
int applyKey(sqlite3* db, const QString& key)
{
    const QByteArray k = key.toUtf8();
    int rc = sqlite3_key(db, k.constData(), static_cast<int>(k.size()));
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

// Opens and proves the key; on failure *db stays open for its error text.
int openKeyed(const QByteArray& file, const QString& key, int flags, sqlite3** db)
{
    int rc = sqlite3_open_v2(file.constData(), db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = applyKey(*db, key);
    return rc;
}

bool folderWritable(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The reason a file could not be opened as this program's database, naming the path.
QString openFailure(const QString& path, sqlite3* db, int rc)
{
    const QString reason = errorText(db, rc);
    if (rc == SQLITE_NOTADB) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16))
            return uiString(1101).arg(path);
        return uiString(1102).arg(path, reason);
    }
    if (rc == SQLITE_CANTOPEN && !folderWritable(path))
        return uiString(1103).arg(path, reason, QFileInfo(path).absolutePath());
    return QStringLiteral("%1: %2").arg(path, reason);
}

} // namespace

SqlCipherDatabase::SqlCipherDatabase(sqlite3* db, const QString& path, const QString& key)
    : Database(DatabaseAddress::file(path, key)), m_db(db)
{
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, m_busyTimeout);
    struct stat file = {};
    if (::stat(QFile::encodeName(m_address.path).constData(), &file) == 0) {
        m_device = file.st_dev;
        m_inode = file.st_ino;
    }
    m_head = fileHead();
}

SqlCipherDatabase::~SqlCipherDatabase()
{
    if (m_replaced.isEmpty()) {
        sqlite3_close_v2(m_db);
        return;
    }
    // The WAL beside the path holds pages of the database that was
    // replaced. Closing copies them into the database file: harmless when
    // another file was moved over it (the old inode takes them), but a file
    // overwritten in place would get them. So its WAL is emptied first,
    // through the connection's own descriptor, and the copy finds nothing.
    // Should that fail, the connection is left open rather than closed (the
    // process ends soon). Either way the WAL and its index go, so the file
    // now at the path opens as it was put there.
    bool close = true;
    if (m_replacedInPlace) {
        sqlite3_file* wal = nullptr;
        close = sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) == SQLITE_OK && wal &&
                wal->pMethods && wal->pMethods->xTruncate(wal, 0) == SQLITE_OK;
    }
    if (close)
        sqlite3_close_v2(m_db);
    for (const char* suffix : {"-wal", "-shm"})
        ::unlink(QFile::encodeName(m_address.path + QLatin1String(suffix)).constData());
}

QByteArray SqlCipherDatabase::fileHead() const
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return {};
    QByteArray head(16, '\0');
    if (file->pMethods->xRead(file, head.data(), static_cast<int>(head.size()), 0) != SQLITE_OK)
        return {};
    return head;
}

QString SqlCipherDatabase::checkFile()
{
    if (!m_replaced.isEmpty())
        return m_replaced;
    struct stat file = {};
    QString problem;
    if (::stat(QFile::encodeName(m_address.path).constData(), &file) != 0) {
        problem = QStringLiteral("%1 was removed while the program ran").arg(m_address.path);
    } else if (file.st_dev != m_device || file.st_ino != m_inode) {
        problem = QStringLiteral("%1 was replaced by another file while the program ran").arg(m_address.path);
    } else {
        const QByteArray head = fileHead();
        if (m_head.isEmpty())
            m_head = head; // the first checkpoint of a new database wrote it
        else if (!head.isEmpty() && head != m_head) {
            problem = QStringLiteral("%1 was overwritten with another database while the program ran")
                          .arg(m_address.path);
            m_replacedInPlace = true;
        }
    }
    if (problem.isEmpty())
        return {};
    m_replaced = problem;
    // Nothing more goes into a file that is no longer the database.
    sqlite3_exec(m_db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    debugLine(problem + QStringLiteral("; nothing more is written to it"));
    return m_replaced;
}

std::unique_ptr<Database> SqlCipherDatabase::open(const QString& path, const QString& key, bool readOnly,
                                                  QString* error)
{
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    auto report = [error](const QString& text) {
        if (error)
            *error = text;
        return nullptr;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return report(uiString(1104).arg(path));
    if (!info.isFile())
        return report(uiString(1105).arg(path));
    // SQLite would take an empty file for a new database and write into it.
    if (info.size() == 0)
        return report(uiString(1106).arg(path));

    sqlite3* db = nullptr;
    const QByteArray file = info.absoluteFilePath().toUtf8();
    int rc = openKeyed(file, key, flags, &db);
    if (rc == SQLITE_CANTOPEN && (flags & SQLITE_OPEN_READWRITE)) {
        // Something beside the file could not be made for writing; reading
        // may still work.
        sqlite3_close_v2(db);
        db = nullptr;
        rc = openKeyed(file, key, SQLITE_OPEN_READONLY, &db);
    }
    if (rc != SQLITE_OK) {
        const QString text = openFailure(path, db, rc);
        sqlite3_close_v2(db);
        return report(text);
    }
    std::unique_ptr<SqlCipherDatabase> opened(new SqlCipherDatabase(db, path, key));
    if (!readOnly)
        opened->useWriteAheadLog();
    return opened;
}

void SqlCipherDatabase::useWriteAheadLog()
{
    // The pragma answers the mode in force afterwards.
    QString mode;
    try {
        Statement pragma = prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (pragma.next())
            mode = pragma.text(0);
    } catch (const DbError& e) {
        mode = e.description();
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        debugLine(QStringLiteral("%1: the journal stays in mode \"%2\"; readers may hold up writes")
                      .arg(m_address.path, mode));
}

std::unique_ptr<Database> SqlCipherDatabase::create(const QString& path, const QString& key)
{
    if (QFileInfo::exists(path))
        throw DbError(DbError::CantOpen, QStringLiteral("%1: the file already exists").arg(path));
    const QByteArray file = path.toUtf8();
    // Made here first so that it is the user's alone whatever the umask; its
    // -wal and -shm files take its mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DbError(DbError::CantOpen,
                      QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const bool privateMode = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!privateMode) {
        ::unlink(QFile::encodeName(path).constData());
        throw DbError(DbError::CantOpen, QStringLiteral("%1: its mode cannot be set").arg(path));
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = applyKey(db, key);
    if (rc != SQLITE_OK) {
        const QString text = errorText(db, rc);
        sqlite3_close_v2(db);
        ::unlink(QFile::encodeName(path).constData());
        throw DbError(rc, QStringLiteral("%1: %2").arg(path, text));
    }
    std::unique_ptr<SqlCipherDatabase> created(new SqlCipherDatabase(db, path, key));
    created->useWriteAheadLog();
    return created;
}

void SqlCipherDatabase::exec(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : errorText(m_db, rc);
        sqlite3_free(message);
        throw DbError(rc, text);
    }
}

Statement SqlCipherDatabase::prepare(const QString& sql)
{
    return Statement(std::make_unique<SqlCipherStatement>(m_db, sql));
}

qint64 SqlCipherDatabase::lastInsertRowId()
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqlCipherDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

void SqlCipherDatabase::setBusyTimeout(int ms)
{
    sqlite3_busy_timeout(m_db, ms);
    m_busyTimeout = ms;
}

void SqlCipherDatabase::begin()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqlCipherDatabase::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void SqlCipherDatabase::rollback()
{
    exec(QStringLiteral("ROLLBACK"));
}

namespace {

// Called by SQLite every few hundred steps of a statement: non-zero ends it.
int stopWhenSet(void* flag)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

constexpr int kStepsBetweenChecks = 500;

} // namespace

void SqlCipherDatabase::interruptWhen(std::atomic<bool>* flag)
{
    sqlite3_progress_handler(m_db, kStepsBetweenChecks, flag ? &stopWhenSet : nullptr, flag);
}

void SqlCipherDatabase::interrupt()
{
    sqlite3_interrupt(m_db);
}

QString SqlCipherDatabase::writeProblem()
{
    const auto noWrites = [this](const QString& why) { return uiString(1107).arg(m_address.path, why); };
    if (sqlite3_db_readonly(m_db, "main") == 1)
        return noWrites(uiString(1108));

    const int timeout = m_busyTimeout;
    setBusyTimeout(0);
    QString problem;
    int code = SQLITE_OK;
    try {
        begin();
        try {
            // Writing the header's user version unchanged touches a page, so
            // the journal has to be opened.
            Statement version = prepare(QStringLiteral("PRAGMA user_version"));
            const qint64 value = version.next() ? version.int64(0) : 0;
            exec(QStringLiteral("PRAGMA user_version=%1").arg(value));
        } catch (const DbError& e) {
            problem = e.description();
            code = e.code();
        }
        exec(QStringLiteral("ROLLBACK"));
    } catch (const DbError& e) {
        if (problem.isEmpty()) {
            problem = e.description();
            code = e.code();
        }
    }
    setBusyTimeout(timeout);
    if (problem.isEmpty() || code == DbError::Busy || code == DbError::Locked)
        return {};
    if (code == DbError::CantOpen && !folderWritable(m_address.path))
        problem += QStringLiteral("; ") + uiString(1149).arg(QFileInfo(m_address.path).absolutePath());
    return noWrites(problem);
}
