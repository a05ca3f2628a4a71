#pragma once

#include "FormDialog.h"
#include "ResourceStore.h"

class CMyImageWnd;
class QLineEdit;

// The form that adds an icon (no row) or modifies one: its item number, its
// default size (width 16-250, height 16-200) and its picture, picked by a
// double-click on the picture box. A picked picture proposes its own size,
// as far as the box shows it; the size fields preview the icon at their
// size when they lose the focus or Enter is pressed in them.
class CResourceEdtDlg : public CFormDialog
{
    Q_OBJECT

public:
    explicit CResourceEdtDlg(const ICON_ROW* row, QWidget* parent = nullptr);

    // The row with the form's values: a picture picked here replaces the
    // stored one; otherwise the stored bytes stay as they are.
    ICON_ROW applied(ICON_ROW row) const;

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* widthEdit() const { return m_width; }
    QLineEdit* heightEdit() const { return m_height; }
    CMyImageWnd* imageWnd() const { return m_image; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preview();
    void pictureChosen();

    QLineEdit* m_name;
    QLineEdit* m_width;
    QLineEdit* m_height;
    CMyImageWnd* m_image;
};
