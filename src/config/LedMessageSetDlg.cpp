/*
 * Keeps the banner messages as list rows owned by m_rows, edits them through CLedMessageEditDlg,
 * and writes them through LedMessageStore only in save(). load() also records through m_versions
 * what it read, and save() passes that check to the store. When the store refuses, m_versions is
 * handed load() so it can refresh the page. Clock sync and upload talk to the device through
 * DeviceLink and touch neither the rows nor the modified flag.
 */
#include "LedMessageSetDlg.h"

#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "LedMessageEditDlg.h"
#include "LedMessageStore.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "TextFormat.h"
#include "UploadLedMessageDlg.h"
#include "UserRules.h"

#include <algorithm>

namespace {

// The dialog whose control texts caption this page's buttons.
constexpr int DialogId = 118;
constexpr int UploadedId = 885;
constexpr int ClockSetId = 887;

} // namespace

CLedMessageSetDlg::CLedMessageSetDlg(DataContext& context, DeviceLink& link, QWidget* parent)
    : CListSetPage(505, DialogId, parent), m_data(context), m_link(link), m_rows(list())
{
    list()->setObjectName(QStringLiteral("ledMessageList"));
    // Seven columns as (header string, width) pairs: number, display mode, speed, stay, colour,
    // data type and text. cellText uses the same order.
    addColumns({{581, 40}, {582, 180}, {583, 80}, {584, 100}, {585, 60}, {586, 100}, {587, 160}});

    // The row number comes from the record's position at the moment its text is asked for, so
    // numbering follows drags and deletions without being stored.
    m_rows.setCellText([this](const LED_MESSAGE_ITEM& message, int column) {
        return cellText(message, m_rows.indexOf(&message), column);
    });

    m_add = addPageButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addPageButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addPageButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    m_sync = addPageButton(1025, QStringLiteral("syncButton"), 254, 253, 252);
    m_upload = addPageButton(1026, QStringLiteral("uploadButton"), 260, 259, 258);
    connect(m_add, &CMyButton::clicked, this, &CLedMessageSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CLedMessageSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CLedMessageSetDlg::onDelete);
    connect(m_sync, &CMyButton::clicked, this, &CLedMessageSetDlg::syncClock);
    connect(m_upload, &CMyButton::clicked, this, &CLedMessageSetDlg::upload);
    // The list order is the upload order and the stored numbering.
    connect(list(), &CMyListCtrl::rowMoved, this, [this] {
        // Marks the page modified and repaints, since a move changes the number column of every
        // row it shifts.
        setModified(true);
        list()->viewport()->update();
    });
    updateButtons();
}

QString CLedMessageSetDlg::cellText(const LED_MESSAGE_ITEM& message, int row, int column)
{
    const auto name = [](int namesId, int value) {
        return UserRules::listName(uiString(namesId).split(QLatin1Char('\n')), value);
    };
    switch (column) {
    case 0:
        return QString::number(row + 1);
    case 1:
        return name(589, message.DisplayMode);
    case 2:
        return QString::number(message.IntervalTime);
    case 3:
        return QString::number(message.RetentionTime);
    case 4:
        return name(590, message.Color);
    case 5:
        return name(588, message.DataType);
    case 6:
        return message.Content;
    default:
        return {};
    }
}

void CLedMessageSetDlg::load()
{
    // Taken before the rows are read, so the later save checks against the table as this load saw
    // it.
    m_versions.read();
    m_rows.clear();
    QString error;
    for (const LED_MESSAGE_ITEM& message : LedMessageStore(*m_data.db).load(&error))
        m_rows.append(message);
    // The table just read becomes the baseline, and nothing counts as modified until the next
    // edit.
    setModified(false);
    updateButtons();
}

bool CLedMessageSetDlg::save(QString* error)
{
    // An unchanged page writes nothing and counts as saved.
    if (!isModified())
        return true;
    QString description;
    // The whole list is replaced in one call, in row order. The version check lets the store
    // refuse a table that changed since load().
    if (!LedMessageStore(*m_data.db, m_versions.check()).replaceAll(records(), &description)) {
        if (error)
            *error = description;
        // The rows and the modified flag stay as they were. m_versions receives load() as the way
        // to refresh the page.
        m_versions.refused(this, error, [this] { load(); });
        return false;
    }
    m_versions.saved();
    // Shows what the table now holds (texts cut to their limit).
    load();
    return true;
}

std::vector<LED_MESSAGE_ITEM> CLedMessageSetDlg::records() const
{
    std::vector<LED_MESSAGE_ITEM> messages;
    for (const LED_MESSAGE_ITEM* message : m_rows.records())
        messages.push_back(*message);
    return messages;
}

bool CLedMessageSetDlg::addMessage(const LED_MESSAGE_ITEM& entered)
{
    // addMessage is public, so the 255-message limit is checked here as well as in onAdd.
    if (m_rows.count() >= LedMessageStore::MaxMessages) {
        ShowMessage(596, 103, CMsgDlg::MB_OK, this);
        return false;
    }
    m_rows.append(entered);
    setModified(true);
    updateButtons();
    return true;
}

void CLedMessageSetDlg::modifyMessage(int row, const LED_MESSAGE_ITEM& entered)
{
    // A null record at `row` leaves the list unchanged.
    if (!m_rows.at(row))
        return;
    // The row keeps its place and only its record is swapped, so the numbering does not change.
    m_rows.replace(row, std::make_unique<LED_MESSAGE_ITEM>(entered));
    setModified(true);
}

void CLedMessageSetDlg::deleteSelected()
{
    // Without a selection nothing is deleted and the page stays unmodified.
    if (list()->selectedCount() > 0)
        deleteSelectedRows();
}

bool CLedMessageSetDlg::syncClock()
{
    // A negative result from SendClock counts as failure, and zero or more reports the clock as
    // set.
    if (m_link.communication().SendClock() >= 0) {
        m_data.reportDone(uiString(ClockSetId));
        return true;
    }
    ShowMessage(119, 104, CMsgDlg::MB_OK, this);
    return false;
}

int CLedMessageSetDlg::upload()
{
    const std::vector<LED_MESSAGE_ITEM> sent = records();
    // Sends a copy of the rows as they stand, saved or not. An unsaved edit therefore reaches the
    // device while the table still holds the old list.
    CUploadLedMessageDlg window(m_link, m_data.config.DeviceAddress, sent, this);
    const int result = window.exec();
    CUploadDlg::reportResult(result, this);
    if (result == QDialog::Accepted)
        m_data.reportDone(formatText(uiString(UploadedId), {static_cast<int>(sent.size())}));
    return result;
}

void CLedMessageSetDlg::onAdd()
{
    // The limit is checked before the form opens, so a full list never shows the form.
    if (m_rows.count() >= LedMessageStore::MaxMessages) {
        ShowMessage(596, 103, CMsgDlg::MB_OK, this);
        return;
    }
    // nullptr opens an empty form for a new message. The code page comes from the device link, so
    // the text check matches what the devices carry.
    CLedMessageEditDlg form(nullptr, m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        addMessage(form.item());
}

void CLedMessageSetDlg::onModify()
{
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    // The form reads the stored record only while it is built. The change reaches the list through
    // modifyMessage, and only after OK.
    CLedMessageEditDlg form(m_rows.at(row), m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        modifyMessage(row, form.item());
}

void CLedMessageSetDlg::onDelete()
{
    // Only a Yes answer removes the selected rows.
    if (ShowMessage(593, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void CLedMessageSetDlg::updateButtons()
{
    const int selected = list()->selectedCount();
    // Modify works on exactly one selected row, Delete on one or more.
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
}
