#pragma once

#include "ListSetPage.h"
#include "MyListRows.h"
#include "PageVersions.h"
#include "ReferenceItems.h"

#include <vector>

class CMyButton;
class DataContext;
class DeviceLink;

// The LED banner page of the settings window: the banner messages in upload
// order (rows can be dragged into another order), with Add, Modify, Delete,
// Sync Device Time and Upload. Changes stay on the page until save() writes
// the table in one transaction, in list order.
class CLedMessageSetDlg : public CListSetPage
{
    Q_OBJECT

public:
    CLedMessageSetDlg(DataContext& context, DeviceLink& link, QWidget* parent = nullptr);

    void load() override;
    // A database error leaves the table, the rows and the modified flag as
    // they were.
    bool save(QString* error) override;

    const CMyListRows<LED_MESSAGE_ITEM>& rows() const { return m_rows; }
    std::vector<LED_MESSAGE_ITEM> records() const;
    // The text of a list cell of the message in `row`. A value that no name
    // stands for is shown as its number.
    static QString cellText(const LED_MESSAGE_ITEM& message, int row, int column);

    // What the buttons do once their form or question is answered.
    // False (after a message) when the list already holds 255 messages.
    bool addMessage(const LED_MESSAGE_ITEM& entered);
    void modifyMessage(int row, const LED_MESSAGE_ITEM& entered);
    void deleteSelected();
    // Sets the display's clock to the PC's; false (after a message) when
    // the write failed.
    bool syncClock();
    // Runs the upload window on the rows as they stand and shows how it
    // ended when it failed; returns its result.
    int upload();

protected:
    void updateButtons() override;
    void modifyRequested() override { onModify(); }

private:
    void onAdd();
    void onModify();
    void onDelete();

    DataContext& m_data;
    // What the page shows of TB_LedMessage, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_LedMessage")}};
    DeviceLink& m_link;
    CMyListRows<LED_MESSAGE_ITEM> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
    CMyButton* m_sync;
    CMyButton* m_upload;
};
