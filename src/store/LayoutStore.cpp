/*
 * Stores the floor-plan layout: layer rows, caller placements and the plan's pictures. save()
 * replaces the layer table and updates placements in one transaction. It stages a new root picture
 * as a temporary copy that is renamed into place only after commit. On a site database it also
 * mirrors the Layer folder's pictures into TB_LayerPicture, and fetchPictures() writes changed
 * ones back to the local folder. A process-wide cache of file stamps and SHA-256 digests lets both
 * skip reading files whose size, modification time and inode are unchanged.
 */
#include "LayoutStore.h"

#include "Database.h"
#include "TextField.h"
#include "Texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <cstdio>
#include <optional>

#include <sys/stat.h>

namespace {

QString rootTemporary()
{
    return QStringLiteral("home.png.new");
}

bool onSite(const Database& db)
{
    return db.engine() == DatabaseAddress::PostgreSql;
}

// A name the table may hold that stays inside the Layer folder.
bool plainFileName(const QString& name)
{
    // Rejects separators, NUL and any "..", so a name read from the table cannot point outside the
    // folder. For example, a..b.png is rejected too.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char('\0')) && !name.contains(QLatin1String(".."));
}

QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What a file of the Layer folder was when it was last read or written.
struct FileStamp
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Nanosecond modification time together with the inode catches a file replaced by rename
    // within the same second.
    return FileStamp{info.st_size, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     info.st_ino};
}

// The digests of the files read so far, so that a fetch that finds nothing
// changed reads no picture.
struct KnownDigest
{
    FileStamp stamp;
    QString digest;
};
QHash<QString, KnownDigest>& knownDigests()
{
    // A function-local static: one cache for the whole process, created on first use.
    static QHash<QString, KnownDigest> known;
    return known;
}

void remember(const QString& path, const QString& digest)
{
    // The file is stamped after it is read or written, so the digest belongs to what is on disk
    // now. A file that is gone is not cached.
    if (const std::optional<FileStamp> stamp = stampOf(path))
        knownDigests().insert(path, {*stamp, digest});
}

// The digest of a file's bytes; empty when it cannot be read.
QString fileDigest(const QString& path)
{
    const std::optional<FileStamp> stamp = stampOf(path);
    if (!stamp)
        return {};
    const auto known = knownDigests().constFind(path);
    // A matching stamp reuses the cached digest without reading the file. Any change of size, time
    // or inode forces a read.
    if (known != knownDigests().cend() && known->stamp == *stamp)
        return known->digest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString digest = digestOf(file.readAll());
    // A read error gives an empty digest, which callers treat as unreadable, and nothing is
    // cached.
    if (file.error() != QFileDevice::NoError)
        return {};
    remember(path, digest);
    return digest;
}

} // namespace

qint32 LayoutStore::nextLayerId(QString* error)
{
    try {
        // IDs used by layer, on-duty and caller rows are all counted, so the new ID is above every
        // one of them. The result is at least 1, and 0 signals failure.
        Statement query =
            m_db.prepare(QStringLiteral("SELECT max(Used) FROM (SELECT max(ID) AS Used FROM TB_Layer"
                                        " UNION ALL SELECT max(LayerID) FROM TB_Onduty"
                                        " UNION ALL SELECT max(LayerID) FROM TB_Caller) AS Ids"));
        query.next();
        return static_cast<qint32>(std::max<qint64>(0, query.int64(0))) + 1;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return 0;
    }
}

bool LayoutStore::save(const std::vector<LayerRow>& layers, const std::vector<Placement>& placements,
                       const QString& rootFile, QString* error)
{
    const QDir dir(m_layerDir);
    // RootPicture itself as rootFile means the root picture is kept as it is; only another name is
    // copied.
    const bool newRoot = !rootFile.isEmpty() && rootFile != QLatin1String(RootPicture);
    const QString temporary = dir.filePath(rootTemporary());
    if (newRoot) {
        // A leftover temporary is removed first, because QFile::copy does not overwrite an
        // existing file.
        QFile::remove(temporary);
        if (rootFile.contains(QLatin1Char('/')) || !QFile::copy(dir.filePath(rootFile), temporary)) {
            if (error)
                *error = uiString(1127).arg(rootFile);
            return false;
        }
    }
    try {
        Transaction transaction(m_db, m_check);
        // The table is emptied and rewritten whole, so layers missing from `layers` are deleted.
        m_db.exec(QStringLiteral("DELETE FROM TB_Layer"));
        Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
        for (const LayerRow& row : layers) {
            const LAYER_ITEM& l = row.layer;
            // reset() before each bind lets one prepared statement serve every row.
            insert.reset();
            // Only the layer name is fitted to its capacity here; FileName is stored as given.
            insert.bind(1, l.ID)
                .bind(2, TextField::fit(l.LayerName, LAYER_ITEM::LayerNameCapacity))
                .bind(3, l.FileName)
                .bind(4, row.nodeLevel)
                .bind(5, l.ParentID)
                .bind(6, l.ResID)
                .bind(7, l.x)
                .bind(8, l.y)
                .bind(9, l.w)
                .bind(10, l.h)
                .run();
        }
        Statement place = m_db.prepare(QStringLiteral(
            "UPDATE TB_Caller SET LayerID=?1, ResID=?2, x=?3, y=?4, w=?5, h=?6 WHERE Addr=?7"));
        // Rows are matched by address. Callers not in `placements` keep their stored place.
        for (const Placement& p : placements) {
            place.reset();
            place.bind(1, p.place.LayerID)
                .bind(2, p.place.ResID)
                .bind(3, p.place.x)
                .bind(4, p.place.y)
                .bind(5, p.place.w)
                .bind(6, p.place.h)
                .bind(7, static_cast<int>(p.addr))
                .run();
        }
        // Pictures are stored before commit, in the same transaction, and the staged root copy is
        // stored in place of the current root picture.
        if (onSite(m_db))
            storePictures(newRoot ? temporary : QString());
        transaction.commit();
    } catch (const DbError& e) {
        if (newRoot)
            QFile::remove(temporary);
        if (error)
            *error = e.description();
        return false;
    }
    // The rename follows the commit, so a failed commit leaves the old picture untouched. A failed
    // rename returns false with the new layout already committed.
    if (newRoot) {
        // rename() replaces the old picture in one step.
        const QByteArray from = QFile::encodeName(temporary);
        const QByteArray to = QFile::encodeName(dir.filePath(QLatin1String(RootPicture)));
        if (std::rename(from.constData(), to.constData()) != 0) {
            QFile::remove(temporary);
            if (error)
                *error = uiString(1128).arg(QLatin1String(RootPicture));
            return false;
        }
    }
    return true;
}

int LayoutStore::cleanLayerFolder(QString* error)
{
    // Collects the names the table still references. A database error removes nothing and returns
    // 0.
    QSet<QString> stored;
    try {
        Statement query = m_db.prepare(QStringLiteral("SELECT FileName FROM TB_Layer"));
        while (query.next()) {
            if (!query.isNull(0))
                stored.insert(query.text(0));
        }
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return 0;
    }
    int removed = 0;
    const QDir dir(m_layerDir);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // Only regular .png files are candidates; symbolic links are excluded both by the filter
        // and by this check.
        if (!file.isFile() || file.isSymLink())
            continue;
        if (!name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            continue;
        // The root picture is matched case-insensitively but table names exactly, so a file whose
        // name differs from a stored name only in case is removed.
        if (name.compare(QLatin1String(RootPicture), Qt::CaseInsensitive) == 0 || stored.contains(name))
            continue;
        if (QFile::remove(file.filePath()))
            ++removed;
    }
    return removed;
}

void LayoutStore::storePictures(const QString& rootSource)
{
    const QDir dir(m_layerDir);
    // The root picture is listed first, so it is stored even though no row names it.
    QStringList named{QLatin1String(RootPicture)};
    {
        Statement query = m_db.prepare(
            QStringLiteral("SELECT DISTINCT FileName FROM TB_Layer WHERE FileName IS NOT NULL ORDER BY 1"));
        while (query.next()) {
            const QString name = query.text(0);
            // Unsafe names are left out. A row naming the root picture is left out too, since the
            // root picture is already listed.
            if (plainFileName(name) && name != QLatin1String(RootPicture))
                named << name;
        }
    }
    QHash<QString, QString> stored;
    {
        Statement query = m_db.prepare(QStringLiteral("SELECT FileName, Digest FROM TB_LayerPicture"));
        while (query.next())
            stored.insert(query.text(0), query.text(1));
    }
    Statement update =
        m_db.prepare(QStringLiteral("UPDATE TB_LayerPicture SET Digest=?2, Image=?3 WHERE FileName=?1"));
    Statement insert = m_db.prepare(
        QStringLiteral("INSERT INTO TB_LayerPicture (FileName, Digest, Image) VALUES (?1, ?2, ?3)"));
    for (const QString& name : std::as_const(named)) {
        const QString path =
            name == QLatin1String(RootPicture) && !rootSource.isEmpty() ? rootSource : dir.filePath(name);
        const auto held = stored.constFind(name);
        // Read only when the table lacks it or holds another picture.
        const QString digest = fileDigest(path);
        // Unreadable files are skipped and keep whatever the table holds. A matching digest skips
        // the upload.
        if (digest.isEmpty() || (held != stored.cend() && *held == digest))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The stored digest is recomputed from the bytes actually uploaded, in case the file
        // changed after fileDigest() read it.
        const QByteArray bytes = file.readAll();
        // Update or insert depends on whether the table held the name when this call began.
        Statement& write = held != stored.cend() ? update : insert;
        write.reset();
        write.bind(1, name).bind(2, digestOf(bytes)).bind(3, bytes).run();
    }
    Statement remove = m_db.prepare(QStringLiteral("DELETE FROM TB_LayerPicture WHERE FileName=?1"));
    // Table entries no longer named, for instance the picture of a deleted layer, are removed.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (named.contains(it.key()))
            continue;
        remove.reset();
        remove.bind(1, it.key()).run();
    }
}

LayoutStore::Fetched LayoutStore::fetchPictures()
{
    Fetched fetched;
    // Only a site database holds pictures; otherwise the result is empty.
    if (!onSite(m_db))
        return fetched;
    const QDir dir(m_layerDir);
    QStringList wanted;
    QStringList problems;
    try {
        Statement query = m_db.prepare(
            QStringLiteral("SELECT FileName, Digest, length(Image) FROM TB_LayerPicture ORDER BY FileName"));
        while (query.next()) {
            const QString name = query.text(0);
            if (!plainFileName(name))
                continue;
            const QString path = dir.filePath(name);
            // A missing file, or one that differs in size or digest, is fetched; a file matching
            // both is kept.
            const std::optional<FileStamp> stamp = stampOf(path);
            // A file of another size differs without being read.
            if (stamp && stamp->size == query.int64(2) && fileDigest(path) == query.text(1))
                continue;
            wanted << name;
        }
        // Images are read one at a time in a second pass, so the listing above fetches only names,
        // digests and sizes.
        Statement image = m_db.prepare(QStringLiteral("SELECT Image FROM TB_LayerPicture WHERE FileName=?1"));
        for (const QString& name : std::as_const(wanted)) {
            image.reset();
            image.bind(1, name);
            if (!image.next())
                continue; // deleted meanwhile
            // A NULL image is written as an empty file.
            const QByteArray bytes = image.blob(0).value_or(QByteArray());
            const QString path = dir.filePath(name);
            // QSaveFile replaces the file only on commit(), so a failed write leaves the old
            // picture whole.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                problems << QStringLiteral("%1: %2").arg(path, file.errorString());
                continue;
            }
            // Caching the digest of the bytes written lets the next fetch skip this file without
            // reading it.
            remember(path, digestOf(bytes));
            fetched.written << name;
        }
    } catch (const DbError& e) {
        // A database error ends the fetch; files already written stay listed in written.
        problems << e.description();
    }
    fetched.error = problems.join(QStringLiteral("; "));
    return fetched;
}

QString LayoutStore::writePicture(const QString& layerDir, const QImage& picture, QString* error)
{
    // A fresh UUID as the name makes a clash with an existing picture name unlikely.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    QSaveFile file(QDir(layerDir).filePath(name));
    // On any failure the name and QSaveFile's error go into *error and an empty string is
    // returned. Without commit() the target file is not replaced.
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, file.errorString());
        return {};
    }
    return name;
}
