/*
 * Runs the settings window. A button list on the left names the pages from PageItems. Selecting an
 * item makes that page the first time, loads it and keeps it in m_pages, and layoutChildren()
 * places it beside the list, above the OK, Cancel and Apply row. A page turning modified enables
 * Apply. apply() saves the existing modified pages in SaveOrder, accept() closes only when all of
 * them saved, and reject() asks about unsaved changes before it closes.
 */
#include "SettingDlg.h"

#include "BaseSetDlg.h"
#include "CallerSetDlg.h"
#include "EmptySetPage.h"
#include "LanguageManager.h"
#include "LedDataSetDlg.h"
#include "LedMessageSetDlg.h"
#include "MsgDlg.h"
#include "MyButtonList.h"
#include "OndutySetDlg.h"
#include "ResourceSetDlg.h"
#include "ServiceTypeSetDlg.h"
#include "Texts.h"
#include "UserSetDlg.h"
#include "WatchDataSetDlg.h"

#include <QPushButton>

#include <algorithm>

namespace {

constexpr int DialogId = 109;
// Width of the page list; ButtonBand is the height kept free below the page for the buttons.
constexpr int ListWidth = 220;
constexpr int ButtonBand = 70;
// The save, drop or stay question that reject() asks.
constexpr int UnsavedQuestion = 883;

struct PageItem
{
    int titleId;
    int kind;
    int dialogId;
};

// The page list, top to bottom.
constexpr PageItem PageItems[] = {
    {501, CSettingDlg::InformationPage, 110}, {502, CSettingDlg::UsersPage, 111},
    {503, CSettingDlg::TimetablePage, 113},   {504, CSettingDlg::ServiceTypesPage, 115},
    {505, CSettingDlg::LedBannerPage, 118},   {508, CSettingDlg::LedDataPage, 121},
    {509, CSettingDlg::WatchDataPage, 289},   {506, CSettingDlg::IconsPage, 123},
    {507, CSettingDlg::CallButtonsPage, 125},
};

// The order Apply saves the pages in; the LED data and watch data pages
// write to devices and files themselves.
constexpr int SaveOrder[] = {CSettingDlg::InformationPage, CSettingDlg::UsersPage,
                             CSettingDlg::TimetablePage,   CSettingDlg::LedBannerPage,
                             CSettingDlg::IconsPage,       CSettingDlg::CallButtonsPage,
                             CSettingDlg::ServiceTypesPage};

} // namespace

CSettingDlg::CSettingDlg(DataContext& context, SettingsEffects& effects, DeviceLink& link, QWidget* parent)
    : CMyDialog(parent), m_data(context), m_effects(effects), m_link(link)
{
    setObjectName(QStringLiteral("settingDlg"));
    setWindowTitle(dialogString(DialogId));
    // Resizable: the list pages grow with the window.
    setFrameStyle(true, true, true, false, true);

    m_list = new CMyButtonList(100, this);
    m_list->setObjectName(QStringLiteral("pageList"));
    for (const PageItem& item : PageItems)
        m_list->addItem(item.titleId, item.kind);
    m_list->setHandler([this](const CMyButtonList::Notification& n) {
        // Only SelectionWanted is acted on; n.data is the item's kind. Every notification gets 0
        // back.
        if (n.code == CMyButtonList::Notification::SelectionWanted)
            showPage(n.data);
        return 0;
    });

    m_ok = new QPushButton(uiString(106), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(uiString(107), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_apply = new QPushButton(dialogString(DialogId, 1073), this);
    m_apply->setObjectName(QStringLiteral("applyButton"));
    // Stays disabled until a page reports a change.
    m_apply->setEnabled(false);
    for (QPushButton* button : {m_ok, m_cancel, m_apply})
        button->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &CSettingDlg::accept);
    // Cancel drops the changes; the close box and Escape ask first.
    connect(m_cancel, &QPushButton::clicked, this, [this] { CMyDialog::reject(); });
    connect(m_apply, &QPushButton::clicked, this, &CSettingDlg::apply);

    setMinimumSize(760, 520);
    resize(1024, 700);
}

void CSettingDlg::start()
{
    // Selects the first item, the information page, only while nothing is selected, so a later
    // show keeps the page that was open.
    if (m_list->selectedIndex() < 0)
        m_list->selectItem(0);
}

void CSettingDlg::showEvent(QShowEvent* event)
{
    start();
    CMyDialog::showEvent(event);
}

CMySetPage* CSettingDlg::createPage(int kind)
{
    switch (kind) {
    case InformationPage:
        return new CBaseSetDlg(m_data, m_effects, this);
    case UsersPage:
        return new CUserSetDlg(m_data, this);
    case TimetablePage:
        return new COndutySetDlg(m_data, this);
    case CallButtonsPage:
        return new CCallerSetDlg(m_data, m_link, this);
    case ServiceTypesPage:
        return new CServiceTypeSetDlg(m_data, m_link, this);
    case IconsPage:
        return new CResourceSetDlg(m_data, this);
    case LedBannerPage:
        return new CLedMessageSetDlg(m_data, m_link, this);
    case LedDataPage:
    case WatchDataPage: {
        // Both memory pages share m_memory. When one refuses something while hidden, its list item
        // is selected again to bring it back.
        CMemorySetPage* memory =
            kind == LedDataPage
                ? static_cast<CMemorySetPage*>(new CLedDataSetDlg(m_data, m_link, m_memory, this))
                : new CWatchDataSetDlg(m_data, m_link, m_memory, this);
        connect(memory, &CMemorySetPage::refusedWhileHidden, this, [this, kind] { selectPage(kind); });
        return memory;
    }
    default:
        break;
    }
    for (const PageItem& item : PageItems) {
        if (item.kind == kind)
            return new CEmptySetPage(item.titleId, item.dialogId, this);
    }
    return nullptr;
}

CMySetPage* CSettingDlg::page(int kind) const
{
    const auto found = m_pages.find(kind);
    return found == m_pages.end() ? nullptr : found->second;
}

void CSettingDlg::selectPage(int kind)
{
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->data == kind) {
            m_list->selectItem(i);
            return;
        }
    }
}

void CSettingDlg::showPage(int kind)
{
    if (m_current)
        m_current->hide();
    // Cleared first, so a kind that cannot be made leaves no page shown.
    m_current = nullptr;
    CMySetPage* shown = page(kind);
    if (!shown) {
        shown = createPage(kind);
        if (!shown)
            return;
        // For example, kind 7 gets the name "page7".
        shown->setObjectName(QStringLiteral("page%1").arg(kind));
        m_pages[kind] = shown;
        // Loaded only when made; selecting it again shows it as it was left.
        shown->load();
        // Only a change to modified enables Apply; clearing the flag does not disable it, which is
        // left to apply().
        connect(shown, &CMySetPage::modifiedChanged, this, [this](bool modified) {
            if (modified)
                m_apply->setEnabled(true);
        });
    }
    m_current = shown;
    layoutChildren();
    shown->show();
}

bool CSettingDlg::apply()
{
    bool allSaved = true;
    for (const int kind : SaveOrder) {
        CMySetPage* saved = page(kind);
        // Pages never opened, or holding no change, are skipped.
        if (!saved || !saved->isModified())
            continue;
        QString error;
        if (saved->save(&error))
            continue;
        allSaved = false;
        // A failed save with an empty description shows no message but still counts as failed.
        if (!error.isEmpty())
            ShowMessageText(operatorError(1156, error), uiString(104), CMsgDlg::MB_OK, this);
        // A refused information page is shown again; the others are still
        // saved.
        if (kind == InformationPage)
            selectPage(InformationPage);
    }
    // Apply stays enabled after any failure, so the operator can try again. For example, if only
    // the service-type save fails, the others are saved, Apply stays on and false is returned.
    m_apply->setEnabled(!allSaved);
    return allSaved;
}

void CSettingDlg::accept()
{
    if (apply())
        CMyDialog::accept();
}

bool CSettingDlg::hasUnsavedChanges() const
{
    // Covers every page made so far, including kinds that are not in SaveOrder.
    return std::any_of(m_pages.begin(), m_pages.end(),
                       [](const auto& entry) { return entry.second->isModified(); });
}

void CSettingDlg::reject()
{
    if (!hasUnsavedChanges()) {
        CMyDialog::reject();
        return;
    }
    // Yes saves and closes, No closes without saving, and any other answer keeps the window open.
    switch (ShowMessage(UnsavedQuestion, 105, CMsgDlg::MB_YESNOCANCEL, this)) {
    case CMsgDlg::IDYES:
        accept(); // stays open when a save failed
        return;
    case CMsgDlg::IDNO:
        CMyDialog::reject();
        return;
    default:
        return; // stays, changes and all
    }
}

void CSettingDlg::resizeEvent(QResizeEvent* event)
{
    CMyDialog::resizeEvent(event);
    layoutChildren();
}

void CSettingDlg::layoutChildren()
{
    const QRect client = clientRect();
    const int x = client.x();
    const int y = client.y();
    const int w = client.width();
    const int h = client.height();
    m_list->setGeometry(x, y, ListWidth, h);
    // The page fills the space right of the list, minus ButtonBand at the bottom; in a client area
    // 1024 wide it is 804 wide.
    if (m_current)
        m_current->setGeometry(x + ListWidth, y, w - ListWidth, h - ButtonBand);
    // The three 75×30 buttons sit 50 above the bottom edge, 90 apart from the right, which leaves
    // 15 between them.
    m_apply->setGeometry(x + w - 110, y + h - 50, 75, 30);
    m_cancel->setGeometry(x + w - 200, y + h - 50, 75, 30);
    m_ok->setGeometry(x + w - 290, y + h - 50, 75, 30);
}
