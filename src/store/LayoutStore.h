#pragma once

#include "ReferenceItems.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

class Database;
class VersionCheck;

// Writes what the layout editor changed: the layer table, the root picture
// and the call-button placements; and tidies the Layer folder afterwards.
//
// On a site database the pictures are shared too: each station keeps them as
// files in its own Layer folder, and TB_LayerPicture holds a copy of every
// picture a layer names (and home.png), from which the other stations fetch
// the ones they lack. On an encrypted file that table stays empty.
class LayoutStore
{
public:
    static constexpr const char* RootPicture = "home.png";

    // One layer below the root, in the order the tree holds it (parents
    // before their children); ParentID and NodeLevel come from where it
    // stands in the tree.
    struct LayerRow
    {
        LAYER_ITEM layer;
        qint32 nodeLevel = 1;
    };
    struct Placement
    {
        quint16 addr = 0;
        PLACEMENT place;
    };

    // With `check`, a save first makes sure the tables are as the editor
    // read them (see VersionCheck).
    LayoutStore(Database& db, QString layerDir, VersionCheck* check = nullptr)
        : m_db(db), m_layerDir(std::move(layerDir)), m_check(check)
    {
    }

    // The ID for the next new layer: one more than the largest layer ID that
    // the layer table, the timetable or the call buttons use, so that a new
    // layer never takes over the timetable entries or buttons of a deleted
    // one. 1 when none is used; the error (and 0) when the read fails.
    qint32 nextLayerId(QString* error = nullptr);

    // In one transaction: the layer table replaced by `layers` and the
    // placements written to their buttons. When `rootFile` names another
    // file than home.png, that picture becomes home.png: copied to a
    // temporary file first and renamed into place only after the commit, so
    // the old one stays until the new one exists. False with the error when
    // anything was refused; then the table, the placements and every
    // picture file are as they were. On a site database the pictures go
    // into TB_LayerPicture in the same transaction (see storePictures()).
    bool save(const std::vector<LayerRow>& layers, const std::vector<Placement>& placements,
              const QString& rootFile, QString* error);

    // Deletes from the Layer folder the pictures no stored layer names:
    // regular files ending in ".png" in any letter case, never home.png.
    // Reads every stored name first and deletes nothing when that read
    // fails (the error is returned). Returns the number of files removed.
    int cleanLayerFolder(QString* error = nullptr);

    // Brings TB_LayerPicture in line with the layer table and this Layer
    // folder: a picture a layer names (or home.png) that the table lacks or
    // holds otherwise is written to it; a row no layer names any more is
    // deleted. A named file missing here keeps its row (another station may
    // have it). Runs in the caller's transaction; throws DbError. Only for a
    // site database: the caller decides.
    void storePictures() { storePictures(QString()); }

    struct Fetched
    {
        QStringList written; // file names, in the table's order
        QString error;       // empty when every picture could be read and written
    };
    // On a site database: writes into the Layer folder every picture of
    // TB_LayerPicture that is missing there or differs, each into a
    // temporary file renamed into place. Reads only names and digests while
    // the folder holds every picture already; a file already read is not
    // read again while its size, time and inode stay. A name that is not a
    // plain file name is passed over. Nothing on an encrypted file.
    Fetched fetchPictures();

    // Writes a layer's picture as PNG under a new unique name in the Layer
    // folder and returns the name; empty, with the error, when the file
    // could not be written (nothing is left behind then).
    static QString writePicture(const QString& layerDir, const QImage& picture, QString* error = nullptr);

private:
    // `rootSource` is where home.png is read from when not from the folder.
    void storePictures(const QString& rootSource);

    Database& m_db;
    QString m_layerDir;
    VersionCheck* m_check;
};
