/*
 * Reads TB_Resource into editable icon rows and writes the page's rows back. load keeps each row's
 * stored PNG bytes beside the decoded picture. save writes those bytes for modified rows in one
 * transaction and deletes the rows the page dropped. Only after the commit does it copy new IDs
 * into the rows and rebuild the shared icon list in reverse order. pngOf gives the bytes stored
 * for a newly picked picture.
 */
#include "ResourceStore.h"

#include "Database.h"
#include "Picture.h"
#include "TextField.h"

#include <QSet>
#include <QStringList>

std::vector<ICON_ROW> ResourceStore::load(QString* error)
{
    std::vector<ICON_ROW> rows;
    try {
        Statement query = m_db.prepare(QStringLiteral("SELECT * FROM TB_Resource ORDER BY ID"));
        while (query.next()) {
            ICON_ROW row;
            row.icon.ID = query.integer(query.column("ID"));
            row.icon.ResName =
                TextField::fit(query.text(query.column("ResName")), RESOURCE_ITEM::ResNameCapacity);
            row.icon.Width = query.integer(query.column("Width"));
            row.icon.Height = query.integer(query.column("Height"));
            if (const auto bytes = query.blob(query.column("Image"))) {
                row.png = *bytes;
                row.icon.image = decodePicture(*bytes);
            }
            rows.push_back(std::move(row));
        }
    } catch (const DbError& e) {
        // Unlike the ReferenceLists loaders, the rows read before the error are still returned.
        if (error)
            *error = e.description();
    }
    return rows;
}

QByteArray ResourceStore::pngOf(const QImage& picture)
{
    // A null picture is stored as empty bytes rather than as an encoded file.
    return picture.isNull() ? QByteArray() : encodePng(picture);
}

bool ResourceStore::save(std::vector<ICON_ROW>& rows, ReferenceLists& lists, QString* error)
{
    // New IDs are gathered here rather than in rows, so a failed transaction leaves rows as they
    // were.
    std::vector<qint32> ids(rows.size());
    try {
        Transaction transaction(m_db, m_check);
        QSet<qint32> kept;
        Statement update = m_db.prepare(
            QStringLiteral("UPDATE TB_Resource SET ResName=?1, Width=?2, Height=?3, Image=?4 WHERE ID=?5"));
        Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES (?1, ?2, ?3, ?4)"));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ICON_ROW& row = rows[i];
            ids[i] = row.icon.ID;
            // Unmodified rows still go into kept, so the delete pass below spares them.
            if (row.icon.ID != 0)
                kept.insert(row.icon.ID);
            if (!row.icon.modified)
                continue;
            const QString name = TextField::fit(row.icon.ResName, RESOURCE_ITEM::ResNameCapacity);
            bool written = false;
            if (row.icon.ID != 0) {
                update.reset();
                update.bind(1, name).bind(2, row.icon.Width).bind(3, row.icon.Height);
                update.bind(4, row.png).bind(5, row.icon.ID).run();
                // No changed row means the ID is no longer in the table; the row then falls
                // through to an insert and gets a new ID.
                written = m_db.changes() > 0;
            }
            if (!written) {
                insert.reset();
                insert.bind(1, name).bind(2, row.icon.Width).bind(3, row.icon.Height).bind(4, row.png).run();
                ids[i] = static_cast<qint32>(m_db.lastInsertRowId());
                kept.insert(ids[i]);
            }
        }

        // The icons the page no longer lists.
        if (rows.empty()) {
            // With no rows, the whole table is emptied in one statement.
            m_db.exec(QStringLiteral("DELETE FROM TB_Resource"));
        } else {
            QStringList gone;
            Statement stored = m_db.prepare(QStringLiteral("SELECT ID FROM TB_Resource ORDER BY ID"));
            while (stored.next()) {
                const qint32 id = stored.integer(0);
                if (!kept.contains(id))
                    gone.append(QString::number(id));
            }
            // 50 IDs to delete make three statements, of 22, 22 and 6 IDs.
            for (qsizetype at = 0; at < gone.size(); at += DeleteBatch) {
                m_db.exec(QStringLiteral("DELETE FROM TB_Resource WHERE ID IN(%1)")
                              .arg(gone.mid(at, DeleteBatch).join(QLatin1Char(','))));
            }
        }
        transaction.commit();
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return false;
    }

    // Built only after the commit. The rows are walked from the back, so the list holds them in
    // reverse, as loadList would.
    ReferenceLists::List<RESOURCE_ITEM> list;
    list.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].icon.ID = ids[i];
        rows[i].icon.modified = 0;
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        auto item = std::make_unique<RESOURCE_ITEM>(it->icon);
        item->ResName = TextField::fit(item->ResName, RESOURCE_ITEM::ResNameCapacity);
        list.push_back(std::move(item));
    }
    lists.resources() = std::move(list);
    return true;
}
