/*
 * Builds the small labelled form dialogs. The constructor sets the caption from the dialog number
 * and places a QFormLayout above the OK and Cancel box. Each add method puts one row into that
 * form, in the order it is called, labelled by dialogString of the dialog number and control
 * number. checkDeviceText is the shared test subclasses call from accept() before they store text
 * meant for the devices.
 */
#include "FormDialog.h"

#include "CodePage.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "NumberField.h"
#include "TextFormat.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kUncarriedId = 840;

// A character as the operator can tell it: itself, or its code when it
// shows as nothing (a control character, a line feed).
QString characterName(char32_t c)
{
    // A printable, non-space character is shown as itself; anything else as its hexadecimal code,
    // so a tab (9) reads "U+0009" and a space reads "U+0020".
    if (QChar::isPrint(c) && !QChar::isSpace(c))
        return QString::fromUcs4(&c, 1);
    return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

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
    // The length limit is the digit count of hi plus two: hi 65535 allows 7 characters, hi 12
    // allows 4.
    edit->setMaxLength(static_cast<int>(QString::number(hi).size()) + 2);
    edit->setFixedWidth(90);
    NumberField::setName(edit, dialogString(m_dialogId, control));
    // The row holds the arrows wrapper, while the caller gets back the bare edit to read and
    // check.
    m_form->addRow(dialogString(m_dialogId, control), NumberField::withArrows(edit, lo, hi, this));
    return edit;
}

bool CFormDialog::checkDeviceText(QLineEdit* edit, const CodePage& codePage)
{
    // Every character that uncarried returns is named, and the names are joined by spaces into one
    // message together with the code page's name.
    const QList<char32_t> uncarried = codePage.uncarried(edit->text());
    if (uncarried.isEmpty())
        return true;
    QStringList names;
    for (const char32_t c : uncarried)
        names.append(characterName(c));
    ShowMessageText(formatText(uiString(kUncarriedId), {codePage.name(), names.join(QLatin1Char(' '))}),
                    uiString(103), CMsgDlg::MB_OK, this);
    edit->setFocus();
    return false;
}
