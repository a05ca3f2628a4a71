#pragma once

#include "FormDialog.h"
#include "ReferenceItems.h"

class CodePage;
class QComboBox;
class QLineEdit;

// The form that adds a service type (no item) or modifies one: a key code
// from those still free and a text of at most 64 characters. OK is refused
// with a message while the text is empty or holds a character the devices'
// code page cannot carry.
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

public slots:
    void accept() override;

private:
    const CodePage& m_codePage;
    QComboBox* m_key;
    QLineEdit* m_text;
};
