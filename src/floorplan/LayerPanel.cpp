/*
 * Shows one layer of the floor plan chosen in the tree and, in edit mode, lets the user place,
 * move and remove child layers and call buttons on it. SetLayer loads the layer's picture, and
 * collectEntities turns the tree item's children and the buttons placed on that layer into
 * on-screen rects through m_geometry. render copies the cached background into a back buffer,
 * draws each icon with its Look, then the rings and name plates; paintEvent copies that buffer out
 * and repaints the hovered icon highlighted. BlinkToggle recomputes looks and redraws only the
 * areas that changed, and the hover drives the tooltip child. Edit commands change the tree's
 * layer records and each call button's editCopy.
 */
#include "LayerPanel.h"

#include "CommonConfig.h"
#include "EntityCallerEditDlg.h"
#include "EntityToolTipDlg.h"
#include "LanguageManager.h"
#include "LayerEditDlg.h"
#include "LayerTree.h"
#include "LayoutStore.h"
#include "MsgDlg.h"
#include "MyTreeCtrl.h"
#include "Picture.h"
#include "ReferenceLists.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <numeric>

namespace {

const QColor kHighlight(86, 136, 230, CLayerPanel::OverlayAlpha);
constexpr int kWheelNotch = 120;
constexpr int kPlateFontPixels = 13;
constexpr int kPlatePadding = 4; // text to the plate's edge, sideways
constexpr int kPlateGap = 3;     // ring to plate

// Dark text on a light stage colour, white on a dark one.
QColor plateTextColour(const QColor& back)
{
    // Weighted brightness in thousandths: white gives 255 and takes the dark text, pure blue gives
    // 29 and takes white.
    const int luma = (back.red() * 299 + back.green() * 587 + back.blue() * 114) / 1000;
    return luma >= 140 ? QColor::fromRgb(CLayerPanel::MarkOutlineColour) : QColor(Qt::white);
}

// The settings colour of a call state's overlay; none for a state without one.
std::optional<QColor> stateColour(const COMMON_CONFIG& config, qint32 state)
{
    // Only stages 1, 3, 4 and 5 have a colour; any other stage gives none, and lookOf then returns
    // the default Look.
    switch (state) {
    case 1:
        return colorFromRef(config.NoAnswerBackColor);
    case 3:
        return colorFromRef(config.Warning1.BackColor);
    case 4:
        return colorFromRef(config.Warning2.BackColor);
    case 5:
        return colorFromRef(config.FinalBackColor);
    default:
        return std::nullopt;
    }
}

// Compares item identity, rect and visibility position by position, so a reordering counts as a
// change; looks are not compared.
bool sameEntities(const std::vector<PLAN_ENTITY>& a, const std::vector<PLAN_ENTITY>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].sameItem(b[i]) || a[i].rect != b[i].rect || a[i].visible != b[i].visible)
            return false;
    }
    return true;
}

} // namespace

CLayerPanel::CLayerPanel(QTreeWidget* tree, qint32 nextLayerId, Mode mode, const COMMON_CONFIG& config,
                         const ReferenceLists& lists, const QString& layerDir, QWidget* parent)
    : QWidget(parent), m_tree(tree), m_nextLayerId(nextLayerId), m_mode(mode), m_config(config),
      m_lists(lists), m_pictures(layerDir), m_toolTip(new CEntityToolTipDlg(config, lists, this))
{
    // The tooltip reads the panel's own map, so values stored by setButtonState reach it without a
    // copy.
    m_toolTip->setButtonStates(&m_live);
    m_plateFont = font();
    m_plateFont.setPixelSize(kPlateFontPixels);
    m_plateFont.setBold(true);
    setObjectName(QStringLiteral("layerPanel"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Every pixel comes from the back buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // View mode builds no menu, and contextMenuEvent then ignores the event.
    if (m_mode == EditMode)
        buildMenu();
}

CLayerPanel::~CLayerPanel() = default;

QTreeWidgetItem* CLayerPanel::addTreeItems(LayerNode& node, QTreeWidgetItem* parent, QTreeWidget* tree)
{
    // Builds items depth first; each item's data points at node.item, so the nodes must outlive
    // the tree items that layerOf reads back.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, node.label);
    CMyTreeCtrl::setItemData(item, reinterpret_cast<quintptr>(&node.item));
    for (const auto& child : node.children)
        addTreeItems(*child, item, tree);
    return item;
}

const LAYER_ITEM* CLayerPanel::layerOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<const LAYER_ITEM*>(CMyTreeCtrl::itemData(item)) : nullptr;
}

const PLAN_ENTITY* CLayerPanel::hovered() const
{
    // m_hovered is an index into m_entities, -1 for none; collectEntities remaps or clears it
    // whenever the vector is replaced.
    return m_hovered >= 0 ? &m_entities[static_cast<std::size_t>(m_hovered)] : nullptr;
}

const PLAN_ENTITY* CLayerPanel::hitTest(QPoint point) const
{
    // Nothing is hit before the geometry is ready.
    if (!m_geometry.ready())
        return nullptr;
    // The first match in m_entities order wins; child layers come before buttons, so a layer icon
    // overlapping a button takes the hover.
    for (const PLAN_ENTITY& entity : m_entities) {
        if (entity.visible && entity.rect.contains(point))
            return &entity;
    }
    return nullptr;
}

void CLayerPanel::SetLayer(QTreeWidgetItem* item)
{
    // Any pending placement, drag, hover and tip belong to the previous layer and are dropped; the
    // entity and scaled-icon caches are cleared so render rebuilds them.
    CancelPending();
    m_dragged = -1;
    m_dragging = false;
    setHovered(-1);
    hideTip();
    m_entities.clear();
    m_looks.clear();
    m_icons.clear();
    m_item = item;
    m_layer = layerOf(item);
    m_picture = m_layer ? m_pictures.picture(m_layer->FileName) : QImage();
    m_geometry.setPicture(m_picture.size());
    // Before the first resize the panel has no size: the scale stays 0 and
    // is fitted once it has one.
    if (!m_picture.isNull() && !m_geometry.client().isEmpty())
        m_geometry.fit();
    // The background must be rebuilt for the new picture; render then collects the new layer's
    // entities.
    m_backgroundValid = false;
    render();
}

void CLayerPanel::setButtonState(quint16 addr, const ButtonState& state)
{
    // Drawn at the next blink, which compares what each icon shows.
    m_live.insert(addr, state);
}

void CLayerPanel::BlinkToggle()
{
    // The phase flips first so lookOf sees the new phase, while m_looks still holds what each icon
    // showed before.
    m_blinkOn = !m_blinkOn;
    // A changed entity list has reset m_looks and m_areas, so a full render is needed; otherwise
    // only the icons whose look changed are patched.
    if (collectEntities()) {
        render();
    } else {
        std::vector<QRect> changed;
        for (std::size_t i = 0; i < m_entities.size(); ++i) {
            if (!m_entities[i].visible)
                continue;
            // What it covered and what it will cover.
            const Look look = lookOf(m_entities[i]);
            if (look == m_looks[i])
                continue;
            // A blink changes the icon alone; a new state its ring and name.
            if (look.ring == m_looks[i].ring && look.frame == m_looks[i].frame)
                changed.push_back(m_entities[i].rect);
            else
                changed.push_back(m_areas[i] | areaOf(m_entities[i], look));
        }
        redrawAreas(changed);
    }
    // An open tooltip repaints so it shows the latest call details from m_live.
    if (m_toolTip->isVisible())
        m_toolTip->update();
}

void CLayerPanel::renderAll()
{
    m_backgroundValid = false;
    render();
}

PLACEMENT CLayerPanel::placementOf(const CALLER_ITEM& button) const
{
    // In edit mode a button with an edit copy is drawn where the copy says, so placement edits
    // show before they are stored.
    if (m_mode == EditMode && button.editCopy)
        return *button.editCopy;
    return PLACEMENT{button.LayerID, button.ResID, button.x, button.y, button.w, button.h};
}

bool CLayerPanel::collectEntities()
{
    std::vector<PLAN_ENTITY> next;
    if (m_layer) {
        // Each pushed in front: the child layers end up ahead of the call
        // buttons, each group in reverse order.
        const int children = m_item ? m_item->childCount() : 0;
        for (int i = children - 1; i >= 0; --i) {
            QTreeWidgetItem* child = m_item->child(i);
            const LAYER_ITEM* layer = layerOf(child);
            if (!layer)
                continue;
            PLAN_ENTITY entity;
            entity.kind = PLAN_ENTITY::ChildLayer;
            entity.layer = layer;
            entity.treeItem = child;
            const PlanGeometry::IconRect at =
                m_geometry.iconRect(QPoint(layer->x, layer->y), QSize(layer->w, layer->h));
            entity.rect = at.rect;
            entity.visible = at.visible;
            next.push_back(entity);
        }
        const auto& buttons = m_lists.callers();
        // A button whose placement LayerID differs from onLayer of this layer's ID belongs
        // elsewhere and is skipped.
        const qint32 placedHere = PLACEMENT::onLayer(m_layer->ID);
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
            const PLACEMENT place = placementOf(**it);
            if (place.LayerID != placedHere)
                continue;
            PLAN_ENTITY entity;
            entity.kind = PLAN_ENTITY::CallButton;
            entity.caller = it->get();
            const PlanGeometry::IconRect at =
                m_geometry.iconRect(QPoint(place.x, place.y), QSize(place.w, place.h));
            entity.rect = at.rect;
            entity.visible = at.visible;
            next.push_back(entity);
        }
    }
    // An unchanged list returns false and keeps m_looks and m_areas, which BlinkToggle compares
    // against.
    if (sameEntities(next, m_entities))
        return false;

    // The hovered icon stays hovered when it is still there.
    std::optional<PLAN_ENTITY> wasHovered;
    if (const PLAN_ENTITY* h = hovered())
        wasHovered = *h;
    m_entities = std::move(next);
    // Looks and areas are reset to defaults; render fills them in.
    m_looks.assign(m_entities.size(), Look{});
    m_areas.assign(m_entities.size(), QRect());
    m_hovered = -1;
    if (wasHovered) {
        for (std::size_t i = 0; i < m_entities.size(); ++i) {
            if (m_entities[i].sameItem(*wasHovered) && m_entities[i].visible) {
                m_hovered = static_cast<int>(i);
                break;
            }
        }
        // A hovered icon that is gone or no longer visible hides the tip; one still present moves
        // the open tip to its new rect.
        if (m_hovered < 0)
            hideTip();
        else if (m_toolTip->isVisible())
            showEntityTip(m_entities[static_cast<std::size_t>(m_hovered)]);
    }
    return true;
}

void CLayerPanel::buildBackground()
{
    const QSize size = m_geometry.client();
    // Reallocated only on a size change; the fill covers the panel around the drawn picture.
    if (m_background.size() != size)
        m_background = QImage(size, QImage::Format_RGB32);
    m_background.fill(QColor::fromRgb(BackgroundColour));
    if (m_geometry.ready() && !m_picture.isNull()) {
        QPainter painter(&m_background);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // m_geometry's source part of the picture is scaled into its destination rect in the
        // panel.
        painter.drawImage(QRectF(m_geometry.destination()), m_picture, QRectF(m_geometry.source()));
    }
    m_backgroundValid = true;
    ++m_backgroundBuilds;
}

void CLayerPanel::render()
{
    const QSize size = m_geometry.client();
    if (size.isEmpty())
        return;
    collectEntities();
    // The background is rebuilt only when invalidated or resized; otherwise the cached image is
    // reused.
    if (!m_backgroundValid || m_background.size() != size)
        buildBackground();
    if (m_backBuffer.size() != size || m_backBuffer.format() != m_background.format())
        m_backBuffer = QImage(size, m_background.format());
    // A raw byte copy works because the back buffer was just given the background's size and
    // format, so their byte counts match.
    std::memcpy(m_backBuffer.bits(), m_background.constBits(),
                static_cast<std::size_t>(m_background.sizeInBytes()));
    if (m_geometry.ready()) {
        QPainter painter(&m_backBuffer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < m_entities.size(); ++i) {
            // Each entity's look and covered area are stored so BlinkToggle and redrawAreas can
            // later tell what changed and what to clear.
            m_looks[i] = lookOf(m_entities[i]);
            m_areas[i] = areaOf(m_entities[i], m_looks[i]);
            // An icon being dragged is drawn over the plan, not into it.
            if (static_cast<int>(i) != m_dragged)
                drawEntity(painter, m_entities[i], false, m_looks[i]);
        }
        std::vector<std::size_t> all(m_entities.size());
        std::iota(all.begin(), all.end(), std::size_t(0));
        // Marks go on after every icon, so rings and plates lie above neighbouring icons.
        drawCallMarks(painter, all);
    }
    ++m_fullRenders;
    update();
}

void CLayerPanel::redrawAreas(const std::vector<QRect>& areas)
{
    // A null back buffer means nothing has been rendered yet, so there is nothing to patch.
    if (areas.empty() || m_backBuffer.isNull())
        return;
    // Looks and covers are worked out once for all visible entities, so an icon touching several
    // areas is drawn with the same look each time.
    std::vector<Look> looks(m_entities.size());
    std::vector<QRect> covers(m_entities.size());
    for (std::size_t i = 0; i < m_entities.size(); ++i) {
        if (m_entities[i].visible) {
            looks[i] = lookOf(m_entities[i]);
            covers[i] = areaOf(m_entities[i], looks[i]);
        }
    }
    QRegion region;
    QPainter painter(&m_backBuffer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect client(QPoint(0, 0), m_backBuffer.size());
    for (const QRect& wanted : areas) {
        // Each area is clipped to the buffer, restored from the background, then every visible
        // icon whose new cover meets it is redrawn inside the clip, with its marks on top.
        const QRect area = wanted & client;
        if (area.isEmpty())
            continue;
        painter.setClipRect(area);
        painter.drawImage(area.topLeft(), m_background, area);
        std::vector<std::size_t> touched;
        for (std::size_t i = 0; i < m_entities.size(); ++i) {
            const PLAN_ENTITY& entity = m_entities[i];
            if (!entity.visible || !covers[i].intersects(area))
                continue;
            // Only redrawn icons get their stored look and area updated.
            m_looks[i] = looks[i];
            m_areas[i] = covers[i];
            drawEntity(painter, entity, false, m_looks[i]);
            touched.push_back(i);
        }
        drawCallMarks(painter, touched);
        region += area;
    }
    // Only the union of the patched areas is repainted on screen.
    update(region);
}

CLayerPanel::Look CLayerPanel::lookOf(const PLAN_ENTITY& entity) const
{
    Look look;
    // Call states show only in view mode and only for call buttons; everything else gets the
    // default Look.
    if (m_mode != ViewMode || entity.kind != PLAN_ENTITY::CallButton || !entity.caller)
        return look;
    const CALLER_ITEM& button = *entity.caller;
    const ButtonState live = buttonState(button.Addr);
    const std::optional<QColor> colour = stateColour(m_config, live.stage);
    if (!colour)
        return look;
    // A button whose icon is gone keeps a frame, so that its call never
    // disappears from the plan.
    const RESOURCE_ITEM* icon = m_lists.findResource(placementOf(button).ResID);
    look.frame = !icon || icon->image.isNull();
    // The overlay appears only in the on phase and only once the button has a call date, which
    // makes the icon blink.
    if (m_blinkOn && live.callDate != 0)
        look.overlay = colour->rgb();
    // The ring stays through both blink phases: a call on a plan of the
    // overlay's own colour still shows.
    look.ring = colour->rgb();
    return look;
}

QRectF CLayerPanel::ringBounds(const QRect& icon) const
{
    const QRectF box(icon);
    // The ring's centre line lies half the icon's diagonal plus RingGap plus half the pen out, so
    // the pen's inner edge clears the corners by RingGap; a 30x40 icon has a half diagonal of 25.
    const qreal radius = std::hypot(box.width(), box.height()) / 2.0 + RingGap + RingWidth / 2.0;
    return QRectF(box.center() - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
}

QSize CLayerPanel::plateSize(const QString& name) const
{
    // Sizes are cached per name, so each distinct name is measured once; the extra 2 and 4 pixels
    // leave room for the plate's border.
    auto it = m_plateSizes.find(name);
    if (it == m_plateSizes.end()) {
        const QFontMetrics metrics(m_plateFont);
        it = m_plateSizes.insert(
            name, QSize(metrics.horizontalAdvance(name) + 2 * kPlatePadding + 2, metrics.height() + 4));
    }
    return it.value();
}

QRect CLayerPanel::namePlate(const PLAN_ENTITY& entity) const
{
    if (entity.kind != PLAN_ENTITY::CallButton || !entity.caller || entity.caller->SName.isEmpty())
        return {};
    const QSize size = plateSize(entity.caller->SName);
    // Outside the ring's outline on the side with room for it.
    const QRectF ring = ringBounds(entity.rect);
    // reach is the distance from the ring's centre line to past its outline, plus kPlateGap.
    const qreal reach = RingWidth / 2.0 + RingOutline + kPlateGap;
    int left = static_cast<int>(std::ceil(ring.right() + reach));
    // The plate goes right of the ring unless it would run past the panel and the left side has
    // room; with room on neither side it stays right and is clipped.
    if (left + size.width() > width() && ring.left() - reach - size.width() >= 0)
        left = static_cast<int>(std::floor(ring.left() - reach)) - size.width();
    // The plate is centred vertically on the icon.
    const int top = entity.rect.center().y() - size.height() / 2;
    return QRect(QPoint(left, top), size);
}

const QImage& CLayerPanel::ringImage(QRgb colour, QSize icon) const
{
    // Ring images are cached by colour and icon size, so one drawing serves every icon of that
    // size and stage colour.
    const QString key = QStringLiteral("r%1/%2x%3").arg(colour).arg(icon.width()).arg(icon.height());
    auto it = m_marks.find(key);
    if (it != m_marks.end())
        return it.value();
    const QRectF ring = ringBounds(QRect(QPoint(0, 0), icon));
    // half reaches the outer edge of the outline plus one spare pixel, so the antialiased edge is
    // not cut off.
    const int half = static_cast<int>(std::ceil(ring.width() / 2.0 + RingWidth / 2.0 + RingOutline)) + 1;
    QImage image(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Where the icon's centre falls in the image: half a pixel on from the
    // middle along an odd side.
    const QPointF shift = QPointF(half, half) - QPointF(icon.width() / 2, icon.height() / 2);
    // The outline pen is wider by 2 * RingOutline and drawn first; the coloured pen on top leaves
    // RingOutline of it showing on each side.
    painter.setPen(QPen(QColor::fromRgb(MarkOutlineColour), RingWidth + 2 * RingOutline));
    painter.drawEllipse(ring.translated(shift));
    painter.setPen(QPen(QColor::fromRgb(colour), RingWidth));
    painter.drawEllipse(ring.translated(shift));
    painter.end();
    return m_marks.insert(key, image).value();
}

const QImage& CLayerPanel::plateImage(const QString& name, QRgb colour) const
{
    // Plates share the ring cache; the 'r' and 'p' prefixes keep their keys apart.
    const QString key = QStringLiteral("p%1/%2").arg(colour).arg(name);
    auto it = m_marks.find(key);
    if (it != m_marks.end())
        return it.value();
    const QSize size = plateSize(name);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QColor back = QColor::fromRgb(colour);
    image.fill(back);
    QPainter painter(&image);
    painter.setPen(QPen(QColor::fromRgb(MarkOutlineColour), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    painter.setFont(m_plateFont);
    painter.setPen(plateTextColour(back));
    painter.drawText(QRect(QPoint(0, 0), size).adjusted(kPlatePadding + 1, 0, -kPlatePadding - 1, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, name);
    painter.end();
    return m_marks.insert(key, image).value();
}

QRect CLayerPanel::areaOf(const PLAN_ENTITY& entity, const Look& look) const
{
    // Without a ring the icon rect is all an entity covers; with one, the ring's outer edge and
    // the name plate are added, since both lie outside the icon.
    if (look.ring == 0)
        return entity.rect;
    // The outline's outer edge and a pixel of smoothing.
    const qreal outer = RingWidth / 2.0 + RingOutline + 1.0;
    const QRect ring = ringBounds(entity.rect).adjusted(-outer, -outer, outer, outer).toAlignedRect();
    return entity.rect | ring | namePlate(entity);
}

void CLayerPanel::drawCallMarks(QPainter& painter, const std::vector<std::size_t>& entities) const
{
    // The rings first, then the names over them: a neighbour's ring never
    // hides a name. Both are drawn once and copied from then on.
    for (const std::size_t i : entities) {
        const PLAN_ENTITY& entity = m_entities[i];
        if (m_looks[i].ring == 0 || !entity.visible)
            continue;
        const QImage& ring = ringImage(m_looks[i].ring, entity.rect.size());
        // The ring image is centred on the icon using integer halves, the same rounding as the
        // shift in ringImage.
        const QPoint at = entity.rect.topLeft() + QPoint(entity.rect.width() / 2, entity.rect.height() / 2) -
                          QPoint(ring.width() / 2, ring.height() / 2);
        painter.drawImage(at, ring);
    }
    for (const std::size_t i : entities) {
        const PLAN_ENTITY& entity = m_entities[i];
        // A button with an empty name gets an empty plate rect and no plate.
        const QRect plate = m_looks[i].ring != 0 && entity.visible ? namePlate(entity) : QRect();
        if (!plate.isEmpty())
            painter.drawImage(plate.topLeft(), plateImage(entity.caller->SName, m_looks[i].ring));
    }
}

const QImage* CLayerPanel::iconFor(qint32 resId, QSize size)
{
    const RESOURCE_ITEM* resource = m_lists.findResource(resId);
    if (!resource || resource->image.isNull() || size.isEmpty())
        return nullptr;
    const QImage& image = resource->image;
    // An icon already at the wanted size is used as it is; others are scaled once and cached under
    // the image's cacheKey and the size.
    if (image.size() == size)
        return &image;
    const QString key = QStringLiteral("%1/%2x%3").arg(image.cacheKey()).arg(size.width()).arg(size.height());
    auto it = m_icons.find(key);
    if (it == m_icons.end())
        it = m_icons.insert(key, image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return &it.value();
}

void CLayerPanel::drawEntity(QPainter& painter, const PLAN_ENTITY& entity, bool highlight, const Look& look)
{
    if (!entity.visible)
        return;
    // Child layers take their icon from the record and buttons from placementOf, so edit mode
    // shows the edit copy's icon.
    const qint32 resId =
        entity.kind == PLAN_ENTITY::ChildLayer ? entity.layer->ResID : placementOf(*entity.caller).ResID;
    // No icon is drawn when the resource or its image is missing; the frame drawn below is what
    // keeps such a button visible.
    if (const QImage* icon = iconFor(resId, entity.rect.size()))
        painter.drawImage(entity.rect.topLeft(), *icon);
    if (highlight)
        painter.fillRect(entity.rect, kHighlight);
    // The overlay colour is drawn with OverlayAlpha whatever alpha the stored QRgb had.
    if (look.overlay != 0) {
        QColor colour = QColor::fromRgb(look.overlay);
        colour.setAlpha(OverlayAlpha);
        painter.fillRect(entity.rect, colour);
    }
    // The frame is the stage colour darkened, or dark grey when the stage has no colour.
    if (look.frame) {
        const std::optional<QColor> colour = stateColour(m_config, buttonState(entity.caller->Addr).stage);
        painter.setPen(colour ? colour->darker(200) : QColor(Qt::darkGray));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(entity.rect.adjusted(0, 0, -1, -1));
    }
}

void CLayerPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Until render has made a buffer of the panel's size the exposed area is cleared first; a
    // buffer of another size is still drawn over it.
    if (m_backBuffer.size() != size()) {
        painter.fillRect(event->rect(), QColor::fromRgb(BackgroundColour));
        if (m_backBuffer.isNull())
            return;
    }
    painter.drawImage(event->rect().topLeft(), m_backBuffer, event->rect());
    const PLAN_ENTITY* h = hovered();
    // The hovered icon is restored from the plain background and redrawn with the highlight and a
    // default Look in place of its call look; marks outside its rect stay as they were.
    if (h && h->visible && h->rect.intersects(event->rect()) && !m_background.isNull()) {
        painter.setClipRect(h->rect & event->rect());
        painter.drawImage(h->rect.topLeft(), m_background, h->rect);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        drawEntity(painter, *h, true, Look{});
    }
}

void CLayerPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_geometry.setClient(size());
    if (size().isEmpty())
        return;
    // The picture is fitted only while the scale is still 0, on the first non-empty size; later
    // resizes do not refit.
    if (m_geometry.scale() <= 0.0f && !m_picture.isNull())
        m_geometry.fit();
    m_backgroundValid = false;
    render();
}

void CLayerPanel::viewChanged()
{
    // A zoom or pan moves every icon, so the hover and tip are dropped and the background rebuilt.
    setHovered(-1);
    hideTip();
    m_backgroundValid = false;
    render();
}

void CLayerPanel::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // Touchpads send small steps: they count once they add up to a notch.
    m_wheelRest += event->angleDelta().y();
    // Division truncates toward zero and the remainder keeps its sign: 90 then 90 gives one notch
    // with 60 left, and -90 then -90 gives -1 with -60 left.
    const int notches = m_wheelRest / kWheelNotch;
    m_wheelRest -= notches * kWheelNotch;
    if (notches != 0 && m_geometry.zoom(notches))
        viewChanged();
}

void CLayerPanel::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    hideTip();
    // A right click in edit mode only cancels a pending placement; the menu itself comes through
    // contextMenuEvent.
    if (event->button() == Qt::RightButton && m_mode == EditMode) {
        CancelPending();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    // With an entity pending, the click places it instead of starting a drag.
    if (m_pending) {
        placePending(point);
        return;
    }
    m_dragging = true;
    m_lastMouse = point;
    // In edit mode a press on an icon drags it; render leaves it out of the back buffer, so while
    // it moves it is painted only by paintEvent's hover pass.
    if (m_mode == EditMode && m_hovered >= 0) {
        m_dragged = m_hovered;
        render();
    }
}

void CLayerPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_dragging) {
        const QPoint moved = point - m_lastMouse;
        m_lastMouse = point;
        // A dragged icon takes the motion; otherwise the drag pans the plan.
        if (m_dragged >= 0) {
            moveDragged(moved);
            return;
        }
        if (m_geometry.pan(moved.x(), moved.y()))
            viewChanged();
        return;
    }
    const PLAN_ENTITY* current = hovered();
    // Staying inside the hovered icon changes nothing, even over an icon that is later in the
    // list.
    if (current && current->rect.contains(point))
        return;
    const PLAN_ENTITY* hit = hitTest(point);
    // The hit pointer's offset from the vector's start is the index kept in m_hovered.
    const int index = hit ? static_cast<int>(hit - m_entities.data()) : -1;
    if (index == m_hovered)
        return;
    setHovered(index);
    if (hit)
        showEntityTip(*hit);
    else
        hideTip();
}

void CLayerPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // Ending an icon drag renders again, drawing the icon back into the buffer at its new place.
    if (m_dragged >= 0) {
        m_dragged = -1;
        render();
    }
    if (const PLAN_ENTITY* h = hovered())
        showEntityTip(*h);
}

void CLayerPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const PLAN_ENTITY* h = hovered();
    // Only a child layer opens; a double click on a button or on empty plan does nothing.
    if (!h || h->kind != PLAN_ENTITY::ChildLayer || !h->treeItem)
        return;
    hideTip();
    QTreeWidgetItem* child = h->treeItem;
    m_dragging = false;
    // The host's selection handler shows the layer.
    m_tree->setCurrentItem(child);
    m_tree->scrollToItem(child);
}

void CLayerPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The context menu keeps the icon it was opened on.
    if (m_dragging || (m_menu && m_menu->isVisible()))
        return;
    setHovered(-1);
    hideTip();
}

void CLayerPanel::setHovered(int index)
{
    // The old and new hovered rects are both repainted so the highlight moves.
    if (index == m_hovered)
        return;
    if (const PLAN_ENTITY* old = hovered())
        update(old->rect);
    m_hovered = index;
    if (const PLAN_ENTITY* now = hovered())
        update(now->rect);
}

void CLayerPanel::showEntityTip(const PLAN_ENTITY& entity)
{
    // Below and right of the icon; where the panel ends, on the other side.
    const QSize tip = m_toolTip->size();
    int x = entity.rect.x() + entity.rect.width();
    int y = entity.rect.y() + entity.rect.height();
    if (x + tip.width() > width())
        x = entity.rect.x() - tip.width();
    if (y + tip.height() > height())
        y = entity.rect.y() - tip.height();
    // After flipping sides the box is clamped into the panel; in a panel smaller than the box it
    // lands at 0.
    x = std::max(0, std::min(x, width() - tip.width()));
    y = std::max(0, std::min(y, height() - tip.height()));
    m_toolTip->move(x, y);
    m_toolTip->raise();
    // The entity is set before show(), so the first paint already has its rows.
    m_toolTip->SetEntity(entity);
    m_toolTip->show();
}

void CLayerPanel::hideTip()
{
    m_toolTip->hide();
    // A hidden box keeps no entity.
    m_toolTip->SetEntity(std::nullopt);
}

// ---- Edit mode ------------------------------------------------------------

LAYER_ITEM* CLayerPanel::editable(const LAYER_ITEM* layer) const
{
    // In edit mode the host's tree lends its records for editing.
    return const_cast<LAYER_ITEM*>(layer);
}

bool CLayerPanel::isRoot() const
{
    // A missing tree item counts as the root, so Delete of the shown layer, Back and Top need a
    // shown item with a parent.
    return !m_item || !m_item->parent();
}

void CLayerPanel::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("layerPanelMenu"));
    // Each action carries its command number as data; menuAction finds actions by it and the
    // triggered handler passes it to runCommand.
    const auto add = [this](int command, int text) {
        QAction* action = m_menu->addAction(uiString(text));
        action->setData(command);
    };
    add(ModifyCommand, 686);
    m_menu->addSeparator();
    add(AddLayerCommand, 682);
    add(AddCallerCommand, 683);
    m_menu->addSeparator();
    add(DeleteCommand, 687);
    m_menu->addSeparator();
    add(BackLayerCommand, 688);
    add(TopLayerCommand, 689);
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { runCommand(action->data().toInt()); });
}

QAction* CLayerPanel::menuAction(int command) const
{
    if (!m_menu)
        return nullptr;
    for (QAction* action : m_menu->actions()) {
        if (action->data().toInt() == command)
            return action;
    }
    return nullptr;
}

void CLayerPanel::prepareContextMenu()
{
    if (!m_menu)
        return;
    const PLAN_ENTITY* h = hovered();
    // The Modify text depends on whether a call button is hovered.
    menuAction(ModifyCommand)->setText(uiString(h && h->kind == PLAN_ENTITY::CallButton ? 685 : 684));
    // Delete acts on a hovered icon or, with none, on the shown layer unless it is the root.
    menuAction(DeleteCommand)->setEnabled(h != nullptr || !isRoot());
    menuAction(BackLayerCommand)->setEnabled(!isRoot());
    menuAction(TopLayerCommand)->setEnabled(!isRoot());
    const bool shown = m_layer != nullptr;
    menuAction(ModifyCommand)->setEnabled(shown);
    menuAction(AddLayerCommand)->setEnabled(shown);
    menuAction(AddCallerCommand)->setEnabled(shown);
}

void CLayerPanel::contextMenuEvent(QContextMenuEvent* event)
{
    // Ignored events pass on to the parent.
    if (m_mode != EditMode || !m_menu) {
        event->ignore();
        return;
    }
    hideTip();
    // A pending placement is dropped; the hover stays, since leaveEvent keeps it while the menu is
    // visible.
    CancelPending();
    prepareContextMenu();
    m_menu->popup(event->globalPos());
}

void CLayerPanel::runCommand(int command)
{
    if (m_mode != EditMode || !m_layer)
        return;
    // The hover read here is the one prepareContextMenu set the menu up for.
    const PLAN_ENTITY* h = hovered();
    switch (command) {
    case ModifyCommand:
        // With no icon hovered, Modify edits the shown layer itself.
        if (h && h->kind == PLAN_ENTITY::CallButton)
            modifyCaller();
        else if (h)
            modifyLayer(editable(h->layer), h->treeItem);
        else
            modifyLayer(editable(m_layer), m_item);
        break;
    case AddLayerCommand: {
        CLayerEditDlg form(nullptr, m_lists, m_pictures.layerDir(), this);
        if (form.exec() != QDialog::Accepted)
            break;
        auto layer = std::make_unique<LAYER_ITEM>();
        layer->LayerName = form.name();
        layer->w = form.iconWidth();
        layer->h = form.iconHeight();
        layer->ResID = form.resId();
        // The copied picture is held with the new record until placePending writes it to a file.
        beginAddLayer(std::move(layer), CopyImage(form.picture()));
        break;
    }
    case AddCallerCommand: {
        CEntityCallerEditDlg form(nullptr, m_lists, this);
        // A chosen button waits for the next left click on the plan.
        if (form.exec() == QDialog::Accepted && form.chosen())
            beginAddCaller(form.chosen());
        break;
    }
    case DeleteCommand:
        // A hovered icon is deleted at once; deleting the shown layer asks first.
        if (h) {
            deleteHovered();
        } else if (!isRoot() && ShowMessage(694, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES) {
            deleteLayerItem(m_item);
        }
        break;
    case BackLayerCommand:
        if (!isRoot())
            m_tree->setCurrentItem(m_item->parent());
        break;
    case TopLayerCommand:
        if (!isRoot())
            m_tree->setCurrentItem(m_tree->topLevelItem(0));
        break;
    default:
        break;
    }
}

void CLayerPanel::beginAddLayer(std::unique_ptr<LAYER_ITEM> layer, const QImage& picture)
{
    // Starting a placement cancels any earlier one, which also clears a pending button's edit
    // copy.
    CancelPending();
    PLAN_ENTITY entity;
    entity.kind = PLAN_ENTITY::ChildLayer;
    entity.layer = layer.get();
    // The panel owns the new record until it is placed; the pending entity points into it.
    m_pendingLayer = std::move(layer);
    m_pendingPicture = picture;
    m_pending = entity;
    setCursor(Qt::CrossCursor);
}

void CLayerPanel::beginAddCaller(const CALLER_ITEM* button)
{
    CancelPending();
    // A button without an edit copy cannot be placed, and nothing is left pending.
    if (!button || !button->editCopy)
        return;
    PLAN_ENTITY entity;
    entity.kind = PLAN_ENTITY::CallButton;
    entity.caller = button;
    m_pending = entity;
    setCursor(Qt::CrossCursor);
}

void CLayerPanel::CancelPending()
{
    if (!m_pending)
        return;
    // Clearing the edit copy makes a cancelled add leave the button unplaced.
    if (m_pending->kind == PLAN_ENTITY::CallButton && m_pending->caller->editCopy)
        *m_pending->caller->editCopy = PLACEMENT{};
    m_pending.reset();
    m_pendingLayer.reset();
    m_pendingPicture = QImage();
    unsetCursor();
}

bool CLayerPanel::placePending(QPoint point)
{
    // A click outside the drawn picture, or before the geometry is ready, places nothing and the
    // entity stays pending.
    if (!m_pending || !m_layer || !m_geometry.ready() || !m_geometry.destination().contains(point))
        return false;
    if (m_pending->kind == PLAN_ENTITY::ChildLayer) {
        LAYER_ITEM* layer = m_pendingLayer.get();
        // The picture file is written before the record gets an ID or a tree item; a failed write
        // is reported and the entity stays pending.
        if (!m_pendingPicture.isNull()) {
            QString error;
            const QString name = LayoutStore::writePicture(m_pictures.layerDir(), m_pendingPicture, &error);
            if (name.isEmpty()) {
                reportError(error);
                return false;
            }
            layer->FileName = name;
        }
        // IDs count up from the value given at construction.
        layer->ID = m_nextLayerId++;
        layer->ParentID = m_layer->ID;
        // The click is taken as the icon's centre: a 32x32 icon clicked at (100,60) gives a rect
        // from (84,44), which storedCentre turns into stored plan coordinates.
        const QRect rect(point.x() - layer->w / 2, point.y() - layer->h / 2, layer->w, layer->h);
        const QPoint centre = m_geometry.storedCentre(rect);
        layer->x = centre.x();
        layer->y = centre.y();
        auto* item = new QTreeWidgetItem(m_item);
        item->setText(0, layer->LayerName);
        CMyTreeCtrl::setItemData(item, reinterpret_cast<quintptr>(layer));
        m_item->setExpanded(true);
        // The record moves into m_newLayers, which keeps it alive while the tree item's data
        // points at it.
        m_newLayers.push_back(std::move(m_pendingLayer));
    } else {
        PLACEMENT& place = *m_pending->caller->editCopy;
        place.LayerID = PLACEMENT::onLayer(m_layer->ID);
        const QRect rect(point.x() - place.w / 2, point.y() - place.h / 2, place.w, place.h);
        const QPoint centre = m_geometry.storedCentre(rect);
        place.x = centre.x();
        place.y = centre.y();
    }
    m_pending.reset();
    m_pendingPicture = QImage();
    unsetCursor();
    render();
    return true;
}

void CLayerPanel::moveDragged(QPoint moved)
{
    PLAN_ENTITY& entity = m_entities[static_cast<std::size_t>(m_dragged)];
    const QRect old = entity.rect;
    QRect rect = old.translated(moved);
    bool pulled = false;
    // When storedCentre sets pulled, the rect is rebuilt from the stored centre so what is drawn
    // matches what is stored.
    const QPoint centre = m_geometry.storedCentre(rect, &pulled);
    if (entity.kind == PLAN_ENTITY::ChildLayer) {
        LAYER_ITEM* layer = editable(entity.layer);
        layer->x = centre.x();
        layer->y = centre.y();
    } else if (entity.caller->editCopy) {
        entity.caller->editCopy->x = centre.x();
        entity.caller->editCopy->y = centre.y();
    }
    if (pulled)
        rect = m_geometry.iconRect(centre, rect.size()).rect;
    entity.rect = rect;
    // Only the old and new rects are repainted; paintEvent's hover pass draws the icon, since
    // render left it out of the buffer.
    update(old);
    update(rect);
}

void CLayerPanel::deleteHovered()
{
    const PLAN_ENTITY* h = hovered();
    if (!h)
        return;
    // A copy, since deleting a layer can rebuild m_entities and leave the pointer dangling.
    const PLAN_ENTITY entity = *h;
    setHovered(-1);
    hideTip();
    if (entity.kind == PLAN_ENTITY::ChildLayer) {
        deleteLayerItem(entity.treeItem);
        return;
    }
    // Clearing the edit copy takes the button off every plan.
    if (entity.caller->editCopy)
        *entity.caller->editCopy = PLACEMENT{};
    render();
}

void CLayerPanel::deleteLayerItem(QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return;
    QSet<qint32> gone;
    bool shownGoes = false;
    // Walks the subtree without recursion, collecting every layer ID in it and noting whether the
    // shown layer is among them.
    std::vector<QTreeWidgetItem*> stack{item};
    while (!stack.empty()) {
        QTreeWidgetItem* at = stack.back();
        stack.pop_back();
        if (const LAYER_ITEM* layer = layerOf(at))
            gone.insert(layer->ID);
        shownGoes = shownGoes || at == m_item;
        for (int i = 0; i < at->childCount(); ++i)
            stack.push_back(at->child(i));
    }
    // Buttons whose edit copy's LayerID is among the removed IDs are unplaced.
    for (const auto& button : m_lists.callers()) {
        if (button->editCopy && gone.contains(button->editCopy->LayerID))
            *button->editCopy = PLACEMENT{};
    }
    setHovered(-1);
    hideTip();
    // The shown layer goes: its parent is shown first.
    if (shownGoes)
        m_tree->setCurrentItem(item->parent());
    delete item;
    // When the shown layer goes, selecting its parent changes the shown layer; otherwise the
    // current layer is rendered again without the removed icon.
    if (!shownGoes)
        render();
}

void CLayerPanel::modifyLayer(LAYER_ITEM* layer, QTreeWidgetItem* item)
{
    if (!layer)
        return;
    CLayerEditDlg form(layer, m_lists, m_pictures.layerDir(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The tree label is changed only when the edit was applied and the item is not the root.
    if (applyLayerEdit(layer, form.name(), form.iconWidth(), form.iconHeight(), form.resId(), form.picture(),
                       form.picturePicked()) &&
        item && item->parent())
        item->setText(0, layer->LayerName);
}

bool CLayerPanel::applyLayerEdit(LAYER_ITEM* layer, const QString& name, int w, int h, qint32 resId,
                                 const QImage& picture, bool newPicture)
{
    // The picture file first: a layer never names a file that is not there.
    QString fileName = layer->FileName;
    if (newPicture || fileName.isEmpty()) {
        QString error;
        fileName = LayoutStore::writePicture(m_pictures.layerDir(), picture, &error);
        if (fileName.isEmpty()) {
            reportError(error);
            return false;
        }
    }
    // Only a changed file name counts as a new picture for the reload below.
    const bool pictureChanged = fileName != layer->FileName;
    layer->FileName = fileName;
    layer->LayerName = name;
    layer->w = w;
    layer->h = h;
    layer->ResID = resId;
    // The picture is reloaded and refitted only when the edited layer is the one shown, which
    // resets its zoom and pan.
    if (layer == m_layer && pictureChanged) {
        m_picture = m_pictures.picture(layer->FileName);
        m_geometry.setPicture(m_picture.size());
        if (!m_geometry.client().isEmpty())
            m_geometry.fit();
    }
    // Every non-root tree item holding this record gets the new name; the root's label is left
    // alone.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (layerOf(*it) == layer && (*it)->parent())
            (*it)->setText(0, name);
    }
    setHovered(-1);
    m_backgroundValid = false;
    render();
    return true;
}

void CLayerPanel::modifyCaller()
{
    const PLAN_ENTITY* h = hovered();
    if (!h || h->kind != PLAN_ENTITY::CallButton)
        return;
    // The form takes the mouse away: the button is kept, not the hover.
    const CALLER_ITEM* button = h->caller;
    CEntityCallerEditDlg form(button, m_lists, this);
    if (form.exec() != QDialog::Accepted)
        return;
    // chosen() may be the same button, in which case replaceCaller only renders again.
    replaceCaller(button, form.chosen());
}

void CLayerPanel::swapCaller(const CALLER_ITEM* chosen)
{
    const PLAN_ENTITY* h = hovered();
    if (h && h->kind == PLAN_ENTITY::CallButton)
        replaceCaller(h->caller, chosen);
}

void CLayerPanel::replaceCaller(const CALLER_ITEM* old, const CALLER_ITEM* chosen)
{
    // Only a different button swaps, and only when both have edit copies: the chosen one takes the
    // old one's layer and centre, keeping its own icon and size, and the old one is unplaced.
    if (old && chosen && chosen != old && chosen->editCopy && old->editCopy) {
        PLACEMENT& was = *old->editCopy;
        PLACEMENT& place = *chosen->editCopy;
        place.LayerID = was.LayerID;
        place.x = was.x;
        place.y = was.y;
        was = PLACEMENT{};
    }
    setHovered(-1);
    hideTip();
    render();
}

void CLayerPanel::hoverAt(QPoint point)
{
    const PLAN_ENTITY* hit = hitTest(point);
    // Sets the hover without showing a tip.
    setHovered(hit ? static_cast<int>(hit - m_entities.data()) : -1);
}

void CLayerPanel::reportError(const QString& error)
{
    // Errors from writing a picture are shown in a message box over the panel.
    ShowMessageText(operatorError(1162, error), uiString(104), CMsgDlg::MB_OK, this);
}
