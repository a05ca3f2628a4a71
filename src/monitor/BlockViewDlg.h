#pragma once

#include "CallCopies.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <unordered_map>
#include <vector>

class ReferenceLists;
struct COMMON_CONFIG;

// The display view: a grid of numbered blocks, one per call button with open
// calls, in the order of the buttons' first calls in the active call list.
// A block shows that first call (call time and zone, position, service type)
// in the colours of its state, and how many calls the button has open when
// there is more than one. The grid is drawn into a surface of its own and
// copied to the screen; a partial refresh redraws only the blocks that show
// a call and those freed since the previous refresh.
class CBlockViewDlg : public QWidget
{
    Q_OBJECT

public:
    // What one block shows, as it was last drawn. The texts are whole; the
    // drawing cuts them with an ellipsis where they do not fit.
    struct BlockContent
    {
        bool hasCall = false; // false: the empty look
        quint16 addr = 0;
        int count = 0; // open calls of the button
        qint32 state = 0;
        QString topLine; // call time and zone
        QString callerName;
        QString serviceText;
        QString countText;   // "# n " when the count is above 1, else empty
        QRgb textColour = 0; // the colour the texts were drawn in
        // On the last block only: how many calling buttons the grid has no
        // block for (its corner shows "+n" instead of its number).
        int moreButtons = 0;

        bool operator==(const BlockContent&) const = default;
    };

    // `calls` is the view's own copy of the open calls, kept by its owner.
    CBlockViewDlg(CallCopies& calls, const COMMON_CONFIG& config, const ReferenceLists& lists,
                  QWidget* parent = nullptr);
    ~CBlockViewDlg() override;

    // Redraws the grid from the copy of the open calls: partial after call changes
    // and ticks, full after a resize or a language change. A change of the
    // grid size in the settings lays the grid out again and makes it full.
    void Refresh(bool full);

    // The grid in use, as copied from the settings (at least 1 each).
    int rows() const;
    int columns() const;
    int blockCount() const { return rows() * columns(); }
    // Where block index (row × columns + column) is drawn; empty when the
    // index is outside the grid.
    QRect blockRect(int index) const;
    // What block index shows; an empty block for an index outside the grid.
    BlockContent block(int index) const;
    // What the drawing of a block made of its texts: the position as drawn
    // (shrunk to fit, cut with an ellipsis only below the small font's size)
    // and its font's pixel size, the top line as drawn, and the service type
    // as drawn beside the count (shrunk first, then cut) with its font's
    // pixel size.
    struct DrawnTexts
    {
        QString callerName;
        int callerPixelSize = 0;
        QString topLine;
        QString serviceText;
        int servicePixelSize = 0;
    };
    DrawnTexts drawnTexts(int index) const;
    // Index of the last block that showed a call in the latest refresh, 0
    // when none did.
    int lastCallBlock() const { return m_lastCallBlock; }
    int smallFontPixelSize() const { return m_smallFont.pixelSize(); }
    int largeFontPixelSize() const { return m_largeFont.pixelSize(); }
    QString fontFace() const { return m_largeFont.family(); }

    // The look of the view.
    static constexpr QRgb ViewBackground = 0xFFE8E8E8; // RGB(232,232,232)
    static constexpr QRgb EmptyBlockFill = 0xFFE4E4E4; // RGB(228,228,228)
    static constexpr QRgb CornerFill = 0xFF46A1DA;     // RGB(70,161,218)
    static constexpr QRgb CornerText = 0xFFDCDCDC;     // RGB(220,220,220)
    static constexpr int BlockGap = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One button with open calls: its first call and how many it has.
    struct Slot
    {
        const CALL_ITEM* call = nullptr;
        int count = 0;
    };

    void layoutGrid();
    QFont fitFont(const QFont& previous, int target) const;
    bool ensureSurface();
    void collectSlots();
    void drawCallBlock(QPainter& painter, int index, const CALL_ITEM& call, const BlockContent& content);
    void drawEmptyBlock(QPainter& painter, int index);
    BlockContent contentFor(const CALL_ITEM& call, int count) const;
    void drawBlockNumber(QPainter& painter, const QRect& rect, int index, int moreButtons = 0);
    QColor backColour(qint32 state) const;
    QColor textColour(qint32 state) const;

    CallCopies& m_calls;
    const COMMON_CONFIG& m_config;
    const ReferenceLists& m_lists;

    // Settings copies: the grid, and the state backgrounds as made at
    // start-up (text colours are read from the settings at each refresh).
    quint8 m_rows = 0;
    quint8 m_columns = 0;
    std::array<QColor, 6> m_stateBack; // by state, taken at construction

    QImage m_surface;
    QRect m_viewRect;
    int m_blockWidth = 0;
    int m_blockHeight = 0;
    int m_leftMargin = 0;
    int m_topMargin = 0;
    QFont m_smallFont;
    QFont m_largeFont;
    QFont m_numberFont;

    quint8 m_passMark = 1;
    int m_lastCallBlock = 0;
    std::vector<BlockContent> m_blocks;
    std::vector<DrawnTexts> m_drawn;
    int m_moreButtons = 0; // calling buttons left without a block
    // Per refresh: the buttons found in the list, and the block of each
    // (-1 for a button that found the grid full).
    std::vector<Slot> m_slots;
    std::unordered_map<quint16, int> m_slotOfAddr;
};
