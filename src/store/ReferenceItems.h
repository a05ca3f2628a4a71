#pragma once

#include <QImage>
#include <QString>

#include <memory>

// Placement of an icon on a floor-plan picture: centre in picture pixels,
// size in screen pixels.
//
// LayerID names the layer a call button stands on. The root plan has no row
// of its own in TB_Layer and its ID 0 has always meant "on no layer" in
// TB_Caller, so a button placed on the root holds (and stores) OnRoot; 0 and
// NULL read as before: on no layer.
struct PLACEMENT
{
    static constexpr qint32 NotPlaced = 0;
    static constexpr qint32 OnRoot = -1;

    // The LayerID of a button placed on the layer with this ID (0 the root).
    static constexpr qint32 onLayer(qint32 layerId) { return layerId == 0 ? OnRoot : layerId; }
    // The ID of the layer a button's LayerID names (0 the root); -1 when the
    // button is on no layer.
    static constexpr qint32 layerOf(qint32 placedOn)
    {
        return placedOn == OnRoot ? 0 : placedOn == NotPlaced ? -1 : placedOn;
    }

    qint32 LayerID = NotPlaced;
    qint32 ResID = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 w = 0;
    qint32 h = 0;
};

// One call button.
struct CALLER_ITEM
{
    static constexpr int SNameCapacity = 64;

    quint16 Addr = 0;
    QString SName;
    quint8 WarningTone = 0;
    qint32 AlarmOut = 0; // 0 or 1
    quint8 Colour = 0;
    qint32 LayerID = PLACEMENT::NotPlaced; // as PLACEMENT::LayerID
    qint32 ResID = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 w = 0;
    qint32 h = 0;

    // The floor-plan editor's pending placement; none outside layout editing.
    std::unique_ptr<PLACEMENT> editCopy;
};

// One icon picture.
struct RESOURCE_ITEM
{
    static constexpr int ResNameCapacity = 65;

    qint32 ID = 0;
    QString ResName;
    qint32 Width = 0;
    qint32 Height = 0;
    QImage image; // premultiplied; null when the stored picture did not decode
    qint32 modified = 0;
};

// One service key.
struct SERVICE_TYPE_ITEM
{
    static constexpr int TypeCapacity = 65;

    quint8 KeyCode = 0;
    QString Type;
};

// One floor-plan layer, the data of a layer tree node.
struct LAYER_ITEM
{
    static constexpr int LayerNameCapacity = 64;
    static constexpr int FileNameCapacity = 256;

    qint32 ID = 0;
    qint32 ParentID = 0;
    QString LayerName;
    QString FileName;
    qint32 ResID = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 w = 0;
    qint32 h = 0;
};

// One LED banner message; the fields are the TB_LedMessage columns.
struct LED_MESSAGE_ITEM
{
    static constexpr int ContentCapacity = 32;

    quint8 DataType = 0; // 0 text, 1 time
    quint8 DisplayMode = 0;
    quint8 Color = 0;
    quint8 IntervalTime = 1;
    quint8 RetentionTime = 0;
    QString Content;
};
