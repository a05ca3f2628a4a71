#include "BlockViewDlg.h"

#include "CommonConfig.h"
#include "LanguageManager.h"
#include "ReferenceLists.h"
#include "TextFormat.h"
#include "WidgetHelpers.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygonF>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The text the fonts are fitted with: a tall ideograph beside Latin letters.
const QString kFitSample = QStringLiteral("\u4E2DTest").left(4);
constexpr int kSmallestFontSize = 5;
// The top line (call time and zone) shrinks to fit down to this size.
constexpr int kSmallestTopLinePixels = 11;
constexpr int kNumberFontPixels = 15;
constexpr int kTextInset = 5;
constexpr int kCornerSize = 50;

// The text whole when its advance fits the width, as the shrinking below
// measures it (elidedText weighs the unrounded advance and would cut a text
// that fits by a fraction of a pixel), else cut with an ellipsis.
QString elided(const QFont& font, const QString& text, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, std::max(0, width));
}

// The largest font from `font` down to `smallestPixels` in which the text
// fits the width that `widthFor` gives for that font; the smallest one when
// none does (the caller then cuts the text).
template <typename WidthFor>
QFont shrunkToFit(QFont font, const QString& text, int smallestPixels, WidthFor widthFor)
{
    int pixels = font.pixelSize();
    while (pixels > smallestPixels && QFontMetrics(font).horizontalAdvance(text) > widthFor(font)) {
        // Jump close to the size that fits, then settle by single pixels.
        const int advance = std::max(1, QFontMetrics(font).horizontalAdvance(text));
        const int estimate = pixels * std::max(0, widthFor(font)) / advance;
        pixels = std::max(smallestPixels, std::min(pixels - 1, std::max(estimate, pixels * 3 / 4)));
        font.setPixelSize(pixels);
    }
    return font;
}

} // namespace

CBlockViewDlg::CBlockViewDlg(CallCopies& calls, const COMMON_CONFIG& config, const ReferenceLists& lists,
                             QWidget* parent)
    : QWidget(parent), m_calls(calls), m_config(config), m_lists(lists), m_rows(config.DisplayRows),
      m_columns(config.DisplayColumns)
{
    setObjectName(QStringLiteral("blockView"));
    for (int state = 1; state <= 5; ++state)
        m_stateBack[static_cast<size_t>(state)] = colorFromRef(stateColors(config, state)->back);
    // Every pixel comes from the surface: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);

    const QString face = uiString(120);
    m_smallFont = QFont(face);
    m_smallFont.setPixelSize(12);
    m_largeFont = QFont(face);
    m_largeFont.setPixelSize(24);
    m_numberFont = QFont(face);
    m_numberFont.setPixelSize(kNumberFontPixels);
    m_blocks.resize(static_cast<size_t>(blockCount()));
    m_drawn.resize(static_cast<size_t>(blockCount()));
}

CBlockViewDlg::~CBlockViewDlg() = default;

int CBlockViewDlg::rows() const
{
    return std::max(1, int{m_rows});
}

int CBlockViewDlg::columns() const
{
    return std::max(1, int{m_columns});
}

QRect CBlockViewDlg::blockRect(int index) const
{
    if (index < 0 || index >= blockCount())
        return {};
    const int row = index / columns();
    const int column = index % columns();
    const int left = column * m_blockWidth + m_leftMargin;
    const int top = row * m_blockHeight + m_topMargin;
    const int right = m_leftMargin + (column + 1) * m_blockWidth - BlockGap;
    const int bottom = m_topMargin + (row + 1) * m_blockHeight - BlockGap;
    return QRect(left, top, right - left, bottom - top);
}

CBlockViewDlg::BlockContent CBlockViewDlg::block(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_blocks.size())
        return {};
    return m_blocks[static_cast<size_t>(index)];
}

CBlockViewDlg::DrawnTexts CBlockViewDlg::drawnTexts(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_drawn.size())
        return {};
    return m_drawn[static_cast<size_t>(index)];
}

void CBlockViewDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (height() <= 0 || width() <= 0 || window()->isMinimized())
        return;
    Refresh(true);
}

void CBlockViewDlg::keyPressEvent(QKeyEvent* event)
{
    if (!swallowEnterOrEscape(event))
        QWidget::keyPressEvent(event);
}

void CBlockViewDlg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (m_surface.isNull()) {
        painter.fillRect(area, QColor::fromRgb(ViewBackground));
        return;
    }
    const qreal ratio = m_surface.devicePixelRatio();
    const QRectF source(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio);
    painter.drawImage(QRectF(area), m_surface, source);
}

void CBlockViewDlg::layoutGrid()
{
    const int width = m_viewRect.width();
    const int height = m_viewRect.height();
    m_blockWidth = width / columns();
    m_blockHeight = height / rows();
    m_leftMargin = (width - columns() * m_blockWidth) / 2;
    m_topMargin = (height - rows() * m_blockHeight) / 2;

    m_smallFont = fitFont(m_smallFont, (m_blockHeight - BlockGap) / 4);
    m_largeFont = fitFont(m_largeFont, (m_blockHeight - BlockGap) / 2);

    m_blocks.assign(static_cast<size_t>(blockCount()), BlockContent{});
    m_drawn.assign(static_cast<size_t>(blockCount()), DrawnTexts{});
}

// The largest font of the face in which the sample is no higher than the
// target, measured as drawn: a character the face lacks comes from a
// fallback face, whose line may be taller. A target of 5 or less keeps the
// font there is.
QFont CBlockViewDlg::fitFont(const QFont& previous, int target) const
{
    if (target <= kSmallestFontSize)
        return previous;
    QFont font(uiString(120));
    auto sampleHeight = [&font](int pixels) {
        font.setPixelSize(pixels);
        return QFontMetrics(font).size(Qt::TextSingleLine, kFitSample).height();
    };
    // Guess from the height at a large size, then settle by single pixels.
    constexpr int reference = 100;
    int pixels = std::max(1, target * reference / std::max(1, sampleHeight(reference)));
    while (pixels > 1 && sampleHeight(pixels) > target)
        --pixels;
    while (sampleHeight(pixels + 1) <= target)
        ++pixels;
    font.setPixelSize(pixels);
    return font;
}

// Makes the surface on first use, as wide as the screen plus 20 pixels and as
// high as the screen, and larger when the view is. True when it is new.
bool CBlockViewDlg::ensureSurface()
{
    QSize wanted = m_viewRect.size();
    if (const QScreen* shown = screen())
        wanted = wanted.expandedTo(shown->geometry().size() + QSize(20, 0));
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(wanted.width() * ratio)),
                       static_cast<int>(std::ceil(wanted.height() * ratio)));
    if (!m_surface.isNull() && m_surface.devicePixelRatio() == ratio && m_surface.width() >= pixels.width() &&
        m_surface.height() >= pixels.height())
        return false;
    m_surface = QImage(pixels, QImage::Format_RGB32);
    m_surface.setDevicePixelRatio(ratio);
    m_surface.fill(QColor::fromRgb(ViewBackground));
    return true;
}

// One linear walk of the active call list. Each button gets the block of its
// first call in list order while blocks are left; its later calls only raise
// the count. The calls of shown buttons carry this refresh's pass mark.
void CBlockViewDlg::collectSlots()
{
    const size_t capacity = static_cast<size_t>(blockCount());
    m_slots.clear();
    m_slotOfAddr.clear();
    m_moreButtons = 0;
    for (CALL_ITEM& call : m_calls.calls()) {
        const auto [found, isNew] = m_slotOfAddr.try_emplace(call.Addr, -1);
        if (isNew) {
            if (m_slots.size() == capacity) {
                ++m_moreButtons; // the grid is full: the last block tells
                continue;
            }
            found->second = static_cast<int>(m_slots.size());
            m_slots.push_back(Slot{&call, 1});
        } else if (found->second >= 0) {
            ++m_slots[static_cast<size_t>(found->second)].count;
        } else {
            continue;
        }
        call.displayMark = m_passMark;
    }
}

void CBlockViewDlg::Refresh(bool full)
{
    m_passMark = m_passMark == 1 ? 2 : 1;

    bool relayout = false;
    if (m_config.DisplayRows != m_rows || m_config.DisplayColumns != m_columns) {
        m_rows = m_config.DisplayRows;
        m_columns = m_config.DisplayColumns;
        relayout = true;
    }
    if (m_viewRect != rect()) {
        m_viewRect = rect();
        relayout = true;
    }
    // Another language may name another face: the texts fit anew in it.
    const QString face = uiString(120);
    if (m_smallFont.family() != face) {
        m_smallFont.setFamilies({face});
        m_largeFont.setFamilies({face});
        relayout = true;
    }
    if (m_viewRect.isEmpty())
        return;
    if (relayout) {
        layoutGrid();
        full = true;
    }
    if (ensureSurface())
        full = true;

    collectSlots();

    QPainter painter(&m_surface);
    if (full)
        painter.fillRect(m_viewRect, QColor::fromRgb(ViewBackground));

    const int previousLast = m_lastCallBlock;
    int last = 0;
    const int count = blockCount();
    for (int index = 0; index < count; ++index) {
        BlockContent& shown = m_blocks[static_cast<size_t>(index)];
        if (static_cast<size_t>(index) < m_slots.size()) {
            const Slot& slot = m_slots[static_cast<size_t>(index)];
            BlockContent next = contentFor(*slot.call, slot.count);
            if (index == count - 1)
                next.moreButtons = m_moreButtons;
            // A block that would look the same is left as it is, so a tick
            // redraws only the blocks whose call changed.
            if (full || !(next == shown))
                drawCallBlock(painter, index, *slot.call, next);
            last = index;
        } else if (full || (index <= previousLast && shown.hasCall)) {
            drawEmptyBlock(painter, index);
        }
    }
    painter.end();
    m_lastCallBlock = last;
    update(m_viewRect);
}

CBlockViewDlg::BlockContent CBlockViewDlg::contentFor(const CALL_ITEM& call, int count) const
{
    BlockContent content;
    content.hasCall = true;
    content.addr = call.Addr;
    content.count = count;
    content.state = call.State;
    const int seconds = static_cast<int>(call.CallTime);
    content.topLine = formatText(QStringLiteral("%.2d:%.2d:%.2d  %s"),
                                 {seconds / 3600, seconds % 3600 / 60, seconds % 60, call.LayerName});
    content.callerName = call.CallerName;
    content.serviceText = m_lists.serviceTypeText(call.SERType);
    if (count > 1)
        content.countText = formatText(QStringLiteral("# %d "), {count});
    content.textColour = textColour(call.State).rgb();
    return content;
}

void CBlockViewDlg::drawCallBlock(QPainter& painter, int index, const CALL_ITEM& call,
                                  const BlockContent& content)
{
    const QRect rect = blockRect(index);
    painter.fillRect(rect, backColour(call.State));
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    m_blocks[static_cast<size_t>(index)] = content;

    // Lines of a quarter of the block: time and zone, two for the position,
    // service type and count.
    const int line = (m_blockHeight - BlockGap) / 4;
    const int textWidth = rect.width() - 2 * kTextInset;
    const QRect topLine(rect.left() + kTextInset, rect.top() + 2, textWidth, line - 2);
    const QRect middle(topLine.left(), rect.top() + line + 2, textWidth, 2 * line - 2);
    const QRect bottomLine = topLine.translated(0, 3 * line);
    constexpr int singleLine = Qt::TextSingleLine | Qt::AlignVCenter;

    // How far the numbered corner reaches into a line of text in that font,
    // measured at the top of its letters, from the right end of the line.
    auto cornerReach = [&rect](const QRect& textLine, const QFont& font) {
        const QFontMetrics metrics(font);
        const int lettersTop = textLine.top() + (textLine.height() - metrics.height()) / 2 +
                               metrics.ascent() - metrics.capHeight();
        const int cornerLeft = rect.left() + rect.width() - kCornerSize - 1 + (lettersTop - rect.top());
        return std::max(0, textLine.left() + textLine.width() - cornerLeft + 3);
    };

    painter.setPen(textColour(call.State));
    // Texts stop short of the numbered corner: the left-aligned top line at
    // its right end, the centred position on both sides. Each shrinks until
    // it fits, so names that differ only at the end stay apart; only then is
    // it cut.
    DrawnTexts& drawn = m_drawn[static_cast<size_t>(index)];
    const int smallPixels = m_smallFont.pixelSize();
    const QFont topFont =
        shrunkToFit(m_smallFont, content.topLine, std::min(smallPixels, kSmallestTopLinePixels),
                    [&](const QFont& f) { return textWidth - cornerReach(topLine, f); });
    drawn.topLine = elided(topFont, content.topLine, textWidth - cornerReach(topLine, topFont));
    painter.setFont(topFont);
    painter.drawText(topLine, singleLine | Qt::AlignLeft, drawn.topLine);

    const QFont nameFont =
        shrunkToFit(m_largeFont, content.callerName, std::min(smallPixels, m_largeFont.pixelSize()),
                    [&](const QFont& f) { return textWidth - 2 * cornerReach(middle, f); });
    drawn.callerName = elided(nameFont, content.callerName, textWidth - 2 * cornerReach(middle, nameFont));
    drawn.callerPixelSize = nameFont.pixelSize();
    painter.setFont(nameFont);
    painter.drawText(middle, singleLine | Qt::AlignHCenter, drawn.callerName);

    // The service type is centred on the line, clear of the count at its
    // right end; when it does not fit there it moves left of the count,
    // shrinks as the top line does, and only then is cut.
    painter.setFont(m_smallFont);
    int countWidth = 0;
    if (!content.countText.isEmpty()) {
        countWidth = QFontMetrics(m_smallFont).horizontalAdvance(content.countText);
        painter.drawText(bottomLine, singleLine | Qt::AlignRight, content.countText);
    }
    const int besideCount = bottomLine.width() - countWidth - (countWidth > 0 ? kTextInset : 0);
    const QFont serviceFont =
        shrunkToFit(m_smallFont, content.serviceText, std::min(smallPixels, kSmallestTopLinePixels),
                    [besideCount](const QFont&) { return besideCount; });
    drawn.serviceText = elided(serviceFont, content.serviceText, besideCount);
    drawn.servicePixelSize = serviceFont.pixelSize();
    const int serviceWidth = QFontMetrics(serviceFont).horizontalAdvance(drawn.serviceText);
    QRect serviceLine = bottomLine;
    if (serviceWidth > bottomLine.width() - 2 * countWidth)
        serviceLine.setWidth(besideCount);
    painter.setFont(serviceFont);
    painter.drawText(serviceLine, singleLine | Qt::AlignHCenter, drawn.serviceText);

    drawBlockNumber(painter, rect, index, content.moreButtons);
}

void CBlockViewDlg::drawEmptyBlock(QPainter& painter, int index)
{
    const QRect rect = blockRect(index);
    painter.fillRect(rect, QColor::fromRgb(EmptyBlockFill));
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));

    // "- -": two 10-pixel dashes across the middle.
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    const int x = rect.left() + (right - rect.left() - 40) / 2;
    const int y = rect.top() + (bottom - rect.top()) / 2;
    painter.setPen(Qt::black);
    painter.drawLine(x, y, x + 9, y);
    painter.drawLine(x + 20, y, x + 29, y);

    m_blocks[static_cast<size_t>(index)] = BlockContent{};
    m_drawn[static_cast<size_t>(index)] = DrawnTexts{};
    drawBlockNumber(painter, rect, index);
}

void CBlockViewDlg::drawBlockNumber(QPainter& painter, const QRect& rect, int index, int moreButtons)
{
    const int right = rect.left() + rect.width();
    const int top = rect.top();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(CornerFill));
    const QPolygonF corner{QPointF(right, top), QPointF(right - kCornerSize - 1, top),
                           QPointF(right, top + kCornerSize + 1)};
    painter.drawPolygon(corner);
    painter.restore();

    QFont numberFont = m_numberFont;
    numberFont.setBold(moreButtons > 0);
    painter.setFont(numberFont);
    painter.setPen(moreButtons > 0 ? QColor(Qt::white) : QColor::fromRgb(CornerText));
    const QRect numberRect(right - kCornerSize, top, kCornerSize - kTextInset, 35);
    // The last block of a full grid tells how many more buttons are calling.
    painter.drawText(numberRect, Qt::TextSingleLine | Qt::AlignRight | Qt::AlignVCenter,
                     moreButtons > 0 ? QStringLiteral("+%1").arg(moreButtons) : QString::number(index + 1));
}

QColor CBlockViewDlg::backColour(qint32 state) const
{
    // Made once, as the brushes of the run are.
    return m_stateBack[static_cast<size_t>(state >= 1 && state <= 5 ? state : 1)];
}

QColor CBlockViewDlg::textColour(qint32 state) const
{
    // Read at each refresh, so a changed text colour shows at once.
    return colorFromRef(stateColors(m_config, state >= 1 && state <= 5 ? state : 1)->text);
}
