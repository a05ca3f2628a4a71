#pragma once

#include "MyDialog.h"
#include "ReferenceItems.h"

class CMyListCtrl;
class QLineEdit;
class ReferenceLists;

// The form that puts a call button on the shown plan (no button) or changes
// a placed one: the buttons not placed yet (and the one being changed, at
// the top), the icon and its size (width 16-250, height 16-200). OK writes
// ResID, w and h into the chosen button's edit copy.
class CEntityCallerEditDlg : public CMyDialog
{
    Q_OBJECT

public:
    static constexpr int MinWidth = 16;
    static constexpr int MaxWidth = 250;
    static constexpr int MinHeight = 16;
    static constexpr int MaxHeight = 200;

    CEntityCallerEditDlg(const CALLER_ITEM* button, const ReferenceLists& lists, QWidget* parent = nullptr);

    // The chosen button, valid after OK.
    const CALLER_ITEM* chosen() const { return m_chosen; }

    CMyListCtrl* callerList() const { return m_callers; }
    CMyListCtrl* iconList() const { return m_icons; }
    QLineEdit* widthEdit() const { return m_width; }
    QLineEdit* heightEdit() const { return m_height; }

public slots:
    void accept() override;

private:
    CMyListCtrl* m_callers;
    CMyListCtrl* m_icons;
    QLineEdit* m_width;
    QLineEdit* m_height;
    const CALLER_ITEM* m_chosen = nullptr;
};
