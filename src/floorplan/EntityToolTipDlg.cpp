/*
 * Paints the hover box for a floor-plan icon. rows() turns an entity and a button state into text
 * lines. shownRows() feeds it the entity stored by SetEntity and the state found by the button's
 * address in the map passed to setButtonStates. paintEvent draws those lines over a translucent
 * fill. The box is sized once in the constructor for four rows of a fixed-width font, so every
 * entity's lines share one box and a row wider than it is elided.
 */
#include "EntityToolTipDlg.h"

#include "CommonConfig.h"
#include "DateText.h"
#include "LanguageManager.h"
#include "ReferenceLists.h"
#include "TextFormat.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace {

const QColor kTint(86, 136, 230, 150);
constexpr int kMargin = 5;
constexpr int kRowPadding = 6;
// Sets the box width: 30 widths of 'M' in the fixed-width font, so a 30-character row fits before
// it is elided.
constexpr int kColumns = 30; // characters across the box

constexpr int kLayerLabel = 696;
constexpr int kCallerLabel = 697;
constexpr int kDateLabel = 698;
constexpr int kTimeLabel = 699;
constexpr int kTypeLabel = 700;

QFont tipFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

} // namespace

CEntityToolTipDlg::CEntityToolTipDlg(const COMMON_CONFIG& config, const ReferenceLists& lists, QWidget* panel)
    : QWidget(panel), m_config(config), m_lists(lists)
{
    setObjectName(QStringLiteral("entityToolTip"));
    // The mouse stays the panel's: the box never takes a hover or a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(tipFont());
    const QFontMetrics metrics(font());
    // Four rows, each a line height plus kRowPadding, with kMargin on every side; paintEvent
    // divides the inner height back into the same four rows.
    resize(metrics.horizontalAdvance(QLatin1Char('M')) * kColumns + 2 * kMargin,
           4 * (metrics.height() + kRowPadding) + 2 * kMargin);
    hide();
}

QStringList CEntityToolTipDlg::rows(const PLAN_ENTITY& entity, const ReferenceLists& lists, int dateFormat,
                                    const ButtonState& live)
{
    if (entity.kind == PLAN_ENTITY::ChildLayer) {
        if (!entity.layer)
            return {};
        return {formatText(QStringLiteral("%s : %s"), {uiString(kLayerLabel), entity.layer->LayerName})};
    }
    const CALLER_ITEM* button = entity.caller;
    if (!button)
        return {};
    QStringList lines{formatText(QStringLiteral("%-10s: %s"), {uiString(kCallerLabel), button->SName})};
    // A zero call date means the button has not called, and only the name row is returned.
    if (live.callDate != 0) {
        const quint32 t = live.callTime;
        lines << formatText(QStringLiteral("%-10s: %s"),
                            {uiString(kDateLabel), DateText::date(live.callDate, dateFormat)});
        // callTime is split as seconds into hours, minutes and seconds: 3725 gives 01:02:05.
        lines << formatText(QStringLiteral("%-10s: %.2d:%.2d:%.2d"),
                            {uiString(kTimeLabel), t / 3600, t % 3600 / 60, t % 60});
        lines << formatText(QStringLiteral("%-10s: %s"),
                            {uiString(kTypeLabel), lists.serviceTypeText(live.callKey)});
    }
    return lines;
}

void CEntityToolTipDlg::SetEntity(const std::optional<PLAN_ENTITY>& entity)
{
    m_entity = entity;
    update();
}

QStringList CEntityToolTipDlg::shownRows() const
{
    if (!m_entity)
        return {};
    // Without a state map, or for a layer entry, rows() gets a default-built ButtonState instead
    // of a lookup.
    const ButtonState live =
        m_live && m_entity->caller ? m_live->value(m_entity->caller->Addr) : ButtonState();
    return rows(*m_entity, m_lists, m_config.DateFormat, live);
}

void CEntityToolTipDlg::paintEvent(QPaintEvent*)
{
    // The panel under the box shows through the tint.
    QPainter painter(this);
    // The tint is filled even when there is no entity, so a shown box with nothing set is only the
    // tint.
    painter.fillRect(rect(), kTint);
    const QStringList lines = shownRows();
    if (lines.isEmpty())
        return;

    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // Row height is a quarter of the inner box whatever the line count, matching the four-row size
    // set in the constructor.
    const int rowHeight = inner.height() / 4;
    const QFontMetrics metrics(font());
    painter.setPen(Qt::white);
    for (int i = 0; i < lines.size(); ++i) {
        const QRect row(inner.left(), inner.top() + i * rowHeight, inner.width(), rowHeight);
        painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(lines[i], Qt::ElideRight, row.width()));
        // A rule under the first row sets the name apart from the call details.
        if (i == 0)
            painter.drawLine(inner.left(), row.bottom(), inner.right(), row.bottom());
    }
}
