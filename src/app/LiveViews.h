#pragma once

#include "CallMonitor.h"

class CBlockViewDlg;
class CLayoutViewDlg;
class CReportViewDlg;
class CVarnickDlg;

// Routes what the call monitor asks for to the main window and its three
// live views.
class LiveViews : public CallViews
{
public:
    explicit LiveViews(CVarnickDlg& window) : m_window(window) {}
    // The views once they exist; nullptr while they do not.
    void setViews(CBlockViewDlg* display, CReportViewDlg* report, CLayoutViewDlg* layout)
    {
        m_display = display;
        m_report = report;
        m_layout = layout;
    }

    void addReportRow(CALL_ITEM* call) override;
    void removeReportRow(CALL_ITEM* call) override;
    void refreshReport() override;
    void resortReport() override;
    void refreshDisplay() override;
    QString navigateToLayer(qint32 layerId) override;
    qint32 shownLayer() const override;
    void blinkToggle() override;
    void bringToFront() override;
    void setStatusText(const QString& text) override;

private:
    CVarnickDlg& m_window;
    CBlockViewDlg* m_display = nullptr;
    CReportViewDlg* m_report = nullptr;
    CLayoutViewDlg* m_layout = nullptr;
};
