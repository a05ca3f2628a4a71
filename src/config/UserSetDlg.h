#pragma once

#include "ListSetPage.h"
#include "MyListRows.h"
#include "UserItem.h"

class CMyButton;
class DataContext;

// The users page of the settings window: every account in a list, sorted by
// name, with Add, Modify, Delete and Default Password. Changes stay on the
// page until save() writes the whole table in one transaction.
class CUserSetDlg : public CListSetPage
{
    Q_OBJECT

public:
    CUserSetDlg(DataContext& context, QWidget* parent = nullptr);

    void load() override;
    // Refuses (with a message) accounts without an Admin; a database error
    // leaves the table, the rows and the modified flag as they were.
    bool save(QString* error) override;

    const CMyListRows<USER_ITEM>& rows() const { return m_rows; }

    // What the buttons do once their form or question is answered.
    // Adds an account holding the default password; false (after a
    // message) when the password could not be hashed.
    bool addAccount(const USER_ITEM& entered);
    // Replaces a row's account by the entered one, keeping its password.
    void modifyAccount(int row, const USER_ITEM& entered);
    // Deletes the selected rows except one's own account, which stays,
    // deselected, after a message.
    void deleteSelected();
    // Gives every selected account the default password; nothing changes
    // (after a message) when a password could not be hashed.
    bool resetSelectedPasswords();

protected:
    void updateButtons() override;
    void modifyRequested() override { onModify(); }

private:
    void onAdd();
    void onModify();
    void onDelete();
    void onDefaultPassword();
    QStringList namesExcept(int row) const;

    DataContext& m_data;
    CMyListRows<USER_ITEM> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
    CMyButton* m_defaultPassword;
};
