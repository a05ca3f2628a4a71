/*
 * Collects the old, new and confirmation passwords and, on OK, passes them with the logged-in
 * user's name to Accounts::changePassword, then acts on its outcome.
 */
#include "ModiPassDlg.h"

#include "Accounts.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "TextFormat.h"
#include "Texts.h"

namespace {

constexpr int ChangedId = 888;

} // namespace

#include <QLineEdit>

CModiPassDlg::CModiPassDlg(DataContext& context, QWidget* parent) : CFormDialog(107, parent), m_data(context)
{
    m_old = addEdit(1133, QStringLiteral("oldPasswordEdit"), 32, true);
    m_new = addEdit(1037, QStringLiteral("newPasswordEdit"), 32, true);
    m_confirm = addEdit(1044, QStringLiteral("confirmPasswordEdit"), 32, true);
    m_old->setFocus();
}

void CModiPassDlg::accept()
{
    QString error;
    // A mismatched confirmation or a wrong old password shows a message and leaves the dialog open
    // for another try; a change or a database failure closes it, the failure after showing its
    // error text.
    switch (Accounts::changePassword(*m_data.db, m_data.login.userName, m_old->text(), m_new->text(),
                                     m_confirm->text(), &error)) {
    case Accounts::ChangeOutcome::Changed:
        m_data.reportDone(formatText(uiString(ChangedId), {m_data.login.userName}));
        CFormDialog::accept();
        return;
    case Accounts::ChangeOutcome::ConfirmationDiffers:
        ShowMessage(312, 104, CMsgDlg::MB_OK, this);
        return;
    case Accounts::ChangeOutcome::OldPasswordWrong:
        ShowMessage(311, 104, CMsgDlg::MB_OK, this);
        return;
    case Accounts::ChangeOutcome::DatabaseFailure:
        ShowMessageText(operatorError(1153, error), uiString(104), CMsgDlg::MB_OK, this);
        CFormDialog::accept();
        return;
    }
}
