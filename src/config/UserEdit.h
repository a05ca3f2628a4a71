#pragma once

#include "FormDialog.h"
#include "UserItem.h"

#include <QStringList>

class QComboBox;
class QLineEdit;

// The form that adds an account (no item) or modifies one. OK is refused
// with a message while the name is empty or another account has it, or the
// cancel address is no number of 0..31.
class CUserEdit : public CFormDialog
{
    Q_OBJECT

public:
    // `otherNames`: the names of every other account on the page.
    // `loggedInName`: the current user, whose own name cannot be edited.
    CUserEdit(const USER_ITEM* item, const QStringList& otherNames, const QString& loggedInName,
              QWidget* parent = nullptr);

    // The account as entered; the stored password is the item's.
    USER_ITEM item() const;

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* jobNoEdit() const { return m_jobNo; }
    QComboBox* typeCombo() const { return m_type; }
    QComboBox* genderCombo() const { return m_gender; }
    QLineEdit* phoneEdit() const { return m_phone; }
    QLineEdit* remarkEdit() const { return m_remark; }
    QLineEdit* cancelAddressEdit() const { return m_cancelAddress; }

public slots:
    void accept() override;

private:
    QComboBox* addList(int control, const QString& objectName, const QStringList& names, int value);

    USER_ITEM m_item;
    QStringList m_otherNames;
    QLineEdit* m_name;
    QLineEdit* m_jobNo;
    QComboBox* m_type;
    QComboBox* m_gender;
    QLineEdit* m_phone;
    QLineEdit* m_remark;
    QLineEdit* m_cancelAddress;
};
