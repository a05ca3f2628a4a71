#pragma once

#include "CallerStore.h"
#include "FormDialog.h"

#include <functional>

class CodePage;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The form that adds a call button (no item) or modifies one. OK is refused
// with a message while the name is empty or holds a control character or one
// the devices' code page cannot carry, the address is no number of
// 1..65535 or another row has it, or the tone is no number of 1..12.
class CCallerEditDlg : public CFormDialog
{
    Q_OBJECT

public:
    // Whether another row of the page has this address.
    using AddressTaken = std::function<bool(quint16 address)>;

    // `codePage`: what the name is registered in.
    CCallerEditDlg(const CallerDefinition* item, AddressTaken addressTaken, const CodePage& codePage,
                   QWidget* parent = nullptr);

    // The button as entered; valid once the form closed with OK.
    CallerDefinition item() const { return m_item; }

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* addressEdit() const { return m_address; }
    QLineEdit* toneEdit() const { return m_tone; }
    QComboBox* colourCombo() const { return m_colour; }
    QCheckBox* alarmCheck() const { return m_alarm; }

public slots:
    void accept() override;

private:
    CallerDefinition m_item;
    AddressTaken m_addressTaken;
    const CodePage& m_codePage;
    QLineEdit* m_name;
    QLineEdit* m_address;
    QLineEdit* m_tone;
    QComboBox* m_colour;
    QCheckBox* m_alarm;
};
