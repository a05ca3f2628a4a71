#pragma once

#include "ListSetPage.h"
#include "MyListRows.h"
#include "PageVersions.h"
#include "UserItem.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QStringList>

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
    ~CUserSetDlg() override;

    void load() override;
    // Refuses (with a message) accounts without an Admin; a database error
    // leaves the table, the rows and the modified flag as they were. While
    // a password reset runs it writes nothing and returns false (error
    // empty): the reset's hashes must be in the rows first.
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
    // Starts giving every selected account the default password. The hashes
    // are made on a worker thread while the window thread goes on serving
    // the live monitor; meanwhile the window is disabled behind a busy
    // cursor. When they are in, the accounts take them and passwordsReset()
    // follows from the window thread's own loop. False when nothing was
    // started: no row selected, or a reset still running.
    bool resetSelectedPasswords();
    bool isResettingPasswords() const { return m_reset != nullptr; }

signals:
    // A reset has ended: `done` when the accounts hold the default
    // password, false (after a message) when a password could not be hashed
    // and nothing changed.
    void passwordsReset(bool done);

protected:
    void updateButtons() override;
    void modifyRequested() override { onModify(); }

private:
    void onAdd();
    void onModify();
    void onDelete();
    void onDefaultPassword();
    QStringList namesExcept(int row) const;
    void finishReset(const QStringList& names);
    void setBusy(bool busy);

    DataContext& m_data;
    // What the page shows of TB_Users, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_Users")}};
    CMyListRows<USER_ITEM> m_rows;
    CMyButton* m_add;
    CMyButton* m_modify;
    CMyButton* m_delete;
    CMyButton* m_defaultPassword;
    // The running password reset: its hashes, in the order of the names.
    QFutureWatcher<QStringList>* m_reset = nullptr;
    bool m_modifiedBeforeReset = false;
    // The window disabled while it runs.
    QPointer<QWidget> m_busyWindow;
};
