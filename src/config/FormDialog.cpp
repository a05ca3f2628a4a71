#include "FormDialog.h"

#include "LanguageManager.h"
#include "NumberField.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CFormDialog::CFormDialog(int dialogId, QWidget* parent) : CMyDialog(parent), m_dialogId(dialogId)
{
    setWindowTitle(dialogString(dialogId));
    setFrameStyle(true, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    m_form = new QFormLayout();
    m_form->setHorizontalSpacing(14);
    m_form->setVerticalSpacing(10);
    layout->addLayout(m_form);

    QDialogButtonBox* buttons = addOkCancel();
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QLineEdit* CFormDialog::addEdit(int control, const QString& objectName, int maxLength, bool password)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setMaxLength(maxLength);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(220);
    m_form->addRow(dialogString(m_dialogId, control), edit);
    return edit;
}

void CFormDialog::addRow(int control, QWidget* field)
{
    m_form->addRow(dialogString(m_dialogId, control), field);
}

void CFormDialog::addWideRow(QWidget* field)
{
    m_form->addRow(field);
}

QLineEdit* CFormDialog::addNumber(int control, const QString& objectName, int lo, int hi)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setMaxLength(static_cast<int>(QString::number(hi).size()) + 2);
    edit->setFixedWidth(90);
    NumberField::setName(edit, dialogString(m_dialogId, control));
    m_form->addRow(dialogString(m_dialogId, control), NumberField::withArrows(edit, lo, hi, this));
    return edit;
}
