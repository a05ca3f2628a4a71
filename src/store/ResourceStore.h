#pragma once

#include "ReferenceLists.h"

#include <QByteArray>

#include <vector>

class Database;
class VersionCheck;

// One icon as the icon page edits it: the record and the PNG bytes that are
// stored for its picture. The bytes are those read from the table until a
// new picture is picked, so renaming an icon writes its picture back
// unchanged (encoding the premultiplied picture again would darken its
// half-transparent pixels a little each time).
struct ICON_ROW
{
    RESOURCE_ITEM icon; // icon.modified: changed since the last save
    QByteArray png;
};

// Reads and writes TB_Resource for the icon page.
class ResourceStore
{
public:
    static constexpr int NameLimit = RESOURCE_ITEM::ResNameCapacity - 1;
    static constexpr int MinWidth = 16;
    static constexpr int MaxWidth = 250;
    static constexpr int MinHeight = 16;
    static constexpr int MaxHeight = 200;
    // IDs go into one DELETE statement at most this many at a time.
    static constexpr int DeleteBatch = 22;

    // With `check`, a save first makes sure the table is as the page read
    // it (see VersionCheck).
    explicit ResourceStore(Database& db, VersionCheck* check = nullptr) : m_db(db), m_check(check) {}

    // Every icon by ID; a database error stops the read and comes back in
    // *error with the rows read so far.
    std::vector<ICON_ROW> load(QString* error = nullptr);

    // Writes the page's icons in one transaction: modified rows are updated
    // (or inserted when new, or gone from the table), unmodified ones are
    // left alone, and the icons no row has any more are deleted. Only after
    // the commit are the new IDs and cleared modified flags written into
    // `rows` and the icon list of `lists` replaced (holding the rows in
    // reverse order, as the loader would). On a database error nothing
    // changes, neither table, rows nor list, and false comes back with the
    // error.
    bool save(std::vector<ICON_ROW>& rows, ReferenceLists& lists, QString* error);

    // The picture as it is stored for a newly picked file.
    static QByteArray pngOf(const QImage& picture);

private:
    Database& m_db;
    VersionCheck* m_check;
};
