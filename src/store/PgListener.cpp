/*
 * Keeps a separate libpq connection that LISTENs on the given channels, driven by the Qt event
 * loop. start() begins a nonblocking connect, and watch() keeps one socket notifier for the
 * direction libpq asked for. That notifier goes to connectStep() while connecting and to
 * readSocket() once listening. connectStep() sends the LISTEN commands after the last connect
 * step, and readSocket() emits notified() for each notification. Every failure goes through
 * lost(), which closes the connection, records why, emits disconnected() and starts the retry
 * timer that calls start() again.
 */
#include "PgListener.h"

#include "DebugOutput.h"
#include "PgDatabase.h"

#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

PgListener::PgListener(const DatabaseAddress& address, const QStringList& channels, QObject* parent)
    : QObject(parent), m_address(address), m_channels(channels), m_retry(new QTimer(this))
{
    // Single-shot, so each failure schedules exactly one retry.
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &PgListener::start);
}

PgListener::~PgListener()
{
    dropConnection();
}

void PgListener::dropConnection()
{
    // The notifiers go before PQfinish closes the socket they watch.
    m_read.reset();
    m_write.reset();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_listening = false;
}

void PgListener::start()
{
    // The retry timer calls this again, so any earlier connection is closed first.
    dropConnection();
    if (const QString problem = PgDatabase::connectionProblem(m_address.connection); !problem.isEmpty()) {
        lost(problem);
        return;
    }
    const QByteArray connection = m_address.connection.toUtf8();
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding",
                              nullptr};
    const char* values[] = {"10", "varnick", connection.constData(), "UTF8", nullptr};
    // Nonblocking: it returns at once, and the connect continues in connectStep().
    m_conn = PQconnectStartParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        lost(m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).simplified()
                    : QStringLiteral("out of memory"));
        return;
    }
    // Waits for write readiness first, because a connect in progress waits for the socket to
    // become writable.
    watch(PQsocket(m_conn), true);
}

void PgListener::watch(int fd, bool forWrite)
{
    // The socket can change between connect steps, so the notifier is made again each time.
    m_read.reset();
    m_write.reset();
    if (fd < 0)
        return;
    auto notifier =
        std::make_unique<QSocketNotifier>(fd, forWrite ? QSocketNotifier::Write : QSocketNotifier::Read);
    if (m_listening)
        connect(notifier.get(), &QSocketNotifier::activated, this, &PgListener::readSocket);
    else
        connect(notifier.get(), &QSocketNotifier::activated, this, &PgListener::connectStep);
    (forWrite ? m_write : m_read) = std::move(notifier);
}

void PgListener::connectStep()
{
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        watch(PQsocket(m_conn), false);
        return;
    case PGRES_POLLING_WRITING:
        watch(PQsocket(m_conn), true);
        return;
    case PGRES_POLLING_FAILED:
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).simplified());
        return;
    default:
        break;
    }
    // Connected: the few LISTEN commands go out at once, on a fresh
    // connection to a server that just answered.
    QByteArray commands;
    for (const QString& channel : std::as_const(m_channels)) {
        // Quoting keeps the channel's case and any unusual characters; for example, Calls becomes
        // "Calls".
        char* name =
            PQescapeIdentifier(m_conn, channel.toUtf8().constData(), static_cast<size_t>(channel.size()));
        if (!name) {
            lost(QString::fromUtf8(PQerrorMessage(m_conn)).simplified());
            return;
        }
        commands += QByteArray("LISTEN ") + name + ';';
        PQfreemem(name);
    }
    PGresult* result = PQexec(m_conn, commands.constData());
    const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).simplified());
        return;
    }
    m_listening = true;
    m_problem.clear();
    // Logged only for reconnects, not for the first connect.
    if (m_wasListening)
        debugLine(QStringLiteral("%1: listening again").arg(m_address.name()));
    m_wasListening = true;
    watch(PQsocket(m_conn), false);
    emit connected();
    readSocket(); // anything that came with the answer
}

void PgListener::readSocket()
{
    if (!m_conn)
        return;
    // Reads what the socket has waiting; false means the connection failed.
    if (!PQconsumeInput(m_conn)) {
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).simplified());
        return;
    }
    while (PGnotify* note = PQnotifies(m_conn)) {
        const QString channel = QString::fromUtf8(note->relname);
        const QString payload = QString::fromUtf8(note->extra);
        PQfreemem(note);
        emit notified(channel, payload);
        if (!m_conn)
            return; // stopped by whoever listened
    }
    // A closed connection may show only in the status after reading.
    if (PQstatus(m_conn) == CONNECTION_BAD)
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).simplified());
}

void PgListener::lost(const QString& why)
{
    // Read before dropConnection clears it, so only the end of a listening connection is logged.
    const bool was = m_listening;
    dropConnection();
    m_problem = why.isEmpty() ? QStringLiteral("the connection was closed") : why;
    if (was)
        debugLine(QStringLiteral("%1: no longer listening: %2").arg(m_address.name(), m_problem));
    // The timer also runs after failed connects, so start() keeps trying every m_retryMs.
    m_retry->start(m_retryMs);
    emit disconnected();
}
