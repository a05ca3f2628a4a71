#pragma once

#include "FormDialog.h"

class Clock;
class DataContext;
class QLineEdit;

// Logs a user in: accounts of access type Admin or Edit with the right
// password. Stays open on a wrong entry; closes with OK on success and after
// a database error (which leaves the login state unchanged). Failed attempts
// slow the next one (DataContext::loginThrottle): an attempt made before its
// wait is over is not checked at all, and statusChanged says how long.
class CLoginDlg : public CFormDialog
{
    Q_OBJECT

public:
    CLoginDlg(DataContext& context, QWidget* parent = nullptr);
    CLoginDlg(DataContext& context, const Clock& clock, QWidget* parent = nullptr);

    QLineEdit* userNameEdit() const { return m_name; }
    QLineEdit* passwordEdit() const { return m_password; }

public slots:
    void accept() override;

signals:
    // For the main window's status line: the failures in a row and the wait
    // before the next attempt.
    void statusChanged(const QString& text);

private:
    DataContext& m_data;
    const Clock& m_clock;
    QLineEdit* m_name;
    QLineEdit* m_password;
};
