#include "LedMessageSetDlg.h"

#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "LedMessageEditDlg.h"
#include "LedMessageStore.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "UploadLedMessageDlg.h"
#include "UserRules.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int DialogId = 118;

} // namespace

CLedMessageSetDlg::CLedMessageSetDlg(DataContext& context, DeviceLink& link, QWidget* parent)
    : CMySetPage(505, DialogId, parent), m_data(context), m_link(link), m_list(new CMyListCtrl(this)),
      m_rows(m_list)
{
    m_list->setObjectName(QStringLiteral("ledMessageList"));
    const int headers[] = {581, 582, 583, 584, 585, 586, 587};
    const int widths[] = {40, 180, 80, 100, 60, 100, 160};
    for (int column = 0; column < 7; ++column)
        m_list->insertColumn(column, uiString(headers[column]), widths[column]);

    m_rows.setCellText([this](const LED_MESSAGE_ITEM& message, int column) {
        return cellText(message, m_rows.indexOf(&message), column);
    });

    m_add = addButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    m_sync = addButton(1025, QStringLiteral("syncButton"), 254, 253, 252);
    m_upload = addButton(1026, QStringLiteral("uploadButton"), 260, 259, 258);
    connect(m_add, &CMyButton::clicked, this, &CLedMessageSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CLedMessageSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CLedMessageSetDlg::onDelete);
    connect(m_sync, &CMyButton::clicked, this, &CLedMessageSetDlg::syncClock);
    connect(m_upload, &CMyButton::clicked, this, &CLedMessageSetDlg::upload);
    connect(m_list, &CMyListCtrl::selectionChanged, this, &CLedMessageSetDlg::updateButtons);
    connect(m_list, &CMyListCtrl::rowDoubleClicked, this, [this](int row) {
        m_list->selectOnly(row);
        onModify();
    });
    // The list order is the upload order and the stored numbering.
    connect(m_list, &CMyListCtrl::rowMoved, this, [this] {
        setModified(true);
        m_list->viewport()->update();
    });

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    for (CMyButton* button : {m_add, m_modify, m_delete, m_sync, m_upload})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    updateButtons();
}

CMyButton* CLedMessageSetDlg::addButton(int control, const QString& objectName, int normal, int hot,
                                        int disabled)
{
    auto* button = new CMyButton(this);
    button->setObjectName(objectName);
    button->setImages(normal, hot, disabled);
    button->setText(dialogString(DialogId, control));
    return button;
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
    m_rows.clear();
    QString error;
    for (const LED_MESSAGE_ITEM& message : LedMessageStore(*m_data.db).load(&error))
        m_rows.append(message);
    setModified(false);
    updateButtons();
}

bool CLedMessageSetDlg::save(QString* error)
{
    if (!isModified())
        return true;
    QString description;
    if (!LedMessageStore(*m_data.db).replaceAll(records(), &description)) {
        if (error)
            *error = description;
        return false;
    }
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
    if (!m_rows.at(row))
        return;
    m_rows.replace(row, std::make_unique<LED_MESSAGE_ITEM>(entered));
    setModified(true);
}

void CLedMessageSetDlg::deleteSelected()
{
    QList<int> selected = m_list->selectedRows();
    if (selected.isEmpty())
        return;
    std::sort(selected.begin(), selected.end(), std::greater<int>());
    for (const int row : selected)
        m_rows.remove(row);
    setModified(true);
    updateButtons();
}

bool CLedMessageSetDlg::syncClock()
{
    if (m_link.communication().SendClock() >= 0)
        return true;
    ShowMessage(119, 104, CMsgDlg::MB_OK, this);
    return false;
}

int CLedMessageSetDlg::upload()
{
    CUploadLedMessageDlg window(m_link, m_data.config.DeviceAddress, records(), this);
    const int result = window.exec();
    CUploadDlg::reportResult(result, this);
    return result;
}

void CLedMessageSetDlg::onAdd()
{
    if (m_rows.count() >= LedMessageStore::MaxMessages) {
        ShowMessage(596, 103, CMsgDlg::MB_OK, this);
        return;
    }
    CLedMessageEditDlg form(nullptr, m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        addMessage(form.item());
}

void CLedMessageSetDlg::onModify()
{
    const QList<int> selected = m_list->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = *std::min_element(selected.begin(), selected.end());
    CLedMessageEditDlg form(m_rows.at(row), m_link.communication().codePage(), this);
    if (form.exec() == QDialog::Accepted)
        modifyMessage(row, form.item());
}

void CLedMessageSetDlg::onDelete()
{
    if (ShowMessage(593, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void CLedMessageSetDlg::updateButtons()
{
    const int selected = m_list->selectedCount();
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
}
