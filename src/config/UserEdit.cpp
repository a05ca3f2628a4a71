/*
 * Builds the account form as seven rows, fills them from a copy of the given item (a default item
 * when none is given), and lets the dialog close only when accept() finds no refusal. item()
 * starts from that stored copy, so any field the form does not show passes through unchanged.
 * accept() asks UserRules for the first refusal. It then either hands the cancel address to
 * NumberField, shows a message and returns to the name, or lets the base class close.
 */
#include "UserEdit.h"

#include "LanguageManager.h"
#include "MsgDlg.h"
#include "NumberField.h"
#include "UserRules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

// Splits one UI string into a list's names, one per line; a name's position in the list is the
// value it stands for (see addList).
QStringList namesOf(int stringId)
{
    return uiString(stringId).split(QLatin1Char('\n'));
}

// Shows a stored text whole, even when it is longer than an entry may be.
void setWholeText(QLineEdit* edit, const QString& text)
{
    // QLineEdit cuts a text longer than its maxLength, so the limit is raised first. A stored text
    // past the limit then shows whole, and this entry keeps that longer limit.
    if (text.size() > edit->maxLength())
        edit->setMaxLength(static_cast<int>(text.size()));
    edit->setText(text);
}

} // namespace

CUserEdit::CUserEdit(const USER_ITEM* item, const QStringList& otherNames, const QString& loggedInName,
                     QWidget* parent)
    : CFormDialog(112, parent), m_item(item ? *item : USER_ITEM{}), m_otherNames(otherNames)
{
    m_name = addEdit(1000, QStringLiteral("userNameEdit"), USER_ITEM::NameLimit, false);
    m_jobNo = addEdit(1084, QStringLiteral("jobNoEdit"), USER_ITEM::JobNoLimit, false);
    m_type = addList(1016, QStringLiteral("accessTypeCombo"), namesOf(568), m_item.Type);
    m_gender = addList(1049, QStringLiteral("genderCombo"), namesOf(569), m_item.Gender);
    m_phone = addEdit(1050, QStringLiteral("phoneEdit"), USER_ITEM::PhoneLimit, false);
    m_remark = addEdit(1051, QStringLiteral("remarkEdit"), USER_ITEM::RemarkLimit, false);
    m_cancelAddress = addEdit(1053, QStringLiteral("cancelAddressEdit"), 2, false);
    // The validator admits only up to two digits, so an empty entry or one out of 0..CancelAddrMax
    // gets past it; accept() refuses both through formError.
    m_cancelAddress->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,2}")), m_cancelAddress));
    // For a new account this shows the default item's cancel address.
    m_cancelAddress->setText(QString::number(m_item.CancelAddr));

    // Only an existing account changes the title and fills the text entries; a new one keeps them
    // empty.
    if (item) {
        setWindowTitle(uiString(570));
        setWholeText(m_name, m_item.UName);
        setWholeText(m_jobNo, m_item.JobNO);
        setWholeText(m_phone, m_item.Phone);
        setWholeText(m_remark, m_item.Remark);
        // The logged-in user's own account keeps its name; the match ignores letter case and
        // surrounding blanks.
        m_name->setEnabled(!UserRules::isOwnAccount(m_item, loggedInName));
    }
    m_name->setFocus();
}

QComboBox* CUserEdit::addList(int control, const QString& objectName, const QStringList& names, int value)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(objectName);
    // Each name's data is its index, so item() reads the stored value back from currentData().
    for (int i = 0; i < names.size(); ++i)
        combo->addItem(names.at(i), i);
    // A stored value no name stands for is shown by its number and kept.
    if (combo->findData(value) < 0)
        combo->addItem(QString::number(value), value);
    // findData cannot fail here: the step above added the value if no name had it.
    combo->setCurrentIndex(combo->findData(value));
    addRow(control, combo);
    return combo;
}

USER_ITEM CUserEdit::item() const
{
    USER_ITEM user = m_item;
    // Only the name is trimmed, which matches formError and sameName, both of which ignore the
    // blanks around a name.
    user.UName = m_name->text().trimmed();
    user.JobNO = m_jobNo->text();
    user.Type = m_type->currentData().toInt();
    user.Gender = m_gender->currentData().toInt();
    user.Phone = m_phone->text();
    user.Remark = m_remark->text();
    // accept() has already refused a text that is empty, not a number or out of range, so the
    // value fits in quint16.
    user.CancelAddr = static_cast<quint16>(m_cancelAddress->text().toInt());
    return user;
}

void CUserEdit::accept()
{
    // formError checks the address before the name, so a bad address is reported first even when
    // the name is wrong too.
    const int error = UserRules::formError(m_name->text(), m_cancelAddress->text(), m_otherNames);
    if (error == 880) {
        NumberField::refuse(m_cancelAddress, 0, USER_ITEM::CancelAddrMax, this);
        return;
    }
    if (error != 0) {
        // Every other refusal is about the name, so focus goes back to it.
        ShowMessage(error, 103, CMsgDlg::MB_OK, this);
        m_name->setFocus();
        return;
    }
    CFormDialog::accept();
}
