/*
 * Connects the call board's signals to the main window and its three views, after copying the
 * board's present state into them. follow first seeds the display copy, the report rows and the
 * layout's button states. It then connects each board signal with the window as context, so every
 * connection ends when the window is destroyed. Open, change and close events update both the
 * display copy and the report; ticks move both clocks and repaint. The views passed to follow are
 * used without null checks.
 */
#include "LiveViews.h"

#include "BlockViewDlg.h"
#include "CallBoard.h"
#include "LayerPanel.h"
#include "LayoutViewDlg.h"
#include "ReferenceLists.h"
#include "ReportViewDlg.h"
#include "VarnickDlg.h"

namespace {

// Only events with this key code can blink the plan; every call event brings the window forward.
constexpr quint8 kCancelKey = 10;

} // namespace

LiveViews::LiveViews(CVarnickDlg& window, CallBoard& board) : m_window(window), m_board(board) {}

void LiveViews::follow(CBlockViewDlg* display, CReportViewDlg* report, CLayoutViewDlg* layout)
{
    m_display = display;
    m_report = report;
    m_layout = layout;

    // Seeded before any connection is made, so the views start from the board's current calls,
    // clock and buttons.
    const QList<CALL_ITEM> now = m_board.calls();
    m_displayCalls.calls().assign(now.begin(), now.end());
    m_displayCalls.setNow(m_board.nowMs());
    for (const CALL_ITEM& call : now)
        m_report->AddRow(call);
    m_report->SetNow(m_board.nowMs());
    const ButtonStates& buttons = m_board.buttonStates();
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it)
        m_layout->panel()->setButtonState(it.key(), it.value());

    // Every connection ends with the window.
    QObject* context = &m_window;
    QObject::connect(&m_board, &CallBoard::callEvent, context, [this](const CALL_EVENT& event) {
        m_window.bringToFront();
        if (event.KeyCode != kCancelKey)
            return;
        // A cancel on the plan in view blinks it at once.
        if (const CALLER_ITEM* button = m_window.lists().findCaller(event.Addr)) {
            // A negative layer means the button sits on no plan, so nothing blinks.
            if (const qint32 layer = PLACEMENT::layerOf(button->LayerID);
                layer >= 0 && layer == m_layout->currentLayerId())
                m_layout->BlinkToggle();
        }
    });
    QObject::connect(&m_board, &CallBoard::callOpened, context, [this](const CALL_ITEM& call) {
        // A button on the root plan brings the root into view too.
        if (const CALLER_ITEM* button = m_window.lists().findCaller(call.Addr)) {
            if (const qint32 layer = PLACEMENT::layerOf(button->LayerID); layer >= 0)
                m_layout->NavigateToLayer(layer);
        }
        // The layout has already moved to the button's plan before the display copy, report and
        // display take the new call.
        m_displayCalls.open(call, m_board.sortOrder() != 0);
        m_report->AddRow(call);
        m_display->Refresh(false);
    });
    QObject::connect(&m_board, &CallBoard::callChanged, context, [this](const CALL_ITEM& call) {
        m_displayCalls.change(call);
        m_report->UpdateRow(call);
    });
    QObject::connect(&m_board, &CallBoard::callClosed, context, [this](const CALL_ITEM& call) {
        m_displayCalls.close(call.CallId);
        m_report->RemoveRow(call.CallId);
    });
    QObject::connect(
        &m_board, &CallBoard::buttonChanged, context,
        [this](quint16 addr, const ButtonState& state) { m_layout->panel()->setButtonState(addr, state); });
    // Both copies take the tick's time before repainting, so they draw against the same clock.
    QObject::connect(&m_board, &CallBoard::ticked, context, [this](qint64 nowMs) {
        m_displayCalls.setNow(nowMs);
        m_report->SetNow(nowMs);
        m_display->Refresh(false);
        m_report->Refresh();
    });
    QObject::connect(&m_board, &CallBoard::reordered, context, [this] {
        // A reorder only flips the display copy, while the report re-sorts itself.
        m_displayCalls.reverse();
        m_report->ReSort();
        m_display->Refresh(false);
    });
    QObject::connect(&m_board, &CallBoard::statusTextChanged, context,
                     [this](const QString& text) { m_window.setStatusText(text); });
    QObject::connect(&m_board, &CallBoard::problemsChanged, context, [this] { m_window.updateWarnings(); });
}
