#pragma once

#include "CallerStore.h"
#include "ListSetPage.h"
#include "MyListRows.h"
#include "PageVersions.h"

class CMyButton;
class DataContext;
class DeviceLink;

// The call-button page of the settings window: every button of the
// process-wide list with address, name, tone, colour and alarm output; Add,
// Modify, Delete and Register. The rows are copies: the table and the list
// change only when save() runs on Apply.
class CCallerSetDlg : public CListSetPage
{
    Q_OBJECT

public:
    CCallerSetDlg(DataContext& context, DeviceLink& link, QWidget* parent = nullptr);

    void load() override;
    // A database error leaves the table, the list and the modified flag as
    // they were.
    bool save(QString* error) override;

    CMyListRows<CallerDefinition>& rows() { return m_rows; }

    // Whether a row other than `exceptRow` has this address.
    bool addressUsedByOther(quint16 address, int exceptRow) const;

    // What the buttons do once their form or question is answered.
    void addButton(const CallerDefinition& entered);
    void modifyRow(int row, const CallerDefinition& entered);
    void deleteSelected();

protected:
    void updateButtons() override;
    void modifyRequested() override { onModify(); }

private:
    void onAdd();
    void onModify();
    void onDelete();
    void onRegister();

    DataContext& m_data;
    // What the page shows of TB_Caller, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_Caller")}};
    DeviceLink& m_link;
    CMyListRows<CallerDefinition> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
    CMyButton* m_register;
};
