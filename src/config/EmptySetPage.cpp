/*
 * A settings page that shows only its title label, with a stretch below it to hold the label at
 * the top.
 */
#include "EmptySetPage.h"

#include "LanguageManager.h"

#include <QLabel>
#include <QVBoxLayout>

CEmptySetPage::CEmptySetPage(int titleId, int dialogId, QWidget* parent)
    : CMySetPage(titleId, dialogId, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(uiString(titleId), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    layout->addWidget(title);
    layout->addStretch();
}
