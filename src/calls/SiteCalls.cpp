#include "SiteCalls.h"

#include "CallBoard.h"
#include "Database.h"
#include "DbError.h"
#include "DebugOutput.h"
#include "PgListener.h"
#include "Statement.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

const QString kCallsChannel = QStringLiteral("varnick_calls");
// The advisory locks that keep two stations from writing the same press at
// once: one a button, in a space of their own.
constexpr qint64 kLockSpace = qint64(0x56434c4c) << 16;
// How often closed rows older than a day are removed: a few at a time.
constexpr qint64 kPurgePauseMs = 60 * 1000;

const char* const kServerNow = "(extract(epoch FROM clock_timestamp()) * 1000)::bigint";

} // namespace

SiteCalls::SiteCalls(Database& db, CallBoard& board, const QString& station, const QString& stationId,
                     const Clock& clock, QObject* parent)
    : QObject(parent), m_db(db), m_board(board), m_station(station), m_stationId(stationId), m_clock(clock)
{
    m_board.setRecordGate([this](const CALL_ITEM& call) { return writeRecord(call); });
}

SiteCalls::~SiteCalls() = default;

void SiteCalls::start(PgListener* listener)
{
    for (const CALL_ITEM& call : m_board.calls()) {
        if (call.Remote || call.SiteKey != 0)
            continue;
        m_pending.append(call.CallId);
        m_carried.insert(call.CallId);
    }
    connect(&m_board, &CallBoard::callOpened, this, [this](const CALL_ITEM& call) {
        if (call.Remote || call.SiteKey != 0)
            return;
        m_pending.append(call.CallId);
        pushPending();
    });
    connect(&m_board, &CallBoard::callTaken, this, [this](const CALL_ITEM& call) {
        m_taken.insert(call.CallId);
        pushPending();
    });
    // Once a second while something waits, or while the server's word
    // cannot reach this station.
    connect(&m_board, &CallBoard::ticked, this, [this] {
        if (!m_pending.isEmpty() || !m_taken.isEmpty() || !m_board.siteProblem().isEmpty() ||
            (m_listener && !m_listener->isListening()))
            refresh();
    });
    m_listener = listener;
    if (m_listener) {
        connect(m_listener, &PgListener::notified, this, [this](const QString& channel) {
            if (channel == kCallsChannel)
                refresh();
        });
        connect(m_listener, &PgListener::connected, this, &SiteCalls::refresh);
    }
    refresh();
}

qint64 SiteCalls::serverNow()
{
    Statement query = m_db.prepare(QStringLiteral("SELECT %1").arg(QLatin1String(kServerNow)));
    query.next();
    const qint64 now = query.int64(0);
    m_offset = now - static_cast<qint64>(m_clock.elapsedMs());
    return now;
}

qint64 SiteCalls::insertRow(const CALL_ITEM& call, qint64 openedMs, std::optional<qint64> closedMs)
{
    Statement insert = m_db.prepare(QStringLiteral(
        "INSERT INTO TB_ActiveCall (Station, StationId, Addr, KeyCode, CallDate, CallTime, CallerName, "
        "LayerName, SERPersonnel, OpenedMs, ClosedMs) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11) RETURNING CallKey"));
    insert.bind(1, m_station)
        .bind(2, m_stationId)
        .bind(3, call.Addr)
        .bind(4, call.SERType)
        .bind(5, call.CallDate)
        .bind(6, call.CallTime)
        .bind(7, call.CallerName)
        .bind(8, call.LayerName)
        .bind(9, call.SERPersonnel)
        .bind(10, openedMs);
    if (closedMs)
        insert.bind(11, *closedMs);
    else
        insert.bindNull(11);
    insert.next();
    return insert.int64(0);
}

qint64 SiteCalls::openedOnServer(const CALL_ITEM& call) const
{
    return call.startTick + m_offset;
}

void SiteCalls::failed(const QString& why)
{
    // The server's first line says it; the rest is advice for its
    // administrator.
    const QString cause = why.section(QLatin1Char('\n'), 0, 0).simplified();
    if (m_board.siteProblem().isEmpty())
        debugLine(QStringLiteral("The site's calls cannot be shared: %1").arg(cause));
    m_board.setSiteProblem(cause);
}

void SiteCalls::reachable()
{
    if (m_board.siteProblem().isEmpty())
        return;
    debugLine(QStringLiteral("The site's calls are shared again"));
    m_board.setSiteProblem({});
}

void SiteCalls::pushPending()
{
    // What the board tells while a call is pushed comes back here.
    if (m_pushing)
        return;
    m_pushing = true;
    const auto done = qScopeGuard([this] { m_pushing = false; });
    while (!m_pending.isEmpty()) {
        const quint64 id = m_pending.first();
        const QList<CALL_ITEM> calls = m_board.calls();
        const auto it = std::find_if(calls.cbegin(), calls.cend(),
                                     [id](const CALL_ITEM& call) { return call.CallId == id; });
        if (it != calls.cend() && it->SiteKey == 0 && !push(*it, m_carried.contains(id)))
            return; // tried again on the next tick
        m_pending.removeFirst();
        m_carried.remove(id);
    }
    pushTakes();
}

bool SiteCalls::pushTakes()
{
    if (m_taken.isEmpty())
        return true;
    const QList<CALL_ITEM> calls = m_board.calls();
    for (const quint64 id : QSet<quint64>(m_taken)) {
        const auto it = std::find_if(calls.cbegin(), calls.cend(),
                                     [id](const CALL_ITEM& call) { return call.CallId == id; });
        if (it == calls.cend()) {
            m_taken.remove(id); // closed meanwhile: its record names the staff
            continue;
        }
        if (it->SiteKey == 0)
            continue; // written with its staff when it reaches the site
        try {
            m_db
                .prepare(QStringLiteral(
                    "UPDATE TB_ActiveCall SET SERPersonnel=?2 WHERE CallKey=?1 AND ClosedMs IS NULL"))
                .bind(1, it->SiteKey)
                .bind(2, it->SERPersonnel)
                .run();
        } catch (const DbError& e) {
            failed(e.description());
            return false;
        }
        m_taken.remove(id);
    }
    return true;
}

std::optional<SiteCalls::Match> SiteCalls::samePress(const CALL_ITEM& call, bool anyStation, bool closedToo)
{
    m_db.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?1)")).bind(1, kLockSpace + call.Addr).run();
    const qint64 opened = openedOnServer(call);
    Statement same = m_db.prepare(
        QStringLiteral("SELECT CallKey, OpenedMs, CASE WHEN ClosedMs IS NULL THEN 0 ELSE 1 END FROM "
                       "TB_ActiveCall WHERE Addr=?1 AND "
                       "KeyCode=?2 AND OpenedMs BETWEEN ?3 AND ?4%1%2 ORDER BY abs(OpenedMs - ?5), CallKey")
            .arg(anyStation ? QString() : QStringLiteral(" AND StationId<>?6"),
                 closedToo ? QString() : QStringLiteral(" AND ClosedMs IS NULL")));
    same.bind(1, call.Addr)
        .bind(2, call.SERType)
        .bind(3, opened - SamePressMs)
        .bind(4, opened + SamePressMs)
        .bind(5, opened);
    if (!anyStation)
        same.bind(6, m_stationId);
    QSet<qint64> linked;
    for (const CALL_ITEM& other : m_board.calls()) {
        if (other.SiteKey != 0 && other.CallId != call.CallId)
            linked.insert(other.SiteKey);
    }
    while (same.next()) {
        if (linked.contains(same.int64(0)))
            continue;
        return Match{same.int64(0), same.int64(1), same.int64(2) != 0};
    }
    return std::nullopt;
}

bool SiteCalls::push(const CALL_ITEM& call, bool carried)
{
    qint64 key = 0;
    qint64 elapsed = 0;
    bool closedMeanwhile = false;
    try {
        Transaction transaction(m_db);
        const qint64 now = serverNow();
        // The same press written by another station; a call carried over
        // from the last run may be on the site already (written by this
        // station before it stopped) or closed meanwhile.
        if (const std::optional<Match> same = samePress(call, carried, carried)) {
            key = same->key;
            elapsed = now - same->openedMs;
            closedMeanwhile = same->closed;
        } else {
            const qint64 opened = openedOnServer(call);
            key = insertRow(call, opened, std::nullopt);
            elapsed = now - opened;
        }
        transaction.commit();
    } catch (const DbError& e) {
        failed(e.description());
        return false;
    }
    reachable();
    if (closedMeanwhile)
        m_board.dropCall(call.CallId);
    else
        m_board.linkCall(call.CallId, key, elapsed);
    return true;
}

bool SiteCalls::writeRecord(const CALL_ITEM& call)
{
    // Inside the transaction that writes the records: a refusal here fails
    // the whole of it, and the rows wait.
    const qint64 now = serverNow();
    qint64 key = call.SiteKey;
    if (key == 0) {
        // Never on the site (the server was away): another station may
        // have heard and closed the same press meanwhile. Else the call is
        // written as closed, so that such a station finds it.
        if (const std::optional<Match> same = samePress(call, false, true)) {
            key = same->key;
        } else {
            insertRow(call, openedOnServer(call), now);
            return true;
        }
    }
    Statement close = m_db.prepare(
        QStringLiteral("UPDATE TB_ActiveCall SET ClosedMs=?2 WHERE CallKey=?1 AND ClosedMs IS NULL"));
    close.bind(1, key).bind(2, now).run();
    const bool mine = m_db.changes() > 0;
    if (m_lastPurgeMs < 0 || now - m_lastPurgeMs > kPurgePauseMs) {
        m_lastPurgeMs = now;
        m_db.prepare(QStringLiteral("DELETE FROM TB_ActiveCall WHERE ClosedMs < ?1"))
            .bind(1, now - KeepClosedMs)
            .run();
    }
    return mine;
}

void SiteCalls::refresh()
{
    if (m_refreshing || m_pushing)
        return;
    m_refreshing = true;
    const auto done = qScopeGuard([this] { m_refreshing = false; });
    pushPending();
    QList<CallBoard::SiteCall> open;
    try {
        Statement query = m_db.prepare(
            QStringLiteral(
                "SELECT CallKey, Addr, KeyCode, CallDate, CallTime, CallerName, LayerName, SERPersonnel, "
                "%1 - OpenedMs, %1 FROM TB_ActiveCall WHERE ClosedMs IS NULL ORDER BY OpenedMs, CallKey")
                .arg(QLatin1String(kServerNow)));
        while (query.next()) {
            CallBoard::SiteCall call;
            call.key = query.int64(0);
            call.addr = static_cast<quint16>(query.int64(1));
            call.keyCode = static_cast<quint8>(query.int64(2));
            call.callDate = static_cast<qint32>(query.int64(3));
            call.callTime = static_cast<quint32>(query.int64(4));
            call.callerName = query.text(5);
            call.layerName = query.text(6);
            call.serPersonnel = query.text(7);
            call.elapsedMs = query.int64(8);
            m_offset = query.int64(9) - static_cast<qint64>(m_clock.elapsedMs());
            open.append(call);
        }
    } catch (const DbError& e) {
        failed(e.description());
        return;
    }
    reachable();
    QSet<qint64> keys;
    for (const CallBoard::SiteCall& call : std::as_const(open))
        keys.insert(call.key);
    // Closed elsewhere: what this station closed itself is gone already.
    for (const CALL_ITEM& call : m_board.calls()) {
        if (call.SiteKey != 0 && !keys.contains(call.SiteKey))
            m_board.dropCall(call.CallId);
    }
    // Taken at another station; a call taken here keeps its staff until
    // the site has it.
    QSet<qint64> takenHere;
    for (const CALL_ITEM& call : m_board.calls()) {
        if (m_taken.contains(call.CallId))
            takenHere.insert(call.SiteKey);
    }
    for (const CallBoard::SiteCall& call : std::as_const(open)) {
        if (!takenHere.contains(call.key))
            m_board.followStaff(call.key, call.serPersonnel);
        m_board.openRemote(call);
    }
}
