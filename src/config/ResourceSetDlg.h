#pragma once

#include "ListSetPage.h"
#include "MyListRows.h"
#include "PageVersions.h"
#include "ResourceStore.h"

#include <vector>

class CMyButton;
class DataContext;

// The icon page of the settings window: each icon with its picture, item
// number and default size, with Add, Modify and Delete. Changes stay on the
// page until save() writes the table in one transaction and then replaces
// the process-wide icon list, which the floor plans draw from.
class CResourceSetDlg : public CListSetPage
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 50;

    explicit CResourceSetDlg(DataContext& context, QWidget* parent = nullptr);

    // Rows from the table (not from the list), by ID.
    void load() override;
    // A database error leaves the table, the list, the rows and the modified
    // flag as they were.
    bool save(QString* error) override;

    const CMyListRows<ICON_ROW>& rows() const { return m_rows; }

    // What the buttons do once their form or question is answered.
    void addIcon(const ICON_ROW& entered);
    void modifyIcon(int row, const ICON_ROW& entered);
    void deleteSelected();

protected:
    void updateButtons() override;
    void modifyRequested() override { onModify(); }

private:
    void onAdd();
    void onModify();
    void onDelete();

    DataContext& m_data;
    // What the page shows of TB_Resource, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_Resource")}};
    CMyListRows<ICON_ROW> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
};
