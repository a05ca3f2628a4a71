#pragma once

#include "MyDialog.h"

class QFormLayout;
class QLineEdit;

// A small skinned form: labelled edits above an OK and a Cancel button.
class CFormDialog : public CMyDialog
{
    Q_OBJECT

public:
    explicit CFormDialog(const QString& caption, QWidget* parent = nullptr);

protected:
    // Adds a labelled edit limited to maxLength characters.
    QLineEdit* addEdit(const QString& label, const QString& objectName, int maxLength, bool password);

private:
    QFormLayout* m_form;
};
