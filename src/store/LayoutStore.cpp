#include "LayoutStore.h"

#include "Database.h"
#include "TextField.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <cstdio>

namespace {

QString rootTemporary()
{
    return QStringLiteral("home.png.new");
}

} // namespace

qint32 LayoutStore::nextLayerId(QString* error)
{
    try {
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
    const bool newRoot = !rootFile.isEmpty() && rootFile != QLatin1String(RootPicture);
    const QString temporary = dir.filePath(rootTemporary());
    if (newRoot) {
        QFile::remove(temporary);
        if (rootFile.contains(QLatin1Char('/')) || !QFile::copy(dir.filePath(rootFile), temporary)) {
            if (error)
                *error = QStringLiteral("%1: the picture could not be copied").arg(rootFile);
            return false;
        }
    }
    try {
        Transaction transaction(m_db, m_check);
        m_db.exec(QStringLiteral("DELETE FROM TB_Layer"));
        Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
        for (const LayerRow& row : layers) {
            const LAYER_ITEM& l = row.layer;
            insert.reset();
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
        transaction.commit();
    } catch (const DbError& e) {
        if (newRoot)
            QFile::remove(temporary);
        if (error)
            *error = e.description();
        return false;
    }
    if (newRoot) {
        // rename() replaces the old picture in one step.
        const QByteArray from = QFile::encodeName(temporary);
        const QByteArray to = QFile::encodeName(dir.filePath(QLatin1String(RootPicture)));
        if (std::rename(from.constData(), to.constData()) != 0) {
            QFile::remove(temporary);
            if (error)
                *error = QStringLiteral("%1: could not be replaced").arg(QLatin1String(RootPicture));
            return false;
        }
    }
    return true;
}

int LayoutStore::cleanLayerFolder(QString* error)
{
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
        if (!file.isFile() || file.isSymLink())
            continue;
        if (!name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            continue;
        if (name.compare(QLatin1String(RootPicture), Qt::CaseInsensitive) == 0 || stored.contains(name))
            continue;
        if (QFile::remove(file.filePath()))
            ++removed;
    }
    return removed;
}

QString LayoutStore::writePicture(const QString& layerDir, const QImage& picture, QString* error)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    QSaveFile file(QDir(layerDir).filePath(name));
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, file.errorString());
        return {};
    }
    return name;
}
