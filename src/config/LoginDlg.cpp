/*
 * Checks a login against Accounts and feeds each result into the shared LoginThrottle, using the
 * clock's elapsed time. The throttle is asked before the database, so a wait that is still running
 * turns the attempt away unchecked. A wrong entry records a failure and reports the count and the
 * next delay through statusChanged.
 */
#include "LoginDlg.h"

#include "Accounts.h"
#include "Clock.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "TextFormat.h"
#include "Texts.h"

#include <QLineEdit>

namespace {

constexpr int kFailuresId = 820;
constexpr int kWaitId = 821;

int seconds(quint64 ms)
{
    // Rounds up to whole seconds so a wait is never shown shorter than it is: 1 ms gives 1, 1000
    // gives 1, and 1001 gives 2.
    return static_cast<int>((ms + 999) / 1000);
}

} // namespace

// Uses the system clock. The other constructor takes any Clock.
CLoginDlg::CLoginDlg(DataContext& context, QWidget* parent) : CLoginDlg(context, Clock::system(), parent) {}

CLoginDlg::CLoginDlg(DataContext& context, const Clock& clock, QWidget* parent)
    : CFormDialog(106, parent), m_data(context), m_clock(clock)
{
    m_name = addEdit(1000, QStringLiteral("userNameEdit"), 32, false);
    m_password = addEdit(1001, QStringLiteral("passwordEdit"), 32, true);
    m_name->setFocus();
}

void CLoginDlg::accept()
{
    LoginThrottle& throttle = m_data.loginThrottle;
    if (const quint64 wait = throttle.waitMs(m_clock.elapsedMs())) {
        // Not checked: guessing gets no faster by trying more often.
        ShowMessageText(formatText(uiString(kWaitId), {seconds(wait)}), uiString(104), CMsgDlg::MB_OK, this);
        return;
    }
    QString error;
    switch (Accounts::login(*m_data.db, m_name->text(), m_password->text(), m_data.login, &error)) {
    case Accounts::LoginOutcome::LoggedIn:
        // Clears the status line only when a failure count had been shown.
        if (throttle.failures() > 0)
            emit statusChanged(QString());
        throttle.succeeded();
        CFormDialog::accept();
        return;
    case Accounts::LoginOutcome::EmptyName:
        ShowMessage(302, 104, CMsgDlg::MB_OK, this);
        return;
    case Accounts::LoginOutcome::Invalid:
        // The failure is stamped with the current elapsed time, and the delay shown is the one the
        // new failure count brings.
        throttle.failed(m_clock.elapsedMs());
        emit statusChanged(
            formatText(uiString(kFailuresId),
                       {throttle.failures(), seconds(LoginThrottle::delayAfter(throttle.failures()))}));
        ShowMessage(301, 104, CMsgDlg::MB_OK, this);
        m_password->selectAll();
        m_password->setFocus();
        return;
    case Accounts::LoginOutcome::DatabaseFailure:
        ShowMessageText(operatorError(1154, error), uiString(104), CMsgDlg::MB_OK, this);
        // A database error closes the form without advancing or resetting the throttle.
        CFormDialog::accept();
        return;
    }
}
