#pragma once

#include "MyListCtrl.h"
#include "MySetPage.h"

#include <initializer_list>
#include <utility>

class CMyButton;
class QHBoxLayout;

// A settings page that is one list with a row of image buttons under it
// (Add, Modify, Delete, ...). The page keeps its records in a CMyListRows on
// list(); a double click on a row selects only that row and asks to modify
// it, and every change of the selection calls updateButtons().
class CListSetPage : public CMySetPage
{
    Q_OBJECT

public:
    CMyListCtrl* list() const { return m_list; }

protected:
    CListSetPage(int titleId, int dialogId, QWidget* parent = nullptr);

    // Columns from (header string, width) pairs, left to right.
    void addColumns(std::initializer_list<std::pair<int, int>> columns);
    // Appends an image button to the row under the list, captioned with the
    // dialog text of its control number.
    CMyButton* addPageButton(int control, const QString& objectName, int normal, int hot, int disabled);

    // The first selected row, -1 when none is selected.
    int firstSelectedRow() const;
    // Deletes the selected rows (their records go with them) and marks the
    // page modified.
    void deleteSelectedRows();

    // Enables the buttons for the selection; called on every change of it.
    virtual void updateButtons() = 0;
    // A double click on a row.
    virtual void modifyRequested() {}

private:
    CMyListCtrl* m_list;
    QHBoxLayout* m_buttons;
};
