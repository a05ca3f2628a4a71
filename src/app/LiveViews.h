#pragma once

#include "CallCopies.h"

class CallBoard;
class CBlockViewDlg;
class CLayoutViewDlg;
class CReportViewDlg;
class CVarnickDlg;

// Shows what the call board tells on the main window and its three live
// views: each view keeps its own copy of what it draws.
class LiveViews
{
public:
    LiveViews(CVarnickDlg& window, CallBoard& board);

    // The display view's copy of the open calls.
    CallCopies& displayCalls() { return m_displayCalls; }
    // Takes the board's calls and buttons as they are now, then follows the
    // board while the window lives.
    void follow(CBlockViewDlg* display, CReportViewDlg* report, CLayoutViewDlg* layout);

private:
    CVarnickDlg& m_window;
    CallBoard& m_board;
    CallCopies m_displayCalls;
    CBlockViewDlg* m_display = nullptr;
    CReportViewDlg* m_report = nullptr;
    CLayoutViewDlg* m_layout = nullptr;
};
