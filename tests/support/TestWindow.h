#pragma once

// Header-only: the support library links the store alone, so a target that
// includes this links varnick_app itself.
#include "CallBoard.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "VarnickDlg.h"

// The main window as the application makes it: a call board of its own,
// attached to the link before the port opens, and the window showing it.
// The board works in memory unless a journal is given. The window goes
// first, then the board, which keeps the rows still waiting for the
// database (Pending.records without a journal).
struct TestWindow
{
    CallBoard board;
    CVarnickDlg window;

    TestWindow(DataContext& data, LanguageManager& language, DeviceLink& link, const Clock& clock,
               CallJournal* journal = nullptr)
        : board(*data.db, data.config, data.lists, data.duty, journal, clock),
          window(data, language, link, attached(board, link), clock)
    {
    }

private:
    static CallBoard& attached(CallBoard& board, DeviceLink& link)
    {
        board.attach(link);
        return board;
    }
};
