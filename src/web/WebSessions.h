#pragma once

#include "Accounts.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The signed-in phones: a session per successful login, named by a random
// token its cookie carries, ending at sign-out or after the idle time
// without a request; and the failed logins of every address, which slow
// the next attempt from that address (see LoginThrottle). Times are
// monotonic milliseconds handed in by the caller.
class WebSessions
{
public:
    struct Session
    {
        QString user;
        int access = 2; // USER_ITEM::AccessType
        qint64 lastSeenMs = 0;
    };

    // Addresses whose failures are remembered at most; the oldest go first.
    static constexpr int MaxThrottledAddresses = 4096;

    explicit WebSessions(qint64 idleMs) : m_idleMs(idleMs) {}

    // A new session for `user`; its token (43 URL-safe characters).
    QByteArray open(const QString& user, int access, qint64 nowMs);
    // The living session of `token`, seen now (its idle time starts again
    // when `touch`); null when there is none or it has been idle too long
    // (it ends then).
    const Session* find(const QByteArray& token, qint64 nowMs, bool touch = true);
    void close(const QByteArray& token) { m_sessions.remove(token); }
    // Ends the sessions idle too long; returns their tokens.
    QList<QByteArray> expire(qint64 nowMs);
    int count() const { return static_cast<int>(m_sessions.size()); }

    // Milliseconds until a login from `address` may be checked.
    quint64 loginWaitMs(const QString& address, qint64 nowMs) const;
    void loginFailed(const QString& address, qint64 nowMs);
    void loginSucceeded(const QString& address)
    {
        m_throttles.remove(address);
        m_throttleSeen.remove(address);
    }

private:
    qint64 m_idleMs;
    QHash<QByteArray, Session> m_sessions;
    QHash<QString, LoginThrottle> m_throttles;
    QHash<QString, qint64> m_throttleSeen;
};
