/*
 * The form for adding or changing one call button. The constructor copies the given definition, or
 * a default one when none is given, into m_item and fills the name, address, tone, colour and
 * alarm rows from it. accept() checks the fields in a fixed order: address, tone, empty name,
 * characters the code page cannot carry, then the address clash. It stops at the first refusal
 * with that field focused. Only when every check passes does it write all fields back into m_item
 * and close, so item() is meaningful only after exec() returns Accepted.
 */
#include "CallerEditDlg.h"

#include "LanguageManager.h"
#include "MsgDlg.h"
#include "NumberField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

constexpr int DialogId = 126;
constexpr int AddressMax = 65535;

} // namespace

// m_codePage is held by reference, so the CodePage passed in must outlive the form.
CCallerEditDlg::CCallerEditDlg(const CallerDefinition* item, AddressTaken addressTaken,
                               const CodePage& codePage, QWidget* parent)
    : CFormDialog(DialogId, parent), m_item(item ? *item : CallerDefinition{}),
      m_addressTaken(std::move(addressTaken)), m_codePage(codePage)
{
    m_name = addEdit(1071, QStringLiteral("nameEdit"), CallerDefinition::NameLimit, false);
    m_address = addNumber(1013, QStringLiteral("addressEdit"), 1, AddressMax);
    m_tone =
        addNumber(1042, QStringLiteral("toneEdit"), CallerDefinition::ToneMin, CallerDefinition::ToneMax);
    m_colour = new QComboBox(this);
    m_colour->setObjectName(QStringLiteral("colourCombo"));
    // The colour names are one language string split at line feeds, and item i carries data i, so
    // the stored Colour is an index into that list: the third name stores 2.
    const QStringList colours = uiString(590).split(QLatin1Char('\n'));
    for (int i = 0; i < colours.size(); ++i)
        m_colour->addItem(colours.at(i), i);
    // A stored colour no name stands for is shown by its number and kept.
    if (m_colour->findData(m_item.Colour) < 0)
        m_colour->addItem(QString::number(m_item.Colour), m_item.Colour);
    // After the extra item above, findData finds the stored colour in every case, so the combo
    // never starts with no selection.
    m_colour->setCurrentIndex(m_colour->findData(m_item.Colour));
    addRow(1021, m_colour);
    m_alarm = new QCheckBox(this);
    m_alarm->setObjectName(QStringLiteral("alarmCheck"));
    addRow(1055, m_alarm);

    // A new button starts with everything at 0: the operator enters the
    // address and the tone.
    if (item) {
        // Only a given item changes the caption and fills the name; a new button keeps the form's
        // caption and an empty name.
        setWindowTitle(uiString(546));
        // A stored name longer than the form takes is shown whole.
        if (m_item.SName.size() > m_name->maxLength())
            m_name->setMaxLength(static_cast<int>(m_item.SName.size()));
        m_name->setText(m_item.SName);
    }
    // A new button shows address 0, which lies outside 1..65535, so OK refuses it until the
    // operator types an address.
    m_address->setText(QString::number(m_item.Addr));
    m_tone->setText(QString::number(m_item.WarningTone));
    m_alarm->setChecked(m_item.AlarmOut != 0);
    m_name->setFocus();
}

void CCallerEditDlg::accept()
{
    // parse yields nothing for text that is not a whole number within the range; refuse reports
    // the range on that field.
    const std::optional<int> address = NumberField::parse(m_address->text(), 1, AddressMax);
    if (!address) {
        NumberField::refuse(m_address, 1, AddressMax, this);
        return;
    }
    const std::optional<int> tone =
        NumberField::parse(m_tone->text(), CallerDefinition::ToneMin, CallerDefinition::ToneMax);
    if (!tone) {
        NumberField::refuse(m_tone, CallerDefinition::ToneMin, CallerDefinition::ToneMax, this);
        return;
    }
    if (m_name->text().isEmpty()) {
        ShowMessage(547, 103, CMsgDlg::MB_OK, this);
        m_name->setFocus();
        return;
    }
    if (!checkDeviceText(m_name, m_codePage))
        return;
    // An empty m_addressTaken skips the clash test; the parse above keeps the address within
    // 1..65535, so it fits quint16.
    if (m_addressTaken && m_addressTaken(static_cast<quint16>(*address))) {
        ShowMessage(548, 103, CMsgDlg::MB_OK, this);
        m_address->setFocus();
        m_address->selectAll();
        return;
    }
    m_item.SName = m_name->text();
    m_item.Addr = static_cast<quint16>(*address);
    m_item.WarningTone = static_cast<quint8>(*tone);
    // A kept unnamed colour number goes back unchanged, because its item's data is that number.
    m_item.Colour = static_cast<quint8>(m_colour->currentData().toInt());
    m_item.AlarmOut = m_alarm->isChecked() ? 1 : 0;
    CFormDialog::accept();
}
