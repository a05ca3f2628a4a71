/*
 * Gives each settings page its white background, its modified flag, the Enter and Escape filtering
 * and, on first show, the theme's combo item height.
 */
#include "MySetPage.h"

#include "WidgetHelpers.h"

#include <QComboBox>

CMySetPage::CMySetPage(int titleId, int dialogId, QWidget* parent)
    : QWidget(parent), m_titleId(titleId), m_dialogId(dialogId)
{
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
}

void CMySetPage::setModified(bool modified)
{
    // Emits only on a real change, so calling it on every edit signals once.
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void CMySetPage::keyPressEvent(QKeyEvent* event)
{
    if (!swallowEnterOrEscape(event))
        QWidget::keyPressEvent(event);
}

void CMySetPage::showEvent(QShowEvent* event)
{
    // Done once, at the first show: combo boxes created later get no delegate.
    if (!m_combosStyled) {
        m_combosStyled = true;
        const int height = m_theme->comboItemHeight;
        for (QComboBox* combo : findChildren<QComboBox*>())
            combo->setItemDelegate(new FixedHeightDelegate(height, combo));
    }
    QWidget::showEvent(event);
}
