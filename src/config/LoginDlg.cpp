#include "LoginDlg.h"

#include "Accounts.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"

#include <QLineEdit>

CLoginDlg::CLoginDlg(DataContext& context, QWidget* parent) : CFormDialog(106, parent), m_data(context)
{
    m_name = addEdit(1000, QStringLiteral("userNameEdit"), 32, false);
    m_password = addEdit(1001, QStringLiteral("passwordEdit"), 32, true);
    m_name->setFocus();
}

void CLoginDlg::accept()
{
    QString error;
    switch (Accounts::login(*m_data.db, m_name->text(), m_password->text(), m_data.login, &error)) {
    case Accounts::LoginOutcome::LoggedIn:
        CFormDialog::accept();
        return;
    case Accounts::LoginOutcome::EmptyName:
        ShowMessage(302, 104, CMsgDlg::MB_OK, this);
        return;
    case Accounts::LoginOutcome::Invalid:
        ShowMessage(301, 104, CMsgDlg::MB_OK, this);
        m_password->selectAll();
        m_password->setFocus();
        return;
    case Accounts::LoginOutcome::DatabaseFailure:
        ShowMessageText(error, uiString(104), CMsgDlg::MB_OK, this);
        CFormDialog::accept();
        return;
    }
}
