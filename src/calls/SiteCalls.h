#pragma once

#include "CallItem.h"
#include "Clock.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class CallBoard;
class Database;
class PgListener;

// The calls of a site database shared by its stations, in TB_ActiveCall.
//
// A call this station's receiver heard goes there as soon as the board
// opens it, and the server tells every station (NOTIFY varnick_calls, sent
// by the table's trigger in the same transaction); a press another station
// wrote already (the same button and key within 2 s) is that call, not a
// second one. Every station reads the open calls when told and shows on its
// board those another station heard, and drops those another station
// closed. Each call's elapsed time follows its opening on the server's
// clock, so stations whose clocks are apart agree on its stage.
//
// Closing needs no agreement beforehand: every station that closes a call
// (by a cancel its receiver heard, or at the final threshold) marks the row
// closed in the transaction that writes its records, and writes the record
// only when its mark was the one that closed it. A call that never reached
// the table (the server was away) is looked up by its button, key and
// opening when its record is written, so that a press two receivers heard
// meanwhile is still recorded once.
//
// A call taken at one station (its staff named) names that staff at every
// station: the row's SERPersonnel, which the other stations follow.
//
// While the server is away the board goes on alone with its own calls,
// which its journal keeps; they go to the table when it is back.
class SiteCalls : public QObject
{
    Q_OBJECT

public:
    // Within this many milliseconds of each other, two presses of the same
    // button and key heard at two stations are one call (two presses heard
    // at one station are two, as on a station of its own).
    static constexpr qint64 SamePressMs = 2000;
    // Closed rows are kept this long, so that a station back from a stop
    // knows which of its calls were closed meanwhile.
    static constexpr qint64 KeepClosedMs = 24LL * 3600 * 1000;

    // `station` names the station, `stationId` tells it from every other
    // (the UUID of its calls journal). Sets the board's record gate:
    // construct before the board's replay(), and keep until the board is gone
    // (it writes its last rows through the gate as it goes).
    SiteCalls(Database& db, CallBoard& board, const QString& station, const QString& stationId,
              const Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~SiteCalls() override;

    // Takes the calls the board holds now (carried over from the last run:
    // one closed elsewhere meanwhile goes), then follows the board and the
    // listener. After the board's replay().
    void start(PgListener* listener);

    // Reads the open calls of the site and brings the board in line.
    void refresh();
    // Writes the calls of this station that the site does not know yet,
    // and the staff of calls taken here since.
    void pushPending();

    // The server's clock minus this one's monotonic clock, in milliseconds,
    // as last measured.
    qint64 serverOffset() const { return m_offset; }

private:
    // Writes or finds the call in TB_ActiveCall and links it on the board;
    // false when the server could not be asked.
    bool push(const CALL_ITEM& call, bool carried);
    bool writeRecord(const CALL_ITEM& call);
    // Writes the staff of the calls taken here; false when the server could
    // not be asked.
    bool pushTakes();
    // Measures the offset with the server's clock now; returns its time.
    qint64 serverNow();
    // Writes the call's row (closed when `closedMs` is given); its key.
    qint64 insertRow(const CALL_ITEM& call, qint64 openedMs, std::optional<qint64> closedMs);
    // The call's opening on the server's clock.
    qint64 openedOnServer(const CALL_ITEM& call) const;
    struct Match
    {
        qint64 key = 0;
        qint64 openedMs = 0;
        bool closed = false;
    };
    // The row that is the same press as `call`, under the button's lock:
    // written by another station (or, for a call carried over from the
    // last run, by any), not linked to another call of this station's, the
    // nearest in time within SamePressMs; open ones only unless `closedToo`.
    std::optional<Match> samePress(const CALL_ITEM& call, bool anyStation, bool closedToo);
    void failed(const QString& why);
    void reachable();

    Database& m_db;
    CallBoard& m_board;
    QString m_station;
    QString m_stationId;
    const Clock& m_clock;
    PgListener* m_listener = nullptr;
    QList<quint64> m_pending; // calls heard here the site does not know yet
    QSet<quint64> m_carried;  // of those, the calls carried over from the last run
    QSet<quint64> m_taken;    // calls taken here whose staff the site does not know yet
    qint64 m_offset = 0;
    qint64 m_lastPurgeMs = -1;
    bool m_refreshing = false;
    bool m_pushing = false;
};
