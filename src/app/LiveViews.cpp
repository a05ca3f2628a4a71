#include "LiveViews.h"

#include "BlockViewDlg.h"
#include "LayoutViewDlg.h"
#include "ReportViewDlg.h"
#include "VarnickDlg.h"

void LiveViews::addReportRow(CALL_ITEM* call)
{
    if (m_report)
        m_report->AddRow(call);
}

void LiveViews::removeReportRow(CALL_ITEM* call)
{
    if (m_report)
        m_report->RemoveRow(call);
}

void LiveViews::refreshReport()
{
    if (m_report)
        m_report->Refresh();
}

void LiveViews::resortReport()
{
    if (m_report)
        m_report->ReSort();
}

void LiveViews::refreshDisplay()
{
    if (m_display)
        m_display->Refresh(false);
}

QString LiveViews::navigateToLayer(qint32 layerId)
{
    return m_layout ? m_layout->NavigateToLayer(layerId) : QString();
}

qint32 LiveViews::shownLayer() const
{
    return m_layout ? m_layout->currentLayerId() : -1;
}

void LiveViews::blinkToggle()
{
    if (m_layout)
        m_layout->BlinkToggle();
}

void LiveViews::bringToFront()
{
    m_window.bringToFront();
}

void LiveViews::setStatusText(const QString& text)
{
    m_window.setStatusText(text);
}
