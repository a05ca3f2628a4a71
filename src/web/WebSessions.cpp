/*
 * Keeps the signed-in sessions by random token and the failed-login record of each address. find()
 * and expire() end a session idle for m_idleMs or more, so a token lapses whether it is looked up
 * or swept. loginFailed() caps the throttle table by evicting the address whose latest failure is
 * oldest.
 */
#include "WebSessions.h"

#include <QRandomGenerator>

#include <algorithm>

QByteArray WebSessions::open(const QString& user, int access, qint64 nowMs)
{
    // 32 random bytes, filled as eight 32-bit words; base64url without padding turns them into 43
    // characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    const QByteArray token = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_sessions.insert(token, Session{user, access, nowMs});
    return token;
}

const WebSessions::Session* WebSessions::find(const QByteArray& token, qint64 nowMs, bool touch)
{
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return nullptr;
    // Idle exactly m_idleMs counts as ended: with an idle time of 1000 and a session last seen at
    // 0, a lookup at 1000 erases it.
    if (nowMs - it->lastSeenMs >= m_idleMs) {
        m_sessions.erase(it);
        return nullptr;
    }
    // Without touch a caller can check a session without extending it.
    if (touch)
        it->lastSeenMs = nowMs;
    return &*it;
}

QList<QByteArray> WebSessions::expire(qint64 nowMs)
{
    QList<QByteArray> ended;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (nowMs - it->lastSeenMs >= m_idleMs) {
            ended.append(it.key());
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

quint64 WebSessions::loginWaitMs(const QString& address, qint64 nowMs) const
{
    const auto it = m_throttles.constFind(address);
    return it == m_throttles.cend() ? 0 : it->waitMs(static_cast<quint64>(nowMs));
}

void WebSessions::loginFailed(const QString& address, qint64 nowMs)
{
    // Evicts only when a new address would pass the cap; the oldest is the smallest time in
    // m_throttleSeen, found by a linear scan.
    if (!m_throttles.contains(address) && m_throttles.size() >= MaxThrottledAddresses) {
        const auto oldest = std::min_element(m_throttleSeen.cbegin(), m_throttleSeen.cend());
        m_throttles.remove(oldest.key());
        m_throttleSeen.remove(oldest.key());
    }
    // operator[] creates a default throttle for a new address; the seen time is renewed, so an
    // address that keeps failing stays newest.
    m_throttles[address].failed(static_cast<quint64>(nowMs));
    m_throttleSeen.insert(address, nowMs);
}
