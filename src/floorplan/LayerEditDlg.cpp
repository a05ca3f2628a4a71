/*
 * Builds and checks the layer form. The constructor lays out the name, a width and height pair
 * with arrow fields, the icon list filled by fillIconList and the picture window, then preloads
 * them from the layer when one is given. Choosing an icon copies that icon's own size into the
 * size fields. accept() keeps the form open until both sizes parse within range and a name, an
 * icon and a picture are all present, so the getters read checked values once exec() returns
 * Accepted.
 */
#include "LayerEditDlg.h"

#include "IconCell.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyImageWnd.h"
#include "MyListCtrl.h"
#include "NumberField.h"
#include "PlanPictures.h"
#include "ReferenceLists.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int DialogId = 129;

} // namespace

void CLayerEditDlg::fillIconList(CMyListCtrl* list, const ReferenceLists& lists, int nameWidth)
{
    list->setRowDragEnabled(false);
    list->setRowHeight(50);
    list->insertColumn(0, uiString(521), 80);
    list->insertColumn(1, uiString(522), nameWidth);
    // Each row's item data is a RESOURCE_ITEM pointer; the callback casts it back and draws the
    // icon in column 0 and IconCell's text in any other column, skipping rows with no pointer.
    list->setCellCallback([](QPainter& painter, int column, const QRect& cell, quintptr itemData) {
        const auto* icon = reinterpret_cast<const RESOURCE_ITEM*>(itemData);
        if (!icon)
            return;
        if (column == 0)
            IconCell::draw(painter, cell, *icon);
        else
            painter.drawText(cell.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             IconCell::text(*icon, column));
    });
    // Rows follow the order of lists.resources() and carry empty text, since the callback paints
    // every cell.
    for (const auto& icon : lists.resources())
        list->insertRow(list->rowCount(), QString(), reinterpret_cast<quintptr>(icon.get()));
}

const RESOURCE_ITEM* CLayerEditDlg::iconOf(const CMyListCtrl* list, int row)
{
    // A negative row yields null without reading item data.
    return row < 0 ? nullptr : reinterpret_cast<const RESOURCE_ITEM*>(list->itemData(row));
}

void CLayerEditDlg::selectIcon(CMyListCtrl* list, qint32 resId)
{
    // Linear search: the first row whose icon ID matches is selected alone and scrolled into view,
    // and no match leaves the selection as it was.
    for (int row = 0; row < list->rowCount(); ++row) {
        const RESOURCE_ITEM* icon = iconOf(list, row);
        if (icon && icon->ID == resId) {
            list->selectOnly(row);
            list->scrollToRow(row);
            return;
        }
    }
}

CLayerEditDlg::CLayerEditDlg(const LAYER_ITEM* layer, const ReferenceLists& lists, const QString& layerDir,
                             QWidget* parent)
    : CMyDialog(parent), m_name(new QLineEdit(this)), m_width(new QLineEdit(this)),
      m_height(new QLineEdit(this)), m_icons(new CMyListCtrl(this)), m_image(new CMyImageWnd(this))
{
    setObjectName(QStringLiteral("layerEditDlg"));
    setWindowTitle(dialogString(DialogId));
    setFrameStyle(true, true);

    m_name->setObjectName(QStringLiteral("layerNameEdit"));
    m_name->setMaxLength(NameLimit);
    m_width->setObjectName(QStringLiteral("widthEdit"));
    m_height->setObjectName(QStringLiteral("heightEdit"));
    m_icons->setObjectName(QStringLiteral("iconList"));
    m_image->setObjectName(QStringLiteral("pictureWnd"));
    m_image->setMinimumSize(420, 360);

    auto* form = new QFormLayout();
    form->setHorizontalSpacing(10);
    form->addRow(dialogString(DialogId, 1071), m_name);
    auto* size = new QHBoxLayout();
    NumberField::setName(m_width, dialogString(DialogId, 1069));
    NumberField::setName(m_height, dialogString(DialogId, 1070));
    // Each field's arrows are bounded by its own range: 16-250 for width, 16-200 for height.
    size->addWidget(NumberField::withArrows(m_width, MinWidth, MaxWidth, this));
    size->addSpacing(12);
    size->addWidget(new QLabel(dialogString(DialogId, 1070), this));
    size->addSpacing(form->horizontalSpacing());
    size->addWidget(NumberField::withArrows(m_height, MinHeight, MaxHeight, this));
    size->addStretch();
    form->addRow(dialogString(DialogId, 1069), size);

    auto* left = new QVBoxLayout();
    left->addLayout(form);
    left->addWidget(m_icons, 1);
    m_icons->setMinimumWidth(360);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(14);
    columns->addLayout(left);
    columns->addWidget(m_image, 1);

    QDialogButtonBox* buttons = addOkCancel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);

    fillIconList(m_icons, lists, 250);
    // Choosing an icon overwrites both size fields with that icon's stored size, replacing
    // whatever was typed.
    connect(m_icons, &CMyListCtrl::selectionChanged, this, [this] {
        if (const RESOURCE_ITEM* icon = iconOf(m_icons, m_icons->currentRow())) {
            m_width->setText(QString::number(icon->Width));
            m_height->setText(QString::number(icon->Height));
        }
    });

    // 32x32 is the size a new layer starts with; for an existing layer the values below replace
    // it.
    m_width->setText(QStringLiteral("32"));
    m_height->setText(QStringLiteral("32"));
    if (layer) {
        setWindowTitle(uiString(684));
        // The icon is selected before the layer's size is written, so the layer's own size wins
        // over the one the selection handler copies from the icon.
        selectIcon(m_icons, layer->ResID);
        // The name is cut to NameLimit so it fits the edit's maximum length.
        m_name->setText(layer->LayerName.left(NameLimit));
        m_width->setText(QString::number(layer->w));
        m_height->setText(QString::number(layer->h));
        bool found = false;
        PlanPictures pictures(layerDir, 1);
        const QImage image = pictures.picture(layer->FileName, &found);
        // Only a picture that was found is shown; otherwise the box stays empty and accept() asks
        // for one.
        if (found)
            m_image->SetImage(image, image.width(), image.height());
    }
    resize(900, 560);
    m_name->setFocus();
}

QString CLayerEditDlg::name() const
{
    return m_name->text();
}

int CLayerEditDlg::iconWidth() const
{
    // A field that does not parse within range falls back to 32; after a successful accept() the
    // parse has already passed.
    return NumberField::parse(m_width->text(), MinWidth, MaxWidth).value_or(32);
}

int CLayerEditDlg::iconHeight() const
{
    return NumberField::parse(m_height->text(), MinHeight, MaxHeight).value_or(32);
}

qint32 CLayerEditDlg::resId() const
{
    const QList<int> rows = m_icons->selectedRows();
    const RESOURCE_ITEM* icon = rows.isEmpty() ? nullptr : iconOf(m_icons, rows.first());
    // 0 when no row is selected; after OK at least one is.
    return icon ? icon->ID : 0;
}

const QImage& CLayerEditDlg::picture() const
{
    return m_image->GetImage();
}

bool CLayerEditDlg::picturePicked() const
{
    return m_image->picked();
}

void CLayerEditDlg::accept()
{
    // Checks run in the order width, height, name, icon, picture; the first failure shows its
    // message and returns without closing, so one problem is reported at a time.
    if (!NumberField::parse(m_width->text(), MinWidth, MaxWidth)) {
        NumberField::refuse(m_width, MinWidth, MaxWidth, this);
        return;
    }
    if (!NumberField::parse(m_height->text(), MinHeight, MaxHeight)) {
        NumberField::refuse(m_height, MinHeight, MaxHeight, this);
        return;
    }
    if (m_name->text().isEmpty()) {
        ShowMessage(690, 103, CMsgDlg::MB_OK, this);
        m_name->setFocus();
        return;
    }
    if (m_icons->selectedCount() == 0) {
        ShowMessage(692, 103, CMsgDlg::MB_OK, this);
        return;
    }
    if (m_image->GetImage().isNull()) {
        ShowMessage(691, 103, CMsgDlg::MB_OK, this);
        return;
    }
    CMyDialog::accept();
}
