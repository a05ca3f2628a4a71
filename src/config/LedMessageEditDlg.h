#pragma once

#include "FormDialog.h"
#include "ReferenceItems.h"

class CodePage;
class QComboBox;
class QLineEdit;

// The form that adds a banner message (no item) or modifies one: what it
// shows, how it moves, its speed (1 to 32), its stay time (0 to 250), its
// colour and a text of at most 8 characters. OK is refused with a message
// while the speed or the stay time is out of its range (a stored value is
// shown as it is, never changed silently), or the text is empty or holds a
// control character or one the devices' code page cannot carry.
class CLedMessageEditDlg : public CFormDialog
{
    Q_OBJECT

public:
    static constexpr int TextLimit = 8;
    static constexpr int SpeedMin = 1;
    static constexpr int SpeedMax = 32;
    static constexpr int StayMax = 250;

    CLedMessageEditDlg(const LED_MESSAGE_ITEM* item, const CodePage& codePage, QWidget* parent = nullptr);

    LED_MESSAGE_ITEM item() const;

    QComboBox* dataTypeCombo() const { return m_dataType; }
    QComboBox* displayModeCombo() const { return m_displayMode; }
    QLineEdit* speedEdit() const { return m_speed; }
    QLineEdit* stayEdit() const { return m_stay; }
    QComboBox* colourCombo() const { return m_colour; }
    QLineEdit* textEdit() const { return m_text; }

public slots:
    void accept() override;

private:
    QComboBox* addList(int control, const QString& objectName, int namesId, int value);

    const CodePage& m_codePage;
    QComboBox* m_dataType;
    QComboBox* m_displayMode;
    QLineEdit* m_speed;
    QLineEdit* m_stay;
    QComboBox* m_colour;
    QLineEdit* m_text;
};
