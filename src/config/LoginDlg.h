#pragma once

#include "FormDialog.h"

class DataContext;
class QLineEdit;

// Logs a user in: accounts of access type Admin or Edit with the right
// password. Stays open on a wrong entry; closes with OK on success and after
// a database error (which leaves the login state unchanged).
class CLoginDlg : public CFormDialog
{
    Q_OBJECT

public:
    CLoginDlg(DataContext& context, QWidget* parent = nullptr);

    QLineEdit* userNameEdit() const { return m_name; }
    QLineEdit* passwordEdit() const { return m_password; }

public slots:
    void accept() override;

private:
    DataContext& m_data;
    QLineEdit* m_name;
    QLineEdit* m_password;
};
