#pragma once

#include "ReferenceItems.h"

#include <QImage>
#include <QString>

#include <vector>

class Database;
class VersionCheck;

// Writes what the layout editor changed: the layer table, the root picture
// and the call-button placements; and tidies the Layer folder afterwards.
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
    // picture file are as they were.
    bool save(const std::vector<LayerRow>& layers, const std::vector<Placement>& placements,
              const QString& rootFile, QString* error);

    // Deletes from the Layer folder the pictures no stored layer names:
    // regular files ending in ".png" in any letter case, never home.png.
    // Reads every stored name first and deletes nothing when that read
    // fails (the error is returned). Returns the number of files removed.
    int cleanLayerFolder(QString* error = nullptr);

    // Writes a layer's picture as PNG under a new unique name in the Layer
    // folder and returns the name; empty, with the error, when the file
    // could not be written (nothing is left behind then).
    static QString writePicture(const QString& layerDir, const QImage& picture, QString* error = nullptr);

private:
    Database& m_db;
    QString m_layerDir;
    VersionCheck* m_check;
};
