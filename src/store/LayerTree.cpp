/*
 * Builds the in-memory layer tree from the layer table. loadLayerTree() resets the root to the
 * whole-plan picture and reads rows ordered by level, parent and ID. It attaches each row under
 * its parent through addChild(), which also sets the child's parent link. findById() searches
 * depth-first and is used only when a row's parent differs from the previous row's.
 */
#include "LayerTree.h"

#include "Database.h"
#include "TextField.h"

LayerNode* LayerNode::addChild(LAYER_ITEM child, const QString& text)
{
    // Children are held by unique_ptr, so growing the vector does not move nodes. Parent links and
    // returned pointers stay valid while the node is in the tree.
    auto node = std::make_unique<LayerNode>();
    node->item = std::move(child);
    node->label = text;
    node->parent = this;
    children.push_back(std::move(node));
    return children.back().get();
}

LayerNode* LayerNode::findById(qint32 id)
{
    for (const auto& child : children) {
        // The node itself is not compared, only its descendants, so calling this on the root never
        // returns the root.
        if (child->item.ID == id)
            return child.get();
        if (LayerNode* found = child->findById(id))
            return found;
    }
    return nullptr;
}

LayerTreeLoad loadLayerTree(Database& db, LayerNode& root, const QString& rootLabel)
{
    // Clearing the children destroys the whole previous tree, so pointers into it must not be kept
    // across a reload.
    root.children.clear();
    root.parent = nullptr;
    root.label = rootLabel;
    root.item = LAYER_ITEM{};
    root.item.w = 32;
    root.item.h = 32;
    root.item.FileName = QStringLiteral("home.png");

    LayerTreeLoad result;
    try {
        Statement query =
            db.prepare(QStringLiteral("SELECT * FROM TB_Layer ORDER BY NodeLevel, ParentID, ID"));
        LayerNode* previousParent = nullptr;
        qint32 previousParentId = 0;
        while (query.next()) {
            LAYER_ITEM item;
            item.ID = query.integer(query.column("ID"));
            item.ParentID = query.integer(query.column("ParentID"));
            item.ResID = query.integer(query.column("ResID"));
            item.x = query.integer(query.column("x"));
            item.y = query.integer(query.column("y"));
            item.w = query.integer(query.column("w"));
            item.h = query.integer(query.column("h"));
            item.LayerName =
                TextField::fit(query.text(query.column("LayerName")), LAYER_ITEM::LayerNameCapacity);
            item.FileName =
                TextField::fit(query.text(query.column("FileName")), LAYER_ITEM::FileNameCapacity);

            LayerNode* parent = &root;
            // Ordering by NodeLevel reads parents before their children. A row with the same
            // parent as the previous row reuses that node instead of searching the tree. A
            // ParentID that is not found leaves the row under the root.
            if (item.ParentID != 0) {
                if (previousParent && item.ParentID == previousParentId) {
                    parent = previousParent;
                } else if (LayerNode* found = root.findById(item.ParentID)) {
                    parent = found;
                }
            }
            previousParent = parent;
            previousParentId = item.ParentID;
            result.maxId = std::max(result.maxId, item.ID);
            const QString label = item.LayerName;
            parent->addChild(std::move(item), label);
        }
    } catch (const DbError& e) {
        result.error = e.description();
    }
    return result;
}
