#pragma once

#include "CallBoard.h"
#include "CallJournal.h"
#include "PgListener.h"
#include "SiteCalls.h"

#include <memory>

// One console of a site in a test or benchmark process, made the way the
// program makes it: its own connection (`Db`, a Database or a test's
// wrapper of one), calls journal in `folder`, board, shared calls and
// listener.
template <typename Db> struct SiteStation
{
    SiteStation(std::unique_ptr<Db> database, const QString& folder, const COMMON_CONFIG& config,
                ReferenceLists& lists, const DutyTimetable& duty, const Clock& clock, const QString& name)
        : db(std::move(database)), journal(folder, clock)
    {
        const CallJournal::Opened kept = journal.open();
        board = std::make_unique<CallBoard>(*db, config, lists, duty, &journal, clock);
        calls = std::make_unique<SiteCalls>(*db, *board, name, journal.id().toString(), clock);
        board->replay(kept);
        listener = std::make_unique<PgListener>(db->address(), QStringList{QStringLiteral("varnick_calls")});
        calls->start(listener.get());
        listener->start();
    }

    std::unique_ptr<Db> db;
    CallJournal journal;
    // The site's calls outlive the board, which writes its last rows through them.
    std::unique_ptr<SiteCalls> calls;
    std::unique_ptr<PgListener> listener;
    std::unique_ptr<CallBoard> board;
};
