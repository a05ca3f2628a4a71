/*
 * Keeps the service-type rows of the settings window. load() copies the process-wide list into
 * m_rows and sorts it by key code. The Add and Modify forms and Delete change only those rows and
 * set the modified flag. save() writes the rows through ServiceTypeStore under the page's version
 * check and only then replaces the list. upload() sends the rows as they stand, saved or not,
 * through the upload window.
 */
#include "ServiceTypeSetDlg.h"

#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "ServiceTypeEditDlg.h"
#include "ServiceTypeStore.h"
#include "TextFormat.h"
#include "UploadServiceTypeDlg.h"

#include <algorithm>

namespace {

// The page's dialog id, the same one the settings window's page list gives the service-type entry
// with title 504.
constexpr int DialogId = 115;
// The string reported once an upload is accepted, filled with the number of rows sent.
constexpr int UploadedId = 884;

} // namespace

CServiceTypeSetDlg::CServiceTypeSetDlg(DataContext& context, DeviceLink& link, QWidget* parent)
    : CListSetPage(504, DialogId, parent), m_data(context), m_link(link), m_rows(list())
{
    list()->setObjectName(QStringLiteral("serviceTypeList"));
    // The rows keep their key code order.
    list()->setRowDragEnabled(false);
    // The two columns cellText() fills: the key code, 120 wide, and the text, 600 wide.
    addColumns({{601, 120}, {602, 600}});
    m_rows.setCellText(&CServiceTypeSetDlg::cellText);

    m_add = addPageButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addPageButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addPageButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    m_upload = addPageButton(1076, QStringLiteral("uploadButton"), 260, 259, 258);
    connect(m_add, &CMyButton::clicked, this, &CServiceTypeSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CServiceTypeSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CServiceTypeSetDlg::onDelete);
    connect(m_upload, &CMyButton::clicked, this, &CServiceTypeSetDlg::upload);
    // Sets Modify and Delete from the selection as it stands before any row is loaded.
    updateButtons();
}

QString CServiceTypeSetDlg::cellText(const SERVICE_TYPE_ITEM& type, int column)
{
    // Column 0 shows the code in upper-case hexadecimal, so 10 reads "A" and 255 reads "FF"; any
    // other column shows the text.
    return column == 0 ? QString::number(type.KeyCode, 16).toUpper() : type.Type;
}

void CServiceTypeSetDlg::load()
{
    // Records what the page now shows of the table, so the check handed to the store on save
    // compares against this state.
    m_versions.read();
    m_rows.clear();
    for (const auto& type : m_data.lists.serviceTypes())
        m_rows.append(*type);
    sortRows();
    // The rows now match the list, so nothing is pending.
    setModified(false);
    updateButtons();
}

bool CServiceTypeSetDlg::save(QString* error)
{
    // An unchanged page writes nothing and counts as saved.
    if (!isModified())
        return true;
    const std::vector<SERVICE_TYPE_ITEM> types = records();
    QString description;
    if (!ServiceTypeStore(*m_data.db, m_versions.check()).replaceAll(types, &description)) {
        if (error)
            *error = description;
        // The store's description goes to the caller, and load() is handed over as the way to
        // bring the page back to the table.
        m_versions.refused(this, error, [this] { load(); });
        return false;
    }
    // The process-wide list is replaced only after the write succeeded, so a failed write leaves
    // it as it was.
    m_data.lists.serviceTypes() = ServiceTypeStore::listOf(types);
    m_versions.saved();
    // Rereads the rows from the new list, which sorts them and clears the modified flag.
    load();
    return true;
}

std::vector<SERVICE_TYPE_ITEM> CServiceTypeSetDlg::records() const
{
    std::vector<SERVICE_TYPE_ITEM> types;
    for (const SERVICE_TYPE_ITEM* type : m_rows.records())
        types.push_back(*type);
    return types;
}

quint32 CServiceTypeSetDlg::usedKeys() const
{
    return ServiceTypeStore::usedKeys(records());
}

void CServiceTypeSetDlg::sortRows()
{
    // The list keeps each record's address as a quintptr; rows with codes 3, 1, 2 come out as 1,
    // 2, 3.
    list()->sortRows([](quintptr a, quintptr b) {
        return reinterpret_cast<const SERVICE_TYPE_ITEM*>(a)->KeyCode <
               reinterpret_cast<const SERVICE_TYPE_ITEM*>(b)->KeyCode;
    });
}

void CServiceTypeSetDlg::addType(const SERVICE_TYPE_ITEM& entered)
{
    m_rows.append(entered);
    sortRows();
    setModified(true);
    updateButtons();
}

void CServiceTypeSetDlg::modifyType(int row, const SERVICE_TYPE_ITEM& entered)
{
    // A row with no record behind it is ignored.
    if (!m_rows.at(row))
        return;
    // The new code may differ from the old one, so the row can move when sorted again.
    m_rows.replace(row, std::make_unique<SERVICE_TYPE_ITEM>(entered));
    sortRows();
    setModified(true);
    updateButtons();
}

void CServiceTypeSetDlg::deleteSelected()
{
    if (list()->selectedCount() > 0)
        deleteSelectedRows();
}

int CServiceTypeSetDlg::upload()
{
    // Taken once, so the count reported afterwards is the number handed to the window.
    const std::vector<SERVICE_TYPE_ITEM> sent = records();
    CUploadServiceTypeDlg window(m_link, m_data.config.DeviceAddress, sent, this);
    const int result = window.exec();
    // Shows a message only for SendFailed or TimedOut; an accepted or cancelled upload shows
    // nothing here.
    CUploadDlg::reportResult(result, this);
    if (result == QDialog::Accepted)
        m_data.reportDone(formatText(uiString(UploadedId), {static_cast<int>(sent.size())}));
    return result;
}

void CServiceTypeSetDlg::onAdd()
{
    const quint32 taken = usedKeys();
    // With every code taken the form is not opened at all.
    if (ServiceTypeStore::freeKeys(taken).isEmpty()) {
        ShowMessage(609, 103, CMsgDlg::MB_OK, this);
        return;
    }
    CServiceTypeEditDlg form(nullptr, taken, m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        addType(form.item());
}

void CServiceTypeSetDlg::onModify()
{
    // With several rows selected, only the first is modified.
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    const SERVICE_TYPE_ITEM* type = m_rows.at(row);
    // The row may keep its own code, unless another row uses it too.
    std::vector<SERVICE_TYPE_ITEM> others = records();
    // Uses the list index as the index into records(), which keep list order. With codes 1, 2, 3
    // and row 1 chosen, the form is told 1 and 3 are taken, so 2 stays on offer.
    others.erase(others.begin() + row);
    CServiceTypeEditDlg form(type, ServiceTypeStore::usedKeys(others), m_link.communication().codePage(),
                             this);
    if (form.exec() == QDialog::Accepted)
        modifyType(row, form.item());
}

void CServiceTypeSetDlg::onDelete()
{
    // Rows are deleted only on Yes.
    if (ShowMessage(593, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void CServiceTypeSetDlg::updateButtons()
{
    const int selected = list()->selectedCount();
    // Modify needs exactly one selected row, and Delete needs at least one; Upload is left
    // enabled.
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
}
