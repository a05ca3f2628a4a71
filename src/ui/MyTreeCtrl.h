#pragma once

#include "UiTheme.h"

#include <QPersistentModelIndex>
#include <QTreeWidget>

// The tree of the floor-plan windows: 28-pixel items on the theme's tree
// background, gradient rows for the selected item and the item under the
// mouse, and an expand glyph only for items that have children. Every item
// can carry one item-data value, as the list rows do.
class CMyTreeCtrl : public QTreeWidget
{
    Q_OBJECT

public:
    // Distance between the expand glyph and the item's text.
    static constexpr int GlyphGap = 5;
    static constexpr int GlyphMaxWidth = 16;

    explicit CMyTreeCtrl(QWidget* parent = nullptr);
    ~CMyTreeCtrl() override;

    static void setItemData(QTreeWidgetItem* item, quintptr itemData);
    static quintptr itemData(const QTreeWidgetItem* item);

    // The item under the mouse, or nullptr.
    QTreeWidgetItem* hotItem() const;
    // Viewport rectangles of an item's text and of its expand glyph; the
    // glyph rectangle is empty for an item without children.
    QRect textRect(const QTreeWidgetItem* item) const;
    QRect glyphRect(const QTreeWidgetItem* item) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    QRect textRectOf(const QModelIndex& index) const;
    QRect glyphRectOf(const QModelIndex& index, const QRect& text) const;
    void setHot(const QModelIndex& index);

    ThemeReference m_theme;
    QPersistentModelIndex m_hot;
};
