#pragma once

#include "ButtonState.h"
#include "PlanEntity.h"
#include "PlanGeometry.h"
#include "PlanPictures.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

struct LayerNode;

class CEntityToolTipDlg;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class ReferenceLists;
struct COMMON_CONFIG;

// One layer of the floor-plan tree: its picture from the Layer folder, with
// the icons of its child layers and of the call buttons placed on it. The
// wheel zooms, dragging pans, an icon under the mouse is highlighted and
// described by a tooltip, and a double-click on a child layer opens it by
// selecting its item in the host's tree (whose selection handler calls
// SetLayer). In view mode a button with an open call blinks in the colour of
// its call state and, while it calls, carries a ring in that colour, outlined
// dark so that it shows on light and dark plans alike, with the position's
// name on a plate beside it.
//
// Drawing is double-buffered: the scaled picture is kept until the layer,
// the zoom, the view centre or the size changes; the icons are composed on
// it into the back buffer; a blink tick redraws only the icons whose look
// changed, and hovering draws only the icon under the mouse.
class CLayerPanel : public QWidget
{
    Q_OBJECT

public:
    enum Mode
    {
        ViewMode,
        EditMode
    };

    static constexpr QRgb BackgroundColour = 0xFFF0F0F0; // RGB(240,240,240)
    static constexpr int OverlayAlpha = 200;
    // A calling icon's ring: its gap from the icon's corners, the width of
    // the coloured band and of the dark outline either side of it.
    static constexpr qreal RingGap = 3.0;
    static constexpr qreal RingWidth = 4.0;
    static constexpr qreal RingOutline = 1.5;
    static constexpr QRgb MarkOutlineColour = 0xFF202020;

    // The tree's items carry one LAYER_ITEM each; the panel does not own it.
    // The settings record gives the call colours and the date format, the
    // lists the call buttons, icons and service types; pictures are read
    // from layerDir.
    CLayerPanel(QTreeWidget* tree, qint32 nextLayerId, Mode mode, const COMMON_CONFIG& config,
                const ReferenceLists& lists, const QString& layerDir, QWidget* parent = nullptr);
    ~CLayerPanel() override;

    // Shows the layer of the tree item (nullptr shows nothing).
    void SetLayer(QTreeWidgetItem* item);
    // Flips the blink phase and redraws the call overlays; the icons follow
    // the call buttons' current placements and call states.
    void BlinkToggle();
    // A call button's live state changed (the panel keeps a copy of what it
    // draws); the plan shows it at the next paint.
    void setButtonState(quint16 addr, const ButtonState& state);
    ButtonState buttonState(quint16 addr) const { return m_live.value(addr); }
    // Renders the plan again from the picture: the scaled picture and every
    // icon.
    void renderAll();

    // The layer record an item of the layer tree carries.
    static const LAYER_ITEM* layerOf(const QTreeWidgetItem* item);
    // One tree item per layer node, below `parent` (or at the top of
    // `tree`), carrying the node's record; returns the node's item.
    static QTreeWidgetItem* addTreeItems(LayerNode& node, QTreeWidgetItem* parent, QTreeWidget* tree);

    // Edit mode. The commands of the context menu.
    enum Command
    {
        ModifyCommand = 32780,
        AddLayerCommand = 32781,
        AddCallerCommand = 32782,
        DeleteCommand = 32783,
        BackLayerCommand = 32784,
        TopLayerCommand = 32785
    };
    QMenu* contextMenu() const { return m_menu; }
    QAction* menuAction(int command) const;
    // Labels and enables the menu for what is under the mouse and the shown
    // layer: Delete with an icon hovered or below the root, Back Layer and
    // Top Layer only below the root.
    void prepareContextMenu();
    // Runs a menu command (the forms it opens are modal).
    void runCommand(int command);

    // A new layer waits for its placing click; the panel keeps the record.
    void beginAddLayer(std::unique_ptr<LAYER_ITEM> layer, const QImage& picture);
    // A call button (its edit copy holding icon and size) waits for its
    // placing click.
    void beginAddCaller(const CALLER_ITEM* button);
    bool isPending() const { return m_pending.has_value(); }
    // Places the pending icon around a point inside the picture; false (and
    // it stays pending) outside it, or when the new layer's picture could
    // not be written (reported).
    bool placePending(QPoint point);
    void CancelPending();
    // Deletes the hovered icon: a child layer with everything below it, or
    // a call button's placement.
    void deleteHovered();
    // Deletes a layer's tree item and everything below it; the call buttons
    // on those layers are taken off the plans. Deleting the shown layer
    // shows its parent first.
    void deleteLayerItem(QTreeWidgetItem* item);
    // The layer form's result for a record: name, size, icon, and a new
    // picture file when a picture was picked. False (nothing changed) when
    // the picture could not be written.
    bool applyLayerEdit(LAYER_ITEM* layer, const QString& name, int w, int h, qint32 resId,
                        const QImage& picture, bool newPicture);
    // `chosen` takes the place of the button shown by the hovered entity;
    // the old button leaves the plans.
    void swapCaller(const CALLER_ITEM* chosen);
    // Selects the hovered icon of a point, as a mouse move there would.
    void hoverAt(QPoint point);

    Mode mode() const { return m_mode; }
    qint32 nextLayerId() const { return m_nextLayerId; }
    const LAYER_ITEM* currentLayer() const { return m_layer; }
    const PlanGeometry& planGeometry() const { return m_geometry; }
    const QImage& picture() const { return m_picture; }
    // The icons of the shown layer: the child layers first, each group in
    // reverse order of its source. Where icons overlap, a later one is drawn
    // over an earlier one, and the earlier one is hit.
    const std::vector<PLAN_ENTITY>& entities() const { return m_entities; }
    const PLAN_ENTITY* hovered() const;
    // The first visible entity whose rectangle holds the point.
    const PLAN_ENTITY* hitTest(QPoint point) const;
    // Where a calling button's name plate goes: right of its ring, or left
    // of it where the panel ends; empty for a button without a name.
    QRect namePlate(const PLAN_ENTITY& entity) const;
    bool blinkPhase() const { return m_blinkOn; }
    CEntityToolTipDlg* toolTip() const { return m_toolTip; }
    // The composed picture with its icons, without the hover highlight.
    const QImage& backBuffer() const { return m_backBuffer; }
    PlanPictures& pictures() { return m_pictures; }

    // Counters for tests and benchmarks.
    int fullRenders() const { return m_fullRenders; }
    int backgroundBuilds() const { return m_backgroundBuilds; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // What an entity looks like in the back buffer, to tell which ones a
    // blink tick must redraw.
    struct Look
    {
        QRgb overlay = 0; // 0: none
        QRgb ring = 0;    // 0: none; the call state's colour while it calls
        bool frame = false;
        bool operator==(const Look&) const = default;
    };

    PLACEMENT placementOf(const CALLER_ITEM& button) const;
    // Collects the icons of the shown layer with their rectangles; true when
    // anything differs from those drawn.
    bool collectEntities();
    void render();
    void buildBackground();
    void redrawAreas(const std::vector<QRect>& areas);
    Look lookOf(const PLAN_ENTITY& entity) const;
    void drawEntity(QPainter& painter, const PLAN_ENTITY& entity, bool highlight, const Look& look);
    // The rings around the calling icons among these entities and the
    // plates with their positions' names beside them, as m_looks has them,
    // drawn over every icon.
    void drawCallMarks(QPainter& painter, const std::vector<std::size_t>& entities) const;
    // The pixels an entity of that look covers: its icon and, while it
    // calls, its ring and name plate.
    QRect areaOf(const PLAN_ENTITY& entity, const Look& look) const;
    QRectF ringBounds(const QRect& icon) const;
    QSize plateSize(const QString& name) const;
    // A calling icon's ring for an icon of that size (its centre in the
    // image's middle, half a pixel on along an odd side), and a name plate;
    // each drawn once.
    const QImage& ringImage(QRgb colour, QSize icon) const;
    const QImage& plateImage(const QString& name, QRgb colour) const;
    const QImage* iconFor(qint32 resId, QSize size);
    void setHovered(int index);
    void showEntityTip(const PLAN_ENTITY& entity);
    void hideTip();
    void viewChanged();
    void buildMenu();
    void moveDragged(QPoint moved);
    LAYER_ITEM* editable(const LAYER_ITEM* layer) const;
    void modifyLayer(LAYER_ITEM* layer, QTreeWidgetItem* item);
    void modifyCaller();
    void replaceCaller(const CALLER_ITEM* old, const CALLER_ITEM* chosen);
    void reportError(const QString& error);
    bool isRoot() const;

    QTreeWidget* m_tree;
    qint32 m_nextLayerId;
    Mode m_mode;
    const COMMON_CONFIG& m_config;
    const ReferenceLists& m_lists;
    PlanPictures m_pictures;
    CEntityToolTipDlg* m_toolTip;
    ButtonStates m_live;

    QTreeWidgetItem* m_item = nullptr;
    const LAYER_ITEM* m_layer = nullptr;
    QImage m_picture; // shared with the kept pictures, never changed here
    PlanGeometry m_geometry;
    std::vector<PLAN_ENTITY> m_entities;
    std::vector<Look> m_looks;  // as drawn in the back buffer, one per entity
    std::vector<QRect> m_areas; // what each of them covers there
    int m_hovered = -1;

    QImage m_background; // the scaled picture on the panel's background
    bool m_backgroundValid = false;
    QImage m_backBuffer;
    QHash<QString, QImage> m_icons;             // icons at their drawn size
    QFont m_plateFont;                          // the name beside a calling icon
    mutable QHash<QString, QImage> m_marks;     // rings and name plates as drawn
    mutable QHash<QString, QSize> m_plateSizes; // name plates' sizes by name

    bool m_blinkOn = false;
    bool m_dragging = false;
    QPoint m_lastMouse;
    int m_wheelRest = 0; // wheel movement short of a notch
    int m_dragged = -1;  // the entity an edit-mode drag moves

    QMenu* m_menu = nullptr;
    std::optional<PLAN_ENTITY> m_pending;
    QImage m_pendingPicture;
    std::unique_ptr<LAYER_ITEM> m_pendingLayer;
    std::vector<std::unique_ptr<LAYER_ITEM>> m_newLayers; // records of placed new layers
    int m_fullRenders = 0;
    int m_backgroundBuilds = 0;
};
