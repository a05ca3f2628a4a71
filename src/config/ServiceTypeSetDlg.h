#pragma once

#include "ListSetPage.h"
#include "MyListRows.h"
#include "PageVersions.h"
#include "ReferenceItems.h"

#include <vector>

class CMyButton;
class DataContext;
class DeviceLink;

// The service-type page of the settings window: the text of each key code,
// listed by key code, with Add, Modify, Delete and Upload. Changes stay on
// the page until save() writes the table in one transaction and then
// replaces the process-wide list, so the live views and the history name
// the key codes by the new texts from then on.
class CServiceTypeSetDlg : public CListSetPage
{
    Q_OBJECT

public:
    CServiceTypeSetDlg(DataContext& context, DeviceLink& link, QWidget* parent = nullptr);

    // Rows from the process-wide list, sorted by key code.
    void load() override;
    // A database error leaves the table, the list, the rows and the modified
    // flag as they were.
    bool save(QString* error) override;

    const CMyListRows<SERVICE_TYPE_ITEM>& rows() const { return m_rows; }
    // The rows as they stand, in list order.
    std::vector<SERVICE_TYPE_ITEM> records() const;
    // Bit k set for each key code a row uses, worked out from the rows.
    quint32 usedKeys() const;
    // The text of a list cell: the key code in upper-case hexadecimal, the
    // service type.
    static QString cellText(const SERVICE_TYPE_ITEM& type, int column);

    // What the buttons do once their form or question is answered.
    void addType(const SERVICE_TYPE_ITEM& entered);
    void modifyType(int row, const SERVICE_TYPE_ITEM& entered);
    void deleteSelected();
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
    void sortRows();

    DataContext& m_data;
    // What the page shows of TB_ServiceType, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_ServiceType")}};
    DeviceLink& m_link;
    CMyListRows<SERVICE_TYPE_ITEM> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
    CMyButton* m_upload;
};
