/*
 * The call-button settings page. load() copies the process-wide caller list into m_rows, sorted by
 * address. The four buttons edit those copies through CCallerEditDlg or hand the selection to
 * CCallerRegisterDlg. save() writes the copies back through CallerStore on Apply. m_versions is
 * read on load, its check is passed to the store's save, and it is marked saved afterwards; on a
 * refused save it receives the error and load() as a callback. updateButtons ties the enabled
 * buttons to the selection count.
 */
#include "CallerSetDlg.h"

#include "CallerEditDlg.h"
#include "CallerRegisterDlg.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "TextFormat.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int DialogId = 125;
constexpr int RegisteredId = 886;

} // namespace

CCallerSetDlg::CCallerSetDlg(DataContext& context, DeviceLink& link, QWidget* parent)
    : CListSetPage(507, DialogId, parent), m_data(context), m_link(link), m_rows(list())
{
    list()->setObjectName(QStringLiteral("callerList"));
    // The order of the rows means nothing to the devices or the table.
    list()->setRowDragEnabled(false);
    // Five columns, each given as a text number and a width; their order is the column index the
    // cell painter below switches on: address, name, tone, colour, alarm.
    addColumns({{542, 100}, {541, 260}, {543, 120}, {545, 120}, {544, 120}});

    // The names are captured by value, so the painter shows the colour names of the language in
    // use when the page was built.
    const QStringList colours = uiString(590).split(QLatin1Char('\n'));
    m_rows.setCellPainter(
        [colours](QPainter& painter, int column, const QRect& cell, const CallerDefinition& button) {
            QString text;
            switch (column) {
            case 0:
                text = QString::number(button.Addr);
                break;
            case 1:
                text = button.SName;
                break;
            case 2:
                text = QString::number(button.WarningTone);
                break;
            case 3: {
                static const QColor swatches[] = {Qt::red,  QColor(0, 170, 0),   QColor(240, 200, 0),
                                                  Qt::blue, QColor(150, 0, 170), Qt::cyan,
                                                  Qt::white};
                // A Colour past the seven swatches draws no square; for example, Colour 9 with
                // fewer than ten names shows only the text "9".
                if (button.Colour < std::size(swatches)) {
                    const QRect swatch(cell.left() + 5, cell.center().y() - 6, 12, 12);
                    painter.save();
                    painter.setPen(QColor(120, 120, 120));
                    painter.setBrush(swatches[button.Colour]);
                    painter.drawRect(swatch);
                    painter.restore();
                }
                text = button.Colour < colours.size() ? colours.at(button.Colour)
                                                      : QString::number(button.Colour);
                // The text is always moved 24 px right, clear of the 12 px square drawn at 5 px,
                // so colour names line up whether or not a square is drawn.
                painter.drawText(cell.adjusted(24, 0, 0, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
                return;
            }
            case 4:
                // The alarm column draws only a check mark, never text.
                if (button.AlarmOut != 0)
                    CMyListCtrl::drawCheckMark(painter, cell);
                return;
            default:
                return;
            }
            // Only columns 0 to 2 reach this point; they draw their text 5 px in from the cell's
            // left edge.
            painter.drawText(cell.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             text);
        });

    m_add = addPageButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addPageButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addPageButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    m_register = addPageButton(1075, QStringLiteral("registerButton"), 257, 256, 255);
    connect(m_add, &CMyButton::clicked, this, &CCallerSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CCallerSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CCallerSetDlg::onDelete);
    connect(m_register, &CMyButton::clicked, this, &CCallerSetDlg::onRegister);
    // Nothing is selected yet, so the buttons start in their no-selection state.
    updateButtons();
}

void CCallerSetDlg::load()
{
    // The versions are read before the rows are copied, so what save checks matches what the page
    // shows.
    m_versions.read();
    // By address: the list's own order turns round with every save.
    std::vector<const CALLER_ITEM*> buttons;
    buttons.reserve(m_data.lists.callers().size());
    for (const auto& button : m_data.lists.callers())
        buttons.push_back(button.get());
    // stable_sort keeps the list's order among equal addresses: addresses 5, 2, 5 become 2, 5, 5,
    // with the two 5s in their original order.
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const CALLER_ITEM* a, const CALLER_ITEM* b) { return a->Addr < b->Addr; });
    // Updates are off while rows are appended, so the list repaints once instead of once per row.
    list()->setUpdatesEnabled(false);
    m_rows.clear();
    for (const CALLER_ITEM* button : buttons)
        m_rows.append(CallerDefinition::of(*button));
    list()->setUpdatesEnabled(true);
    setModified(false);
    updateButtons();
}

bool CCallerSetDlg::save(QString* error)
{
    // An unchanged page writes nothing and reports success, so Apply goes on to the other pages.
    if (!isModified())
        return true;
    std::vector<CallerDefinition> rows;
    rows.reserve(static_cast<std::size_t>(m_rows.count()));
    for (const CallerDefinition* row : m_rows.records())
        rows.push_back(*row);
    // On failure the rows and the modified flag stay as they are, so the operator's edits remain
    // after the refusal.
    if (!CallerStore(*m_data.db, m_versions.check()).save(rows, m_data.lists, error)) {
        m_versions.refused(this, error, [this] { load(); });
        return false;
    }
    m_versions.saved();
    setModified(false);
    return true;
}

bool CCallerSetDlg::addressUsedByOther(quint16 address, int exceptRow) const
{
    // The scan is linear. Add passes -1, which matches no row; Modify passes the edited row, so a
    // button keeping its own address is no clash.
    for (int row = 0; row < m_rows.count(); ++row) {
        if (row != exceptRow && m_rows.at(row)->Addr == address)
            return true;
    }
    return false;
}

void CCallerSetDlg::addButton(const CallerDefinition& entered)
{
    m_rows.append(entered);
    setModified(true);
}

void CCallerSetDlg::modifyRow(int row, const CallerDefinition& entered)
{
    // When at() yields no record for row, nothing changes and the page stays unmodified.
    if (!m_rows.at(row))
        return;
    m_rows.replace(row, std::make_unique<CallerDefinition>(entered));
    setModified(true);
}

void CCallerSetDlg::deleteSelected()
{
    deleteSelectedRows();
}

void CCallerSetDlg::onAdd()
{
    CCallerEditDlg form(
        nullptr, [this](quint16 address) { return addressUsedByOther(address, -1); },
        m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        addButton(form.item());
}

void CCallerSetDlg::onModify()
{
    // modifyRequested also lands here regardless of the button state, so with several rows
    // selected the first selected one is edited.
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    CCallerEditDlg form(
        m_rows.at(row), [this, row](quint16 address) { return addressUsedByOther(address, row); },
        m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        modifyRow(row, form.item());
}

void CCallerSetDlg::onDelete()
{
    // Rows are deleted only when the operator answers Yes.
    if (ShowMessage(549, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void CCallerSetDlg::onRegister()
{
    if (list()->selectedCount() == 0)
        return;
    // The page's own rows are passed, so the dialog deselects each button as the receiver confirms
    // it.
    CCallerRegisterDlg dialog(m_rows, m_link, m_data.config.DeviceAddress, this);
    // Only a registration that ran to its end is reported; Cancel or a failed write reports
    // nothing.
    if (dialog.exec() == QDialog::Accepted)
        m_data.reportDone(formatText(uiString(RegisteredId), {dialog.registered()}));
    // Registration changed the selection, so the buttons are recomputed whatever the outcome.
    updateButtons();
}

void CCallerSetDlg::updateButtons()
{
    const int selected = list()->selectedCount();
    // Modify works on exactly one row; Delete and Register take any non-empty selection.
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
    m_register->setEnabled(selected >= 1);
}
