/*
 * A dialog in which a caller not yet placed on a layer is picked, along with an icon and a size;
 * on OK it writes them into that caller's editCopy. Both lists hold item pointers as row data. The
 * caller rows carry no text of their own, and a paint callback draws each cell from the
 * CALLER_ITEM behind it. When the dialog opens for an existing button, that button heads the list,
 * already selected with its icon and size.
 */
#include "EntityCallerEditDlg.h"

#include "LanguageManager.h"
#include "LayerEditDlg.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "NumberField.h"
#include "ReferenceLists.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int DialogId = 130;

const CALLER_ITEM* callerOf(const CMyListCtrl* list, int row)
{
    // A negative row (no row) gives null; otherwise the row's data is the CALLER_ITEM pointer
    // stored by insertRow.
    return row < 0 ? nullptr : reinterpret_cast<const CALLER_ITEM*>(list->itemData(row));
}

} // namespace

CEntityCallerEditDlg::CEntityCallerEditDlg(const CALLER_ITEM* button, const ReferenceLists& lists,
                                           QWidget* parent)
    : CMyDialog(parent), m_callers(new CMyListCtrl(this)), m_icons(new CMyListCtrl(this)),
      m_width(new QLineEdit(this)), m_height(new QLineEdit(this))
{
    setObjectName(QStringLiteral("entityCallerEditDlg"));
    setWindowTitle(dialogString(DialogId));
    setFrameStyle(true, true);
    m_callers->setObjectName(QStringLiteral("callerList"));
    m_icons->setObjectName(QStringLiteral("iconList"));
    m_width->setObjectName(QStringLiteral("widthEdit"));
    m_height->setObjectName(QStringLiteral("heightEdit"));

    m_callers->setRowDragEnabled(false);
    m_callers->insertColumn(0, uiString(542), 80);
    m_callers->insertColumn(1, uiString(541), 220);
    // Column 0 shows Addr and column 1 SName, indented 5 pixels; a row without data draws nothing.
    m_callers->setCellCallback([](QPainter& painter, int column, const QRect& cell, quintptr itemData) {
        const auto* caller = reinterpret_cast<const CALLER_ITEM*>(itemData);
        if (!caller)
            return;
        painter.drawText(cell.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         column == 0 ? QString::number(caller->Addr) : caller->SName);
    });
    for (const auto& caller : lists.callers()) {
        // The button itself is left out here because it is inserted at the top further down.
        if (caller.get() != button && caller->editCopy && caller->editCopy->LayerID == PLACEMENT::NotPlaced)
            m_callers->insertRow(m_callers->rowCount(), QString(), reinterpret_cast<quintptr>(caller.get()));
    }
    CLayerEditDlg::fillIconList(m_icons, lists, 215);
    // Picking an icon replaces both size fields with that icon's own width and height.
    connect(m_icons, &CMyListCtrl::selectionChanged, this, [this] {
        if (const RESOURCE_ITEM* icon = CLayerEditDlg::iconOf(m_icons, m_icons->currentRow())) {
            m_width->setText(QString::number(icon->Width));
            m_height->setText(QString::number(icon->Height));
        }
    });

    auto* size = new QHBoxLayout();
    size->addWidget(new QLabel(dialogString(DialogId, 1069), this));
    NumberField::setName(m_width, dialogString(DialogId, 1069));
    NumberField::setName(m_height, dialogString(DialogId, 1070));
    size->addWidget(NumberField::withArrows(m_width, MinWidth, MaxWidth, this));
    size->addSpacing(12);
    size->addWidget(new QLabel(dialogString(DialogId, 1070), this));
    size->addWidget(NumberField::withArrows(m_height, MinHeight, MaxHeight, this));
    size->addStretch();
    auto* right = new QVBoxLayout();
    right->addWidget(m_icons, 1);
    right->addLayout(size);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(14);
    columns->addWidget(m_callers, 1);
    columns->addLayout(right, 1);

    QDialogButtonBox* buttons = addOkCancel();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);

    // A new caller starts at 32 by 32.
    m_width->setText(QStringLiteral("32"));
    m_height->setText(QStringLiteral("32"));
    if (button && button->editCopy) {
        setWindowTitle(uiString(685));
        m_callers->insertRow(0, QString(), reinterpret_cast<quintptr>(button));
        m_callers->selectOnly(0);
        CLayerEditDlg::selectIcon(m_icons, button->editCopy->ResID);
        // Set after selectIcon, so the button's stored size replaces any size written by the icon
        // selection.
        m_width->setText(QString::number(button->editCopy->w));
        m_height->setText(QString::number(button->editCopy->h));
    }
    resize(860, 540);
}

void CEntityCallerEditDlg::accept()
{
    // Each size is parsed within its own range; a bad value refuses the field and leaves the
    // dialog open.
    const auto width = NumberField::parse(m_width->text(), MinWidth, MaxWidth);
    if (!width) {
        NumberField::refuse(m_width, MinWidth, MaxWidth, this);
        return;
    }
    const auto height = NumberField::parse(m_height->text(), MinHeight, MaxHeight);
    if (!height) {
        NumberField::refuse(m_height, MinHeight, MaxHeight, this);
        return;
    }
    const QList<int> callerRows = m_callers->selectedRows();
    // Only the first selected row of each list counts.
    const CALLER_ITEM* chosen = callerRows.isEmpty() ? nullptr : callerOf(m_callers, callerRows.first());
    const QList<int> iconRows = m_icons->selectedRows();
    const RESOURCE_ITEM* icon =
        iconRows.isEmpty() ? nullptr : CLayerEditDlg::iconOf(m_icons, iconRows.first());
    // A missing caller, a missing icon or a caller without an edit copy shows a message and keeps
    // the dialog open.
    if (!chosen || !icon || !chosen->editCopy) {
        ShowMessage(692, 103, CMsgDlg::MB_OK, this);
        return;
    }
    m_chosen = chosen;
    // The changes go to the caller's editCopy, not to the caller item itself.
    chosen->editCopy->ResID = icon->ID;
    chosen->editCopy->w = *width;
    chosen->editCopy->h = *height;
    CMyDialog::accept();
}
