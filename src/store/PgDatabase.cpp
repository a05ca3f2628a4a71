/*
 * Runs SQL on a PostgreSQL server through libpq behind the program's Database and statement
 * interfaces. PgDatabase owns the one connection and its per-session state; PgStatement prepares
 * itself under a generated name, binds parameters as text or binary, and streams result rows one
 * at a time. Only one statement streams at a time. Any command that needs the connection first
 * calls claim(), which makes the streaming statement spill its remaining rows into memory so they
 * can still be read afterward. A session counter ties each prepared name to the connection it was
 * made on, so after checkFile() reconnects, statements prepare again and old names are not
 * deallocated.
 */
#include "PgDatabase.h"

#include "DebugOutput.h"
#include "Texts.h"

#include <QDir>
#include <QFileInfo>

#include <libpq-fe.h>

#include <poll.h>
#include <sys/stat.h>

#include <deque>
#include <vector>

namespace {

// The type OID of bytea in PostgreSQL's built-in catalog, compared against described parameter
// types and result column types.
constexpr Oid kByteaOid = 17;

// ?N and ? as every engine writes them, made $N for the server; quoted texts,
// quoted names and comments are left as they are. A bare ? takes the number
// after the highest one so far, as in SQLite.
QByteArray serverText(const QString& sql)
{
    // Works on the UTF-8 bytes; multibyte characters pass through because their bytes never equal
    // an ASCII quote, dash or question mark. Examples: "?, ?" gives "$1, $2"; "?3, ?" gives "$3,
    // $4"; "'a?b'" is copied untouched.
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int highest = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // A quote runs to the next quote of the same kind; without one, the rest of the text is
        // copied as quoted. A doubled '' inside a literal closes and reopens it, which copies the
        // same bytes.
        if (c == '\'' || c == '"') {
            const qsizetype end = in.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? in.size() : end + 1;
            out.append(in.mid(i, stop - i));
            i = stop - 1;
        } else if (c == '-' && i + 1 < in.size() && in.at(i + 1) == '-') {
            // A -- comment runs up to the newline but not including it; the next pass copies the
            // newline.
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype stop = end < 0 ? in.size() : end;
            out.append(in.mid(i, stop - i));
            i = stop - 1;
        } else if (c == '?') {
            // digits ends one past the last digit after the question mark.
            qsizetype digits = i + 1;
            while (digits < in.size() && in.at(digits) >= '0' && in.at(digits) <= '9')
                ++digits;
            out.append('$');
            if (digits > i + 1) {
                const QByteArray number = in.mid(i + 1, digits - i - 1);
                // Numbered parameters raise the counter too, so a later bare ? cannot reuse their
                // number.
                highest = qMax(highest, number.toInt());
                out.append(number);
                i = digits - 1;
            } else {
                out.append(QByteArray::number(++highest));
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

// Maps a SQLSTATE to the program's error codes. Lock not available, deadlock and serialization
// failure count as Busy; query_canceled as Interrupted; disk full as Full; a read-only transaction
// or insufficient privilege as ReadOnly; class 23 integrity violations as Constraint; class 08
// connection errors as IoError. A lost connection wins over any state, and a missing state gives
// Failed.
int codeOf(const char* state, bool connectionLost)
{
    if (connectionLost)
        return DbError::IoError;
    if (!state)
        return DbError::Failed;
    const QByteArray s(state);
    if (s == "55P03" || s == "40P01" || s == "40001")
        return DbError::Busy;
    if (s == "57014")
        return DbError::Interrupted;
    if (s == "53100")
        return DbError::Full;
    if (s == "25006" || s == "42501")
        return DbError::ReadOnly;
    if (s.startsWith("23"))
        return DbError::Constraint;
    if (s.startsWith("08"))
        return DbError::IoError;
    return DbError::Failed;
}

QString messageOf(PGconn* conn, const PGresult* result)
{
    // Prefers the result's primary message, without detail lines. With no result or no such field
    // it takes the connection's last error text, and falls back to a UI string when that is empty
    // too.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? uiString(1111) : text;
}

qint64 toInt64(const char* value, int length)
{
    const QByteArray text = QByteArray::fromRawData(value, length);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (ok)
        return number;
    if (text == "t")
        return 1;
    if (text == "f")
        return 0;
    // A real value (an average) is cut to its whole part, as SQLite does.
    return static_cast<qint64>(text.toDouble());
}

// Results arrive in text format, where bytea is escaped; libpq turns it back into raw bytes in a
// buffer that is copied here and then freed. A failed unescape gives an empty array.
QByteArray unescapedBytes(const char* value)
{
    size_t size = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &size);
    if (!bytes)
        return {};
    QByteArray out(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    PQfreemem(bytes);
    return out;
}

// One prepared statement and its streamed result. Bound values live in three parallel vectors,
// with parameter 1 at slot 0. The state moves from Idle to Streaming on the first next(), to
// Finished once the last result is read, and back to Idle on reset().
class PgStatement : public StatementEngine, public PgStreaming
{
public:
    // The statement is prepared on the server at once, so a syntax error throws from the
    // constructor.
    PgStatement(PgDatabase& db, const QString& sql) : m_db(db), m_sql(sql), m_name(db.newStatementName())
    {
        prepare();
    }
    ~PgStatement() override
    {
        // stop() must come first: it takes in the unread results so the connection is free for
        // whatever runs next, including the queued DEALLOCATE.
        stop();
        PQclear(m_description);
        // One prepared before the connection was made again is gone with
        // the old session.
        if (m_prepared && m_session == m_db.session())
            m_db.statementGone(m_name);
    }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    // Integers go in text form (format 0), and the server parses them as the parameter's type.
    void bindInt64(int index, qint64 value) override { set(index, QByteArray::number(value), 0); }
    void bindText(int index, const QString& value) override
    {
        // Into a bytea the text goes as its bytes: in the text form a
        // backslash would be taken for an escape.
        set(index, value.toUtf8(), parameterType(index) == kByteaOid ? 1 : 0);
    }
    void bindBlob(int index, const QByteArray& value) override
    {
        // Binary, so that the bytes go as they are; an empty array stays a
        // value, not NULL.
        set(index, value.isNull() ? QByteArray("") : value, 1);
    }
    void bindNull(int index) override
    {
        // slot() fills any new gap with NULLs, so binding only parameter 3 leaves parameters 1 and
        // 2 NULL as well.
        slot(index);
        m_null[index - 1] = true;
    }

    // Rows come one at a time (libpq's single-row mode), so that a read of
    // millions of rows holds one in memory, not all.
    bool next() override
    {
        // The first call after construction or reset() sends the query; every later call takes one
        // row.
        if (m_state == Idle)
            start();
        // The previous row's result is freed here, so the column accessors only ever see the
        // newest row.
        PQclear(m_row);
        m_row = nullptr;
        // Rows spilled while another statement used the connection are handed out first, in order,
        // before any more are fetched.
        if (!m_spilled.empty()) {
            m_row = m_spilled.front();
            m_spilled.pop_front();
            return true;
        }
        if (m_state == Streaming)
            return fetch();
        // Reached once Finished. An error that ended the rows during spill() is thrown on this
        // call, once; later calls return false.
        if (m_error) {
            const DbError error = *m_error;
            m_error.reset();
            throw error;
        }
        return false;
    }
    void reset() override { stop(); }

    // Runs when other work on the connection calls claim(). It takes every remaining row into
    // memory and records the final result through end(), which leaves Streaming.
    void spill() noexcept override
    {
        while (m_state == Streaming) {
            PGresult* result = PQgetResult(m_db.connection());
            if (result && PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
                m_spilled.push_back(result);
                continue;
            }
            end(result);
        }
    }

    // Before any row is read, shape() describes the prepared statement; that costs one round-trip,
    // and the result is kept.
    int columnCount() const override { return PQnfields(shape()); }
    QString columnName(int column) const override { return QString::fromUtf8(PQfname(shape(), column)); }
    bool isNull(int column) const override
    {
        // No row, or a column outside the row, reads as NULL, so the accessors below return their
        // empty value instead of failing.
        return !m_row || column < 0 || column >= PQnfields(m_row) || PQgetisnull(m_row, 0, column);
    }
    qint64 int64(int column) const override
    {
        if (isNull(column))
            return 0;
        return toInt64(PQgetvalue(m_row, 0, column), PQgetlength(m_row, 0, column));
    }
    QString text(int column) const override
    {
        if (isNull(column))
            return {};
        const char* value = PQgetvalue(m_row, 0, column);
        // A bytea column is unescaped and its bytes are read as UTF-8; other types use the
        // server's text form.
        if (PQftype(m_row, column) == kByteaOid)
            return QString::fromUtf8(unescapedBytes(value));
        return QString::fromUtf8(value, PQgetlength(m_row, 0, column));
    }
    std::optional<QByteArray> blob(int column) const override
    {
        // Only bytea columns give bytes; any other column gives nullopt even when it has a value.
        if (isNull(column) || PQftype(m_row, column) != kByteaOid)
            return std::nullopt;
        return unescapedBytes(PQgetvalue(m_row, 0, column));
    }

private:
    enum State
    {
        Idle,      // not run since it was made or reset
        Streaming, // rows are coming from the server
        Finished   // every row is here (or was read)
    };

    void prepare()
    {
        // No parameter types are passed, so the server infers each one from its use in the SQL.
        // checked() throws on failure, which leaves m_prepared false, so the destructor queues no
        // DEALLOCATE for a name that never existed.
        PQclear(m_db.checked(
            PQprepare(m_db.connection(), m_name.constData(), serverText(m_sql).constData(), 0, nullptr),
            m_sql));
        m_prepared = true;
        m_session = m_db.session();
    }

    void start()
    {
        // Checked before anything is sent, so a stop requested between statements throws
        // Interrupted without touching the server.
        if (m_db.stopRequested())
            throw DbError(DbError::Interrupted, QStringLiteral("cancelled"));
        // Another streaming statement spills its rows first, since libpq allows one query in
        // flight per connection.
        m_db.claim();
        // Kept across a lost connection (the records' insert is): prepared
        // again on the new one.
        if (m_session != m_db.session())
            prepare();
        std::vector<const char*> values(m_values.size());
        std::vector<int> lengths(m_values.size());
        for (size_t i = 0; i < m_values.size(); ++i) {
            // NULL parameters are passed as null pointers; m_null decides this, not the byte
            // array.
            values[i] = m_null[i] ? nullptr : m_values[i].constData();
            // libpq reads lengths only for binary-format parameters; text ones are read as C
            // strings.
            lengths[i] = static_cast<int>(m_values[i].size());
        }
        PGconn* conn = m_db.connection();
        // The final 0 asks for every column in text format, which toInt64 and unescapedBytes
        // expect. A failed send throws with the connection's error.
        if (!PQsendQueryPrepared(conn, m_name.constData(), static_cast<int>(m_values.size()), values.data(),
                                 lengths.data(), m_formats.data(), 0))
            throw m_db.errorOf(nullptr, m_sql);
        // Must follow the send before any PQgetResult call; each row then comes back as its own
        // PGRES_SINGLE_TUPLE result.
        PQsetSingleRowMode(conn);
        m_state = Streaming;
        // Registers this as the statement that claim() will make spill.
        m_db.streaming(this);
    }

    bool fetch()
    {
        PGresult* result = PQgetResult(m_db.connection());
        if (result && PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
            // The result now belongs to m_row and is freed by the next call to next() or stop().
            m_row = result;
            return true;
        }
        // Anything else is the final result, or null when none is left.
        end(result);
        if (m_error) {
            const DbError error = *m_error;
            m_error.reset();
            throw error;
        }
        return false;
    }

    // The last result of the statement: the end of its rows, what a
    // command changed, or an error, kept for next().
    void end(PGresult* result) noexcept
    {
        // A null result means libpq has no more results, and is treated as a plain end of rows.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_TUPLES_OK;
        if (status == PGRES_COMMAND_OK)
            m_db.setChanges(QByteArray(PQcmdTuples(result)).toInt());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
            PQclear(result);
        else
            m_error = m_db.errorOf(result, m_sql);
        // The connection is free once every result was taken.
        while (PGresult* rest = PQgetResult(m_db.connection()))
            PQclear(rest);
        m_state = Finished;
        // streamed() releases the connection only if this is still the streaming statement.
        m_db.streamed(this);
    }

    // Drops the rows not read; the statement can run again.
    void stop() noexcept
    {
        if (m_state == Streaming) {
            // More rows than the one read: the server is asked to stop
            // sending them, rather than every one being taken in. (It
            // ignores the request once the statement has ended.)
            PGresult* rest = PQgetResult(m_db.connection());
            // Only a further row means the statement is still sending. The cancel goes as a
            // separate request, and the loop below drains and drops the statement's ending result.
            if (rest && PQresultStatus(rest) == PGRES_SINGLE_TUPLE)
                m_db.interrupt();
            for (; rest; rest = PQgetResult(m_db.connection()))
                PQclear(rest);
            m_db.streamed(this);
        }
        PQclear(m_row);
        m_row = nullptr;
        // Spilled rows that were never read are freed and any stored error is dropped, so a rerun
        // starts clean.
        for (PGresult* row : m_spilled)
            PQclear(row);
        m_spilled.clear();
        m_error.reset();
        m_state = Idle;
    }

    void slot(int index)
    {
        // 65535 is the most parameters one PostgreSQL statement message can carry.
        if (index < 1 || index > 65535)
            throw DbError(DbError::Range, QStringLiteral("no parameter %1 in: %2").arg(index).arg(m_sql));
        const auto size = static_cast<size_t>(index);
        // Growing to the index fills new slots with NULL and text format, so the order of binding
        // does not matter.
        if (m_values.size() < size) {
            m_values.resize(size);
            m_null.resize(size, true);
            m_formats.resize(size, 0);
        }
    }
    void set(int index, const QByteArray& value, int format)
    {
        slot(index);
        m_values[index - 1] = value;
        m_null[index - 1] = false;
        m_formats[index - 1] = format;
    }
    Oid parameterType(int index) const
    {
        // Uses the server's description of the prepared statement; an index past its parameter
        // count gives 0, which matches no type.
        const PGresult* description = described();
        return index <= PQnparams(description) ? PQparamtype(description, index - 1) : 0;
    }
    const PGresult* described() const
    {
        // Cached for the statement's life and freed in its destructor; it is mutable so the const
        // column accessors can fill it. claim(this) spills any other streaming statement but not
        // this one.
        if (!m_description) {
            m_db.claim(const_cast<PgStatement*>(this));
            m_description = m_db.checked(PQdescribePrepared(m_db.connection(), m_name.constData()), m_sql);
        }
        return m_description;
    }
    // The result's columns, known before the statement ran too.
    const PGresult* shape() const { return m_row ? m_row : described(); }

    PgDatabase& m_db;
    QString m_sql;
    QByteArray m_name;
    // Set only after the server has accepted the statement.
    bool m_prepared = false;
    quint64 m_session = 0; // the connection's session it was prepared in
    std::vector<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<int> m_formats;
    State m_state = Idle;
    PGresult* m_row = nullptr;       // the row read last
    std::deque<PGresult*> m_spilled; // rows taken in for another statement's sake
    std::optional<DbError> m_error;  // what ended the rows, for next()
    // The server's description of the prepared statement, fetched on first need.
    mutable PGresult* m_description = nullptr;
};

// The password file libpq reads for this connection string.
QString passwordFile(const PQconninfoOption* options)
{
    // An explicit passfile option in the connection string wins, then the PGPASSFILE environment
    // variable, then .pgpass in the home directory.
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, "passfile") == 0 && o->val && *o->val)
            return QString::fromLocal8Bit(o->val);
    }
    const QByteArray fromEnvironment = qgetenv("PGPASSFILE");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return QDir::homePath() + QStringLiteral("/.pgpass");
}

} // namespace

QString PgDatabase::connectionProblem(const QString& connection)
{
    char* parseError = nullptr;
    // Parses the string without connecting. A parse failure reports libpq's message, or "out of
    // memory" when libpq gives none.
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &parseError);
    if (!options) {
        const QString why =
            parseError ? QString::fromUtf8(parseError).trimmed() : QStringLiteral("out of memory");
        PQfreemem(parseError);
        return uiString(1112).arg(why);
    }
    QString problem;
    // Any non-empty password keyword counts as a problem.
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            problem = uiString(1113);
    }
    if (problem.isEmpty()) {
        const QString file = passwordFile(options);
        struct stat info = {};
        // The file is only checked when it exists, and any group or other permission bit counts.
        // The mode is shown as four octal digits; for example, rw-r----- gives 0640.
        if (::stat(QFile::encodeName(file).constData(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)))
            problem = uiString(1114).arg(file).arg(info.st_mode & 0777, 4, 8, QLatin1Char('0'));
    }
    // Freed on both outcomes; the strings built above do not point into it.
    PQconninfoFree(options);
    return problem;
}

std::unique_ptr<Database> PgDatabase::open(const DatabaseAddress& address, bool readOnly, QString* error)
{
    // On any failure open returns null and, if error is given, sets it to the address's name
    // followed by the reason.
    auto report = [&](const QString& text) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(address.name(), text);
        return nullptr;
    };
    if (const QString problem = connectionProblem(address.connection); !problem.isEmpty())
        return report(problem);
    const QByteArray connection = address.connection.toUtf8();
    // Later keywords win over the connection string's own.
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding",
                              nullptr};
    // With expand_dbname set (the final 1), the whole connection string is passed as dbname and
    // parsed. A connect timeout or application name of its own replaces the first two values,
    // while client_encoding, which comes after it, stays UTF8.
    const char* values[] = {"10", "varnick", connection.constData(), "UTF8", nullptr};
    // Connects synchronously, so a server that does not answer holds the caller for up to the
    // connect timeout.
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn)
        return report(QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        QString text;
        // Tells apart a server asking for a password that was not supplied, login refusals
        // recognised by the server's wording, and everything else.
        if (PQconnectionNeedsPassword(conn))
            text = uiString(1115).arg(message);
        else if (message.contains(QLatin1String("authentication failed")) ||
                 message.contains(QLatin1String("no pg_hba.conf entry")) ||
                 message.contains(QLatin1String("does not exist")))
            text = uiString(1116).arg(message);
        else
            text = uiString(1117).arg(message);
        PQfinish(conn);
        // simplified() folds libpq's multi-line message into one line.
        return report(text.simplified());
    }
    std::unique_ptr<PgDatabase> db(new PgDatabase(conn, address, readOnly));
    // If the session settings fail, db is destroyed on return, which closes the connection.
    try {
        db->setUpSession();
    } catch (const DbError& e) {
        return report(e.description());
    }
    return db;
}

PgDatabase::PgDatabase(PGconn* conn, const DatabaseAddress& address, bool readOnly)
    : Database(address), m_conn(conn), m_cancel(PQgetCancel(conn)), m_readOnly(readOnly)
{
}

PgDatabase::~PgDatabase()
{
    PQfreeCancel(m_cancel);
    PQfinish(m_conn);
}

void PgDatabase::setUpSession()
{
    // Each call starts a new session number, so statements prepared earlier prepare again on their
    // next run. Names queued for DEALLOCATE are dropped, because the old session took them with
    // it.
    ++m_session;
    m_unused.clear();
    // Stops the server from sending notices below warning level; settings belong to the server
    // session, so each one is set again here.
    exec(QStringLiteral("SET client_min_messages=warning"));
    if (m_readOnly)
        exec(QStringLiteral("SET default_transaction_read_only=on"));
    // Reapplies the last busy timeout as the session's lock_timeout.
    setBusyTimeout(m_busyTimeout);
}

PGresult* PgDatabase::checked(PGresult* result, const QString& sql)
{
    // A null result counts as a fatal error. On failure errorOf consumes the result, so callers
    // only ever get a successful result to free.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return result;
    throw errorOf(result, sql);
}

void PgDatabase::claim(PgStreaming* who)
{
    // For example, statement A is mid-stream when B is prepared: A pulls its remaining rows into
    // memory and B's command can go out. Passing the streaming statement itself does nothing.
    if (m_streaming && m_streaming != who)
        m_streaming->spill();
}

DbError PgDatabase::errorOf(PGresult* result, const QString& sql)
{
    // The connection status is read first, so a dropped connection gives IoError and names the
    // lost database whatever the SQLSTATE says.
    const bool lost = PQstatus(m_conn) != CONNECTION_OK;
    const int code = codeOf(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr, lost);
    QString text = messageOf(m_conn, result);
    // Only a plain failure quotes the SQL, with whitespace folded and cut to 200 characters.
    if (lost)
        text = QStringLiteral("the connection to %1 was lost: %2").arg(m_address.name(), text);
    else if (code == DbError::Busy)
        // Worded as the file's engine words it, for the operator and the log.
        text = QStringLiteral("the database is locked by another connection (%1)").arg(text);
    else if (code == DbError::Failed && !sql.isEmpty())
        text += QStringLiteral(" (in: %1)").arg(sql.simplified().left(200));
    // The result is cleared here and must not be used after this call.
    PQclear(result);
    return DbError(code, text);
}

QByteArray PgDatabase::newStatementName()
{
    // claim() comes first because dropping unused statements runs a command. Names run v1, v2 and
    // so on, and the counter is never reset, so this object never repeats a name, across
    // reconnects too.
    claim();
    dropUnusedStatements();
    return "v" + QByteArray::number(++m_names);
}

void PgDatabase::statementGone(const QByteArray& name)
{
    m_unused.append(name);
}

void PgDatabase::dropUnusedStatements()
{
    // Not inside a failed transaction, where every command fails; the next
    // statement after it tries again.
    if (m_unused.isEmpty() || PQtransactionStatus(m_conn) == PQTRANS_INERROR ||
        PQstatus(m_conn) != CONNECTION_OK)
        return;
    // All queued names go in one command; for example, v3 and v7 give "DEALLOCATE v3;DEALLOCATE
    // v7;". Its result is discarded.
    QByteArray sql;
    for (const QByteArray& name : std::as_const(m_unused))
        sql += "DEALLOCATE " + name + ";";
    m_unused.clear();
    PQclear(PQexec(m_conn, sql.constData()));
}

void PgDatabase::exec(const QString& sql)
{
    if (stopRequested())
        throw DbError(DbError::Interrupted, QStringLiteral("cancelled"));
    claim();
    // PQexec waits for the whole result before returning.
    PGresult* result = checked(PQexec(m_conn, sql.toUtf8().constData()), sql);
    // m_changes is updated only by commands, not by queries that return rows.
    if (PQresultStatus(result) == PGRES_COMMAND_OK)
        m_changes = QByteArray(PQcmdTuples(result)).toInt();
    PQclear(result);
}

Statement PgDatabase::prepare(const QString& sql)
{
    return Statement(std::make_unique<PgStatement>(*this, sql));
}

qint64 PgDatabase::lastInsertRowId()
{
    // lastval() is the value most recently taken from any sequence in this session. A query error
    // is thrown by next(), and no row gives 0.
    Statement last = prepare(QStringLiteral("SELECT lastval()"));
    return last.next() ? last.int64(0) : 0;
}

void PgDatabase::setBusyTimeout(int ms)
{
    // 0 turns the server's limit off: the least wait it takes stands in.
    exec(QStringLiteral("SET lock_timeout=%1").arg(qMax(ms, 1)));
    // Stored only after the server accepted it, and as given (0 stays 0), so setUpSession
    // reapplies the same value after a reconnect.
    m_busyTimeout = ms;
}

void PgDatabase::begin()
{
    exec(QStringLiteral("BEGIN"));
}

void PgDatabase::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void PgDatabase::rollback()
{
    exec(QStringLiteral("ROLLBACK"));
}

void PgDatabase::interruptWhen(std::atomic<bool>* flag)
{
    // The flag is not owned. It is read before each exec() and each statement run, and a set flag
    // throws Interrupted there.
    m_stop = flag;
}

void PgDatabase::interrupt()
{
    char message[256];
    // Works from the cancel handle taken at connect time, not through the busy connection. The
    // text of a failed request is left in message and dropped.
    if (m_cancel)
        PQcancel(m_cancel, message, sizeof message);
}

QString PgDatabase::writeProblem()
{
    // An empty result means writes may go ahead, including when no row comes back; a failing query
    // is itself reported as the reason.
    const auto noWrites = [this](const QString& why) { return uiString(1107).arg(m_address.name(), why); };
    try {
        Statement query = prepare(QStringLiteral("SELECT current_setting('transaction_read_only'), "
                                                 "has_table_privilege('tb_callrecord', 'INSERT')"));
        // Text format gives the read-only setting as on or off and the privilege check as t or f.
        if (!query.next())
            return {};
        if (query.text(0) == QLatin1String("on"))
            return noWrites(uiString(1109));
        if (query.text(1) != QLatin1String("t"))
            return noWrites(uiString(1110));
    } catch (const DbError& e) {
        return noWrites(e.description());
    }
    return {};
}

QString PgDatabase::checkFile()
{
    // Returns an empty string on every path, and outcomes go to the debug log. A call while
    // connected and not reconnecting does nothing.
    if (PQstatus(m_conn) == CONNECTION_OK && !m_resetting)
        return {};
    if (!m_resetting) {
        // Once a second at most.
        if (m_sinceReset.isValid() && m_sinceReset.elapsed() < 1000)
            return {};
        // The gate: after a failed reset start or a failed reconnect, the next try comes no sooner
        // than a second later.
        m_sinceReset.start();
        // Any streaming statement spills before the reset discards the connection's state.
        claim();
        if (!m_lostReported)
            debugLine(QStringLiteral("%1: the connection was lost; connecting again").arg(m_address.name()));
        m_lostReported = true;
        // PQresetStart closes the old socket and begins a nonblocking connect with the same
        // parameters.
        if (!PQresetStart(m_conn))
            return {};
        m_resetting = true;
    }
    // The steps of connecting, as far as the server answers within a short
    // while: a server that is there is connected to in one call, one that
    // is not holds the caller up for no more than that while.
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        const PostgresPollingStatusType step = PQresetPoll(m_conn);
        if (step == PGRES_POLLING_OK) {
            m_resetting = false;
            m_lostReported = false;
            // The old cancel handle holds the old backend's key, so interrupt() needs a new one to
            // reach the new session.
            PQfreeCancel(m_cancel);
            m_cancel = PQgetCancel(m_conn);
            try {
                setUpSession();
                debugLine(QStringLiteral("%1: connected again").arg(m_address.name()));
            } catch (const DbError& e) {
                // A failed session setup is logged, but the connection stays in use.
                debugLine(e.description());
            }
            return {};
        }
        if (step == PGRES_POLLING_FAILED) {
            // With m_resetting cleared, the next call starts over once the one-second gate passes.
            m_resetting = false;
            return {};
        }
        // For example, if the steps so far took 30 ms, poll waits at most 20 ms for the socket to
        // become readable or writable, as libpq asked.
        const qint64 left = 50 - spent.elapsed();
        pollfd socket{PQsocket(m_conn), static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                      0};
        if (left <= 0 || socket.fd < 0 || ::poll(&socket, 1, static_cast<int>(left)) <= 0)
            return {}; // the next call goes on
    }
}
