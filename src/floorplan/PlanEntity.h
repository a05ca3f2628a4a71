#pragma once

#include "ReferenceItems.h"

#include <QRect>

class QTreeWidgetItem;

// One icon on the shown layer: a child layer or a call button. The records
// belong to the layer tree and the call-button list.
struct PLAN_ENTITY
{
    enum Kind
    {
        ChildLayer = 0,
        CallButton = 1
    };

    Kind kind = ChildLayer;
    const LAYER_ITEM* layer = nullptr;   // ChildLayer
    QTreeWidgetItem* treeItem = nullptr; // ChildLayer: its item, opened by a double-click
    const CALLER_ITEM* caller = nullptr; // CallButton
    QRect rect;                          // panel pixels
    bool visible = false;                // drawn and hit only when visible

    bool sameItem(const PLAN_ENTITY& other) const
    {
        return kind == other.kind && layer == other.layer && caller == other.caller;
    }
};
