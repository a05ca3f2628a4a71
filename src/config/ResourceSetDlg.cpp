/*
 * Holds the icon page: it draws each row as a picture cell plus text columns, and edits rows
 * through CResourceEdtDlg. Rows change only in memory until save(). save() writes every row
 * through ResourceStore in one call, passing the process-wide lists, and then takes back the rows
 * as the store left them. load() reads the table versions first, so that save() can refuse when
 * another station changed TB_Resource.
 */
#include "ResourceSetDlg.h"

#include "DataContext.h"
#include "IconCell.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "ResourceEdtDlg.h"
#include "Texts.h"

#include <QPainter>

namespace {

constexpr int DialogId = 123;

} // namespace

CResourceSetDlg::CResourceSetDlg(DataContext& context, QWidget* parent)
    : CListSetPage(506, DialogId, parent), m_data(context), m_rows(list())
{
    list()->setObjectName(QStringLiteral("iconList"));
    // Row order has no meaning on this page, so rows cannot be dragged.
    list()->setRowDragEnabled(false);
    list()->setRowHeight(RowHeight);
    addColumns({{521, 100}, {522, 380}, {523, 120}, {524, 120}});
    m_rows.setCellPainter([](QPainter& painter, int column, const QRect& cell, const ICON_ROW& row) {
        if (column == 0) {
            IconCell::draw(painter, cell, row.icon);
            return;
        }
        // The text starts 5 pixels in from the cell's left edge and stays on one line, centred
        // vertically.
        painter.drawText(cell.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         IconCell::text(row.icon, column));
    });

    m_add = addPageButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addPageButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addPageButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    connect(m_add, &CMyButton::clicked, this, &CResourceSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CResourceSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CResourceSetDlg::onDelete);
    updateButtons();
}

void CResourceSetDlg::load()
{
    m_versions.read();
    m_rows.clear();
    QString error;
    // Whatever the store loaded is shown even when it also reported an error. The error is shown
    // only after the list is filled and the flag is cleared.
    std::vector<ICON_ROW> icons = ResourceStore(*m_data.db).load(&error);
    list()->setUpdatesEnabled(false);
    for (ICON_ROW& icon : icons)
        m_rows.append(std::make_unique<ICON_ROW>(std::move(icon)));
    list()->setUpdatesEnabled(true);
    setModified(false);
    updateButtons();
    if (!error.isEmpty())
        ShowMessageText(operatorError(1155, error), uiString(104), CMsgDlg::MB_OK, this);
}

bool CResourceSetDlg::save(QString* error)
{
    if (!isModified())
        return true;
    std::vector<ICON_ROW> icons;
    // The rows are copied, because save() writes back into `icons` and the page rows are replaced
    // from it only on success.
    for (const ICON_ROW* row : m_rows.records())
        icons.push_back(*row);
    QString description;
    if (!ResourceStore(*m_data.db, m_versions.check()).save(icons, m_data.lists, &description)) {
        // The store's description is passed on. refused() clears it again when the save failed
        // because another station changed the table.
        if (error)
            *error = description;
        m_versions.refused(this, error, [this] { load(); });
        return false;
    }
    m_versions.saved();
    // The rows take the IDs the table gave them, so the next save updates
    // them in place.
    for (std::size_t i = 0; i < icons.size(); ++i)
        m_rows.replace(static_cast<int>(i), std::make_unique<ICON_ROW>(std::move(icons[i])));
    setModified(false);
    return true;
}

void CResourceSetDlg::addIcon(const ICON_ROW& entered)
{
    m_rows.append(entered);
    setModified(true);
    updateButtons();
}

void CResourceSetDlg::modifyIcon(int row, const ICON_ROW& entered)
{
    if (!m_rows.at(row))
        return;
    m_rows.replace(row, std::make_unique<ICON_ROW>(entered));
    setModified(true);
    updateButtons();
}

void CResourceSetDlg::deleteSelected()
{
    // With nothing selected, nothing is deleted.
    if (list()->selectedCount() > 0)
        deleteSelectedRows();
}

void CResourceSetDlg::onAdd()
{
    CResourceEdtDlg form(nullptr, this);
    if (form.exec() == QDialog::Accepted)
        addIcon(form.applied(ICON_ROW{}));
}

void CResourceSetDlg::onModify()
{
    const int row = firstSelectedRow();
    const ICON_ROW* icon = m_rows.at(row);
    // When no row is selected or found, the form does not open.
    if (!icon)
        return;
    CResourceEdtDlg form(icon, this);
    if (form.exec() == QDialog::Accepted)
        modifyIcon(row, form.applied(*icon));
}

void CResourceSetDlg::onDelete()
{
    if (ShowMessage(528, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void CResourceSetDlg::updateButtons()
{
    const int selected = list()->selectedCount();
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
}
