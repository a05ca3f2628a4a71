/*
 * Edits one on-duty entry (user, start and end time, area and button), filling the choices from
 * OndutyStore and the callers list. With no item it starts a new entry at midnight. accept refuses
 * until a user, an area and a button are chosen, and only then copies the controls into m_item.
 */
#include "OndutyEditDlg.h"

#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"

#include <QComboBox>
#include <QTimeEdit>

#include <algorithm>

namespace {

constexpr int DialogId = 114;

// Out-of-range seconds are clamped before being shown: 90000 appears as 23:59:59, and -5 as
// 00:00:00.
QTime timeOfDay(qint32 seconds)
{
    return QTime(0, 0).addSecs(std::clamp(seconds, 0, 86399));
}

// The inverse of timeOfDay: 01:02:03 gives 3723; milliseconds are dropped.
qint32 secondsOf(const QTime& time)
{
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

} // namespace

COndutyEditDlg::COndutyEditDlg(const ONDUTY_ITEM* item, DataContext& context, QWidget* parent)
    : CFormDialog(DialogId, parent), m_data(context), m_item(item ? *item : ONDUTY_ITEM{})
{
    OndutyStore store(*m_data.db);
    m_user = new QComboBox(this);
    m_user->setObjectName(QStringLiteral("userCombo"));
    m_user->addItems(store.userNames());
    m_user->setMinimumWidth(220);
    addRow(1018, m_user);
    m_start = addTime(1087, QStringLiteral("startEdit"), item ? m_item.STime : 0);
    m_end = addTime(1088, QStringLiteral("endEdit"), item ? m_item.ETime : 0);
    m_area = new QComboBox(this);
    m_area->setObjectName(QStringLiteral("areaCombo"));
    for (const AreaChoice& area : store.areas())
        m_area->addItem(area.name, area.id);
    addRow(1047, m_area);
    m_button = new QComboBox(this);
    m_button->setObjectName(QStringLiteral("buttonCombo"));
    addRow(1089, m_button);

    // Nothing is preselected, so for a new entry accept asks for each choice.
    m_user->setCurrentIndex(-1);
    m_area->setCurrentIndex(-1);
    if (item) {
        setWindowTitle(uiString(626));
        // The whole name, ignoring letter case; a member who is gone is
        // not replaced by one whose name merely starts the same.
        m_user->setCurrentIndex(m_user->findText(m_item.UName, Qt::MatchFixedString));
        m_area->setCurrentIndex(m_area->findData(m_item.LayerID));
        // Buttons are filled only when the stored area still exists; otherwise the list stays
        // empty and accept refuses.
        if (m_area->currentIndex() >= 0)
            fillButtons(m_item.LayerID, m_item.CallerAddr);
    }
    // Connected after the initial selection, so setting the stored area does not clear the stored
    // button. A newly picked area selects the all-buttons entry.
    connect(m_area, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_button->clear();
        if (index >= 0)
            fillButtons(m_area->itemData(index).toInt(), ONDUTY_ITEM::AllButtons);
    });
}

QTimeEdit* COndutyEditDlg::addTime(int control, const QString& objectName, qint32 seconds)
{
    auto* edit = new QTimeEdit(timeOfDay(seconds), this);
    edit->setObjectName(objectName);
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    addRow(control, edit);
    return edit;
}

// The all-buttons entry comes first, then the area's callers by address; the stable sort keeps
// list order for equal addresses. findData gives -1, no selection, for an address not offered.
void COndutyEditDlg::fillButtons(qint32 areaId, qint32 address)
{
    m_button->clear();
    m_button->addItem(uiString(625), ONDUTY_ITEM::AllButtons);
    std::vector<const CALLER_ITEM*> onArea;
    for (const auto& button : m_data.lists.callers()) {
        if (button->LayerID == areaId)
            onArea.push_back(button.get());
    }
    std::stable_sort(onArea.begin(), onArea.end(),
                     [](const CALLER_ITEM* a, const CALLER_ITEM* b) { return a->Addr < b->Addr; });
    for (const CALLER_ITEM* button : onArea)
        m_button->addItem(button->SName, static_cast<int>(button->Addr));
    m_button->setCurrentIndex(m_button->findData(address));
}

void COndutyEditDlg::accept()
{
    if (m_user->currentIndex() < 0) {
        ShowMessage(627, 103, CMsgDlg::MB_OK, this);
        return;
    }
    if (m_area->currentIndex() < 0) {
        ShowMessage(628, 103, CMsgDlg::MB_OK, this);
        return;
    }
    if (m_button->currentIndex() < 0) {
        ShowMessage(629, 103, CMsgDlg::MB_OK, this);
        return;
    }
    // The area's name is stored with its id, taken from the list as shown.
    m_item.UName = m_user->currentText();
    m_item.LayerID = m_area->currentData().toInt();
    m_item.LayerName = m_area->currentText();
    m_item.CallerAddr = m_button->currentData().toInt();
    m_item.STime = secondsOf(m_start->time());
    m_item.ETime = secondsOf(m_end->time());
    CFormDialog::accept();
}
