#pragma once

#include "DeviceMemory.h"
#include "MyDialog.h"

#include <map>

class CMyButtonList;
class CMySetPage;
class DataContext;
class DeviceLink;
class QPushButton;
class SettingsEffects;

// The settings window: the page list on the left, the selected page on the
// right, OK, Cancel and Apply below. A page is made when it is first
// selected and kept until the window closes. Apply saves the information
// page first, then every other page that exists; OK applies and closes
// unless a save failed; Cancel closes without saving.
class CSettingDlg : public CMyDialog
{
    Q_OBJECT

public:
    // Page kinds, as the page list's items carry them.
    enum PageKind
    {
        InformationPage = 1,
        UsersPage = 2,
        TimetablePage = 3,
        LedBannerPage = 4,
        IconsPage = 5,
        CallButtonsPage = 6,
        ServiceTypesPage = 7,
        LedDataPage = 8,
        WatchDataPage = 9
    };

    // The pages are made on first selection: call start() (the constructor
    // cannot reach a derived createPage()) or let the first show do it.
    // `link` serves the pages that send to the devices (registration,
    // uploads); they wait for its replies while they run.
    CSettingDlg(DataContext& context, SettingsEffects& effects, DeviceLink& link, QWidget* parent = nullptr);

    // Selects the information page; done once.
    void start();

    CMyButtonList* pageList() const { return m_list; }
    QPushButton* applyButton() const { return m_apply; }
    CMySetPage* currentPage() const { return m_current; }
    // The page of that kind, when it has been made.
    CMySetPage* page(int kind) const;
    // Selects the list item of the page of that kind.
    void selectPage(int kind);

    // Saves the pages; whether every save succeeded.
    bool apply();
    // Whether a page holds changes not saved yet.
    bool hasUnsavedChanges() const;

public slots:
    void accept() override;
    // The close box and Escape: with unsaved changes, asks whether to save
    // them, drop them or stay in the window.
    void reject() override;

protected:
    // Makes the page of that kind, a child of this window. A finished page
    // is one line in its switch; the others stand in with their title.
    virtual CMySetPage* createPage(int kind);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showPage(int kind);
    void layoutChildren();

    DataContext& m_data;
    SettingsEffects& m_effects;
    DeviceLink& m_link;
    // The device memory image of the LED data and watch data pages.
    DeviceMemory m_memory;
    CMyButtonList* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_apply;
    std::map<int, CMySetPage*> m_pages;
    CMySetPage* m_current = nullptr;
};
