/*
 * Holds the duty timetable page: it lists each entry's staff member, start and end clock times,
 * service area and button, and edits the rows through COndutyEditDlg. Add, Modify and Delete
 * change only the rows and set the modified flag. save() copies the rows into TB_Onduty in one go
 * and then reloads the timetable that new calls use. load() reads the table versions before the
 * rows, so that save() can find changes made elsewhere in the meantime.
 */
#include "OndutySetDlg.h"

#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "OndutyEditDlg.h"

#include <algorithm>

namespace {

constexpr int DialogId = 113;

// Formats seconds as HH:MM:SS; the hours are not wrapped at 24, so 3725 gives "01:02:05" and 90000
// gives "25:00:00".
QString clockText(qint32 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

COndutySetDlg::COndutySetDlg(DataContext& context, QWidget* parent)
    : CListSetPage(503, DialogId, parent), m_data(context), m_rows(list())
{
    list()->setObjectName(QStringLiteral("ondutyList"));
    addColumns({{561, 120}, {621, 110}, {622, 110}, {623, 190}, {624, 190}});

    m_rows.setCellText([this](const ONDUTY_ITEM& entry, int column) -> QString {
        switch (column) {
        case 0:
            return entry.UName;
        case 1:
            return clockText(entry.STime);
        case 2:
            return clockText(entry.ETime);
        case 3:
            return entry.LayerName;
        case 4:
            // The AllButtons value shows the "all" text; any other address shows the name of the
            // caller with that address, or nothing when no caller has it.
            return entry.CallerAddr == ONDUTY_ITEM::AllButtons ? uiString(625) : buttonName(entry.CallerAddr);
        default:
            return {};
        }
    });

    m_add = addPageButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addPageButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addPageButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    connect(m_add, &CMyButton::clicked, this, &COndutySetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &COndutySetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &COndutySetDlg::onDelete);
    // The first entry that matches serves the call: the order counts.
    connect(list(), &CMyListCtrl::rowMoved, this, [this] { setModified(true); });
    updateButtons();
}

QString COndutySetDlg::buttonName(qint32 address) const
{
    // The address is narrowed to 16 bits for the lookup, so only its low 16 bits select the
    // caller.
    const CALLER_ITEM* button = m_data.lists.findCaller(static_cast<quint16>(address));
    return button ? button->SName : QString();
}

void COndutySetDlg::load()
{
    // The versions are read before the rows, so the save check compares against the table as it
    // was when the page was filled.
    m_versions.read();
    // Repaints are held off while the rows are refilled and turned back on afterwards.
    list()->setUpdatesEnabled(false);
    m_rows.clear();
    for (const ONDUTY_ITEM& entry : OndutyStore(*m_data.db).load())
        m_rows.append(entry);
    list()->setUpdatesEnabled(true);
    setModified(false);
    updateButtons();
}

bool COndutySetDlg::save(QString* error)
{
    if (!isModified())
        return true;
    // The rows are copied in their list order, which is the order the duty lookup tries them in.
    std::vector<ONDUTY_ITEM> entries;
    entries.reserve(static_cast<std::size_t>(m_rows.count()));
    for (const ONDUTY_ITEM* entry : m_rows.records())
        entries.push_back(*entry);
    if (!OndutyStore(*m_data.db, m_versions.check()).replaceAll(entries, error)) {
        // When another station changed the table, the operator can choose to reload the page; any
        // other database error returns false with `error` left for the caller.
        m_versions.refused(this, error, [this] { load(); });
        return false;
    }
    // saved() comes only after the table was replaced, so the program's versions never get ahead
    // of the database.
    m_versions.saved();
    // New calls take their service person from the saved entries at once.
    const QString reloadError = m_data.duty.reload(*m_data.db);
    if (!reloadError.isEmpty()) {
        if (error)
            *error = reloadError;
        // The table is already written at this point, but the page stays modified and the call
        // fails with the reload error.
        return false;
    }
    setModified(false);
    return true;
}

void COndutySetDlg::addEntry(const ONDUTY_ITEM& entered)
{
    ONDUTY_ITEM entry = entered;
    // ID 0 marks a row that is not yet in the table.
    entry.ID = 0;
    m_rows.append(entry);
    setModified(true);
}

void COndutySetDlg::modifyRow(int row, const ONDUTY_ITEM& entered)
{
    if (!m_rows.at(row))
        return;
    // The form's item keeps the ID of the row it edited, so the replaced row still refers to the
    // same entry.
    m_rows.replace(row, std::make_unique<ONDUTY_ITEM>(entered));
    setModified(true);
}

void COndutySetDlg::deleteSelected()
{
    deleteSelectedRows();
}

void COndutySetDlg::onAdd()
{
    COndutyEditDlg form(nullptr, m_data, this);
    if (form.exec() == QDialog::Accepted)
        addEntry(form.item());
}

void COndutySetDlg::onModify()
{
    // With no selection the Modify button does nothing.
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    COndutyEditDlg form(m_rows.at(row), m_data, this);
    if (form.exec() == QDialog::Accepted)
        modifyRow(row, form.item());
}

void COndutySetDlg::onDelete()
{
    if (ShowMessage(630, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void COndutySetDlg::updateButtons()
{
    const int selected = list()->selectedCount();
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
}
