/*
 * Builds the banner message form from an optional stored item and turns its controls back into an
 * item. Each list carries its choice's index as item data, so item() reads numbers rather than
 * captions. accept() checks the speed, then the stay time, then the text, and stops at the first
 * refusal. Callers read item() only after exec() returned Accepted.
 */
#include "LedMessageEditDlg.h"

#include "CodePage.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "NumberField.h"

#include <QComboBox>
#include <QLineEdit>

CLedMessageEditDlg::CLedMessageEditDlg(const LED_MESSAGE_ITEM* item, const CodePage& codePage,
                                       QWidget* parent)
    : CFormDialog(119, parent), m_codePage(codePage)
{
    setObjectName(QStringLiteral("ledMessageEditDlg"));
    LED_MESSAGE_ITEM values;
    // Overwritten whole when an item is given, so only a new message starts with this stay time.
    values.RetentionTime = 1; // a new message stays 1
    if (item)
        values = *item;
    m_dataType = addList(1017, QStringLiteral("dataTypeCombo"), 588, values.DataType);
    m_displayMode = addList(1028, QStringLiteral("displayModeCombo"), 589, values.DisplayMode);
    m_speed = addNumber(1012, QStringLiteral("speedEdit"), SpeedMin, SpeedMax);
    // Filled as plain text and not checked here, so a stored speed outside 1..32 shows as it is
    // and is refused only on OK.
    m_speed->setText(QString::number(values.IntervalTime));
    m_stay = addNumber(1030, QStringLiteral("stayEdit"), 0, StayMax);
    m_stay->setText(QString::number(values.RetentionTime));
    m_colour = addList(1034, QStringLiteral("colourCombo"), 590, values.Color);
    m_text = addEdit(1035, QStringLiteral("messageEdit"), TextLimit, false);
    if (item) {
        setWindowTitle(uiString(591));
        // A stored text longer than an entry may be is shown whole.
        if (item->Content.size() > m_text->maxLength())
            m_text->setMaxLength(static_cast<int>(item->Content.size()));
        m_text->setText(item->Content);
    }
    m_text->setFocus();
}

QComboBox* CLedMessageEditDlg::addList(int control, const QString& objectName, int namesId, int value)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(objectName);
    // The names come as one newline-separated string. Item i carries data i, so a named value and
    // its list index are the same number.
    const QStringList names = uiString(namesId).split(QLatin1Char('\n'));
    for (int i = 0; i < names.size(); ++i)
        combo->addItem(names.at(i), i);
    // A stored value no name stands for is shown by its number and kept.
    if (combo->findData(value) < 0)
        combo->addItem(QString::number(value), value);
    // findData now always succeeds, either on a named item or on the added number item, so the
    // index is never -1.
    combo->setCurrentIndex(combo->findData(value));
    addRow(control, combo);
    return combo;
}

LED_MESSAGE_ITEM CLedMessageEditDlg::item() const
{
    LED_MESSAGE_ITEM message;
    // toInt gives 0 for text that is not a number. accept() refuses such speed and stay texts, so
    // an accepted form only holds values within their ranges here.
    message.DataType = static_cast<quint8>(m_dataType->currentData().toInt());
    message.DisplayMode = static_cast<quint8>(m_displayMode->currentData().toInt());
    message.IntervalTime = static_cast<quint8>(m_speed->text().toInt());
    message.RetentionTime = static_cast<quint8>(m_stay->text().toInt());
    message.Color = static_cast<quint8>(m_colour->currentData().toInt());
    message.Content = m_text->text();
    return message;
}

void CLedMessageEditDlg::accept()
{
    if (!NumberField::parse(m_speed->text(), SpeedMin, SpeedMax)) {
        NumberField::refuse(m_speed, SpeedMin, SpeedMax, this);
        return;
    }
    if (!NumberField::parse(m_stay->text(), 0, StayMax)) {
        NumberField::refuse(m_stay, 0, StayMax, this);
        return;
    }
    const QString text = m_text->text();
    if (text.isEmpty()) {
        // An empty text is refused before the code page check, and focus goes back to the text
        // field.
        ShowMessage(592, 103, CMsgDlg::MB_OK, this);
        m_text->setFocus();
        return;
    }
    // A text with a character the devices cannot carry keeps the form open.
    if (!checkDeviceText(m_text, m_codePage))
        return;
    CFormDialog::accept();
}
