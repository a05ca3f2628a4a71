/*
 * Holds the icon form: item number, default width and height, and the picture. The size fields
 * preview the picture at their size when focus leaves them or Enter is pressed in them. A picture
 * picked in the picture box writes its display size back into the fields. accept() checks the
 * sizes, the name and the picture in that order. applied() then copies the form's values onto a
 * row, and re-encodes the PNG only when the picture changed or the row had none.
 */
#include "ResourceEdtDlg.h"

#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyImageWnd.h"
#include "NumberField.h"
#include "Picture.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int DialogId = 124;

} // namespace

CResourceEdtDlg::CResourceEdtDlg(const ICON_ROW* row, QWidget* parent) : CFormDialog(DialogId, parent)
{
    setObjectName(QStringLiteral("resourceEdtDlg"));
    m_name = addEdit(1071, QStringLiteral("itemNumberEdit"), ResourceStore::NameLimit, false);
    m_width =
        addNumber(1069, QStringLiteral("defaultWidthEdit"), ResourceStore::MinWidth, ResourceStore::MaxWidth);
    m_height = addNumber(1070, QStringLiteral("defaultHeightEdit"), ResourceStore::MinHeight,
                         ResourceStore::MaxHeight);
    m_image = new CMyImageWnd(this);
    m_image->setObjectName(QStringLiteral("pictureWnd"));
    m_image->setMinimumSize(300, 250);
    m_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    addWideRow(m_image);

    for (QLineEdit* edit : {m_width, m_height}) {
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::editingFinished, this, &CResourceEdtDlg::preview);
    }
    connect(m_image, &CMyImageWnd::picturePicked, this, &CResourceEdtDlg::pictureChosen);

    // A new icon starts at 32 by 32; an existing row replaces these values below.
    m_width->setText(QStringLiteral("32"));
    m_height->setText(QStringLiteral("32"));
    if (row) {
        setWindowTitle(uiString(525));
        // A stored name longer than NameLimit is cut to fit the field.
        m_name->setText(row->icon.ResName.left(ResourceStore::NameLimit));
        m_width->setText(QString::number(row->icon.Width));
        m_height->setText(QString::number(row->icon.Height));
        m_image->SetImage(row->icon.image, row->icon.Width, row->icon.Height);
    }
    m_name->setFocus();
}

bool CResourceEdtDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_width || watched == m_height)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter previews the size; it does not press OK.
            preview();
            // The key press is consumed here, so the form's default button is not triggered.
            return true;
        }
    }
    return CFormDialog::eventFilter(watched, event);
}

void CResourceEdtDlg::preview()
{
    // The preview accepts any size from 0 to 100000, which is a wider range than accept() allows;
    // when either field does not parse, the preview keeps its previous size.
    const auto width = NumberField::parse(m_width->text(), 0, 100000);
    const auto height = NumberField::parse(m_height->text(), 0, 100000);
    if (width && height)
        m_image->setDisplaySize(*width, *height);
}

void CResourceEdtDlg::pictureChosen()
{
    // The fields take the size the picture box shows, which may be smaller than the picture
    // itself.
    m_width->setText(QString::number(m_image->displaySize().width()));
    m_height->setText(QString::number(m_image->displaySize().height()));
}

ICON_ROW CResourceEdtDlg::applied(ICON_ROW row) const
{
    row.icon.ResName = m_name->text();
    // A size outside its limits leaves the row's own value, for instance the width a new row
    // started with. accept() has already refused such values when the form closes with OK.
    row.icon.Width = NumberField::parse(m_width->text(), ResourceStore::MinWidth, ResourceStore::MaxWidth)
                         .value_or(row.icon.Width);
    row.icon.Height = NumberField::parse(m_height->text(), ResourceStore::MinHeight, ResourceStore::MaxHeight)
                          .value_or(row.icon.Height);
    // A new row has no image yet, so it always takes the box's picture. For an existing row, the
    // stored picture and PNG bytes stay unless a new one was picked.
    if (m_image->picked() || row.icon.image.isNull()) {
        row.icon.image = CopyImage(m_image->GetImage());
        row.png = ResourceStore::pngOf(row.icon.image);
    }
    // The row is marked modified whether or not any value changed.
    row.icon.modified = 1;
    return row;
}

void CResourceEdtDlg::accept()
{
    // The first bad field wins: the width is checked, then the height, then the name, then the
    // picture.
    if (!NumberField::parse(m_width->text(), ResourceStore::MinWidth, ResourceStore::MaxWidth)) {
        NumberField::refuse(m_width, ResourceStore::MinWidth, ResourceStore::MaxWidth, this);
        return;
    }
    if (!NumberField::parse(m_height->text(), ResourceStore::MinHeight, ResourceStore::MaxHeight)) {
        NumberField::refuse(m_height, ResourceStore::MinHeight, ResourceStore::MaxHeight, this);
        return;
    }
    if (m_name->text().isEmpty()) {
        ShowMessage(526, 103, CMsgDlg::MB_OK, this);
        m_name->setFocus();
        return;
    }
    if (m_image->GetImage().isNull()) {
        ShowMessage(527, 103, CMsgDlg::MB_OK, this);
        return;
    }
    CFormDialog::accept();
}
