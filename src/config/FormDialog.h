#pragma once

#include "MyDialog.h"

class CodePage;
class QFormLayout;
class QLineEdit;

// A small skinned form: labelled edits above an OK and a Cancel button. The
// caption and the labels are the dialog texts of the current language, by
// dialog and control number.
class CFormDialog : public CMyDialog
{
    Q_OBJECT

public:
    explicit CFormDialog(int dialogId, QWidget* parent = nullptr);

    int dialogId() const { return m_dialogId; }

protected:
    // Adds an edit limited to maxLength characters, labelled with the text of
    // its control number.
    QLineEdit* addEdit(int control, const QString& objectName, int maxLength, bool password);
    // Adds an edit for a whole number of lo..hi with arrows that step it;
    // check it with NumberField::parse and refuse with NumberField::refuse.
    QLineEdit* addNumber(int control, const QString& objectName, int lo, int hi);
    // Adds any control, labelled with the text of its control number.
    void addRow(int control, QWidget* field);
    // Adds a control across the whole width, without a label.
    void addWideRow(QWidget* field);
    // Whether the text of `edit` can go to the devices as it stands: no
    // control character and none the code page cannot carry. Otherwise
    // names those characters in a message, puts the focus on the edit and
    // returns false.
    bool checkDeviceText(QLineEdit* edit, const CodePage& codePage);

private:
    int m_dialogId;
    QFormLayout* m_form;
};
