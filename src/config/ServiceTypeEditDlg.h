#pragma once

#include "FormDialog.h"
#include "ReferenceItems.h"

class CodePage;
class QComboBox;
class QLabel;
class QLineEdit;

// The form that adds a service type (no item) or modifies one: a key code
// from those still free and a text of at most 64 characters. OK is refused
// with a message while the text is empty or holds a control character or
// one the devices' code page cannot carry. A text longer than the devices
// take is kept, and the form tells how it will read on them.
class CServiceTypeEditDlg : public CFormDialog
{
    Q_OBJECT

public:
    // `taken`: bit k set for each key code the form must not offer (those
    // of the other rows). `codePage`: what the texts are sent in.
    CServiceTypeEditDlg(const SERVICE_TYPE_ITEM* item, quint32 taken, const CodePage& codePage,
                        QWidget* parent = nullptr);

    SERVICE_TYPE_ITEM item() const;

    QComboBox* keyCombo() const { return m_key; }
    QLineEdit* textEdit() const { return m_text; }
    QLabel* onDeviceLabel() const { return m_onDevice; }

    // How a text longer than the devices' key text reads on them; empty when
    // it fits.
    static QString onDeviceText(const QString& text, const CodePage& codePage);

public slots:
    void accept() override;

private:
    void showOnDevice();

    const CodePage& m_codePage;
    QComboBox* m_key;
    QLineEdit* m_text;
    QLabel* m_onDevice;
};
