#pragma once

#include "FormDialog.h"

class DataContext;
class QLineEdit;

// Changes the logged-in user's password; the new one is stored in hash form.
class CModiPassDlg : public CFormDialog
{
    Q_OBJECT

public:
    CModiPassDlg(DataContext& context, QWidget* parent = nullptr);

    QLineEdit* oldPasswordEdit() const { return m_old; }
    QLineEdit* newPasswordEdit() const { return m_new; }
    QLineEdit* confirmPasswordEdit() const { return m_confirm; }

public slots:
    void accept() override;

private:
    DataContext& m_data;
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
};
