#pragma once

#include "ListSetPage.h"
#include "MyListRows.h"
#include "OndutyStore.h"
#include "PageVersions.h"

class CMyButton;
class DataContext;

// The timetable page of the settings window: the entries in the order they
// were entered, which is the order the duty lookup tries them in (dragging
// a row changes it); Add, Modify and Delete. save() replaces the table and
// the timetable new calls answer from.
class COndutySetDlg : public CListSetPage
{
    Q_OBJECT

public:
    explicit COndutySetDlg(DataContext& context, QWidget* parent = nullptr);

    void load() override;
    // A database error leaves the table, the timetable in use and the
    // modified flag as they were.
    bool save(QString* error) override;

    const CMyListRows<ONDUTY_ITEM>& rows() const { return m_rows; }

    // What the buttons do once their form or question is answered.
    void addEntry(const ONDUTY_ITEM& entered);
    void modifyRow(int row, const ONDUTY_ITEM& entered);
    void deleteSelected();

protected:
    void updateButtons() override;
    void modifyRequested() override { onModify(); }

private:
    void onAdd();
    void onModify();
    void onDelete();
    QString buttonName(qint32 address) const;

    DataContext& m_data;
    // What the page shows of TB_Onduty, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_Onduty")}};
    CMyListRows<ONDUTY_ITEM> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
};
