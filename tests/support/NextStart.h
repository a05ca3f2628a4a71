#pragma once

// Header-only: the support library links the store alone, so a target that
// includes this links varnick_calls itself.
#include "CallBoard.h"
#include "CallJournal.h"
#include "DataContext.h"
#include "TestSupport.h"

// What the next start of the program does with the calls of the last run,
// without showing a window: the calls journal in the installation folder is
// replayed onto a call board (the closed calls not yet recorded are written),
// then the records kept in Pending.records are written as the window does.
// Returns the number of TB_CallRecord rows afterwards, -1 when the start or
// the writing failed; `replayed`, when given, says what the replay did.
inline qint64 recordsAfterTheNextStart(const QString& installRoot, CallBoard::Replayed* replayed = nullptr)
{
    DataContext data;
    if (!data.start(installRoot))
        return -1;
    {
        CallJournal journal(data.folder.root);
        CallBoard board(*data.db, data.config, data.lists, data.duty, &journal);
        const CallBoard::Replayed done = board.replay(journal.open());
        if (replayed)
            *replayed = done;
    }
    if (!writeKeptRecords(*data.db, installRoot))
        return -1;
    return scalar(*data.db, QStringLiteral("SELECT count(*) FROM TB_CallRecord"));
}
