#pragma once

#include "MyListRows.h"
#include "MySetPage.h"
#include "OndutyStore.h"

class CMyButton;
class DataContext;

// The timetable page of the settings window: the entries in the order they
// were entered, which is the order the duty lookup tries them in (dragging
// a row changes it); Add, Modify and Delete. save() replaces the table and
// the timetable new calls answer from.
class COndutySetDlg : public CMySetPage
{
    Q_OBJECT

public:
    explicit COndutySetDlg(DataContext& context, QWidget* parent = nullptr);

    void load() override;
    // A database error leaves the table, the timetable in use and the
    // modified flag as they were.
    bool save(QString* error) override;

    CMyListCtrl* list() const { return m_list; }
    const CMyListRows<ONDUTY_ITEM>& rows() const { return m_rows; }

    // What the buttons do once their form or question is answered.
    void addEntry(const ONDUTY_ITEM& entered);
    void modifyRow(int row, const ONDUTY_ITEM& entered);
    void deleteSelected();

private:
    void onAdd();
    void onModify();
    void onDelete();
    void updateButtons();
    QString buttonName(qint32 address) const;
    CMyButton* makeButton(int control, const QString& objectName, int normal, int hot, int disabled);

    DataContext& m_data;
    CMyListCtrl* m_list;
    CMyListRows<ONDUTY_ITEM> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
};
