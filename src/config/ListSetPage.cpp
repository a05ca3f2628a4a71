/*
 * Lays out a list above a row of image buttons and gives subclasses helpers for columns, buttons,
 * the selection and row deletion. Selection changes and double clicks reach the subclass through
 * updateButtons() and modifyRequested(), connected once in the constructor.
 */
#include "ListSetPage.h"

#include "LanguageManager.h"
#include "MyButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

CListSetPage::CListSetPage(int titleId, int dialogId, QWidget* parent)
    : CMySetPage(titleId, dialogId, parent), m_list(new CMyListCtrl(this)), m_buttons(new QHBoxLayout())
{
    m_buttons->setSpacing(12);
    // The stretch stays last. addPageButton inserts each button before it, so the buttons sit at
    // the left in the order they were added.
    m_buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Stretch factor 1 gives the list all spare height, while the button row keeps its own height.
    layout->addWidget(m_list, 1);
    layout->addLayout(m_buttons);

    connect(m_list, &CMyListCtrl::selectionChanged, this, [this] { updateButtons(); });
    connect(m_list, &CMyListCtrl::rowDoubleClicked, this, [this](int row) {
        // The double-clicked row becomes the only selection, so a handler that takes the first
        // selected row acts on that row.
        m_list->selectOnly(row);
        modifyRequested();
    });
}

void CListSetPage::addColumns(std::initializer_list<std::pair<int, int>> columns)
{
    for (const auto& [header, width] : columns)
        m_list->insertColumn(m_list->columnCount(), uiString(header), width);
}

CMyButton* CListSetPage::addPageButton(int control, const QString& objectName, int normal, int hot,
                                       int disabled)
{
    auto* button = new CMyButton(this);
    button->setObjectName(objectName);
    button->setImages(normal, hot, disabled);
    button->setText(dialogString(dialogId(), control));
    // Before the stretch that keeps the buttons at the left.
    m_buttons->insertWidget(m_buttons->count() - 1, button);
    return button;
}

int CListSetPage::firstSelectedRow() const
{
    const QList<int> selected = m_list->selectedRows();
    // The smallest selected index, whatever order the selection arrives in.
    return selected.isEmpty() ? -1 : *std::min_element(selected.begin(), selected.end());
}

void CListSetPage::deleteSelectedRows()
{
    QList<int> selected = m_list->selectedRows();
    // Deleting from the highest index down keeps the lower indices valid. With rows 2 and 5
    // selected, 5 goes first and 2 still names the same row.
    std::sort(selected.begin(), selected.end(), std::greater<int>());
    for (int row : selected)
        m_list->deleteRow(row);
    setModified(true);
    updateButtons();
}
