#pragma once

#include "PlanEntity.h"
#include "PlanGeometry.h"
#include "PlanPictures.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

class CEntityToolTipDlg;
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
// its call state.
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
    // Renders the plan again from the picture: the scaled picture and every
    // icon.
    void renderAll();

    // The layer record an item of the layer tree carries.
    static const LAYER_ITEM* layerOf(const QTreeWidgetItem* item);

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

private:
    // What an entity looks like in the back buffer, to tell which ones a
    // blink tick must redraw.
    struct Look
    {
        QRgb overlay = 0; // 0: none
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
    const QImage* iconFor(qint32 resId, QSize size);
    void setHovered(int index);
    void showEntityTip(const PLAN_ENTITY& entity);
    void hideTip();
    void viewChanged();

    QTreeWidget* m_tree;
    qint32 m_nextLayerId;
    Mode m_mode;
    const COMMON_CONFIG& m_config;
    const ReferenceLists& m_lists;
    PlanPictures m_pictures;
    CEntityToolTipDlg* m_toolTip;

    QTreeWidgetItem* m_item = nullptr;
    const LAYER_ITEM* m_layer = nullptr;
    QImage m_picture; // shared with the kept pictures, never changed here
    PlanGeometry m_geometry;
    std::vector<PLAN_ENTITY> m_entities;
    std::vector<Look> m_looks; // as drawn in the back buffer, one per entity
    int m_hovered = -1;

    QImage m_background; // the scaled picture on the panel's background
    bool m_backgroundValid = false;
    QImage m_backBuffer;
    QHash<QString, QImage> m_icons; // icons at their drawn size

    bool m_blinkOn = false;
    bool m_dragging = false;
    QPoint m_lastMouse;
    int m_wheelRest = 0; // wheel movement short of a notch
    int m_fullRenders = 0;
    int m_backgroundBuilds = 0;
};
