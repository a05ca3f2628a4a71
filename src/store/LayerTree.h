#pragma once

#include "ReferenceItems.h"

#include <QString>

#include <memory>
#include <vector>

class Database;

// A node of the layer tree: the root stands for the whole floor plan
// (ID 0, "home.png"), every other node for one row of TB_Layer.
struct LayerNode
{
    LAYER_ITEM item;
    QString label;
    LayerNode* parent = nullptr;
    std::vector<std::unique_ptr<LayerNode>> children;

    LayerNode* addChild(LAYER_ITEM child, const QString& text);
    // First node below this one, depth-first, whose layer has the ID.
    LayerNode* findById(qint32 id);
};

struct LayerTreeLoad
{
    qint32 maxId = 0; // largest layer ID read, 0 for an empty table
    QString error;    // database error that stopped the load, if any
};

// Empties the tree and fills it from TB_Layer in level order. A layer whose
// parent is missing hangs at the top level.
LayerTreeLoad loadLayerTree(Database& db, LayerNode& root, const QString& rootLabel);
