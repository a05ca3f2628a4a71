/*
 * Wraps a Database so that chosen statements throw DbError, while everything else goes to the
 * inner connection. prepare() checks Prepare faults and hands back a FaultyStatement. That
 * statement records each bound value as text and checks Run faults once per run, at its first
 * next(). exec() checks both stages at once. check() walks the fault list, counting each statement
 * that matches, and ran() adds up the rows that writes changed.
 */
#include "FaultyDatabase.h"

#include <algorithm>

namespace {

// The inner statement, checked once a run before its first step.
class FaultyStatement : public StatementEngine
{
public:
    FaultyStatement(FaultyDatabase& db, const QString& sql, Statement inner)
        : m_db(db), m_sql(sql), m_inner(std::move(inner))
    {
    }

    void bindInt64(int index, qint64 value) override
    {
        remember(index, QString::number(value));
        m_inner.bind(index, value);
    }
    void bindText(int index, const QString& value) override
    {
        remember(index, value);
        m_inner.bind(index, value);
    }
    void bindBlob(int index, const QByteArray& value) override
    {
        // Blobs and NULLs are recorded as empty text, which whenBound cannot select, since an
        // empty value there means any run.
        remember(index, QString());
        m_inner.bind(index, value);
    }
    void bindNull(int index) override
    {
        remember(index, QString());
        m_inner.bindNull(index);
    }
    bool next() override
    {
        if (m_running)
            return m_inner.next();
        // The check comes before the inner step, so a refused run throws with nothing written and
        // m_running still false; a retry is checked again.
        m_db.check(m_sql, FaultyDatabase::Fault::Run, m_bound);
        m_running = true;
        const bool row = m_inner.next();
        // Rows are counted after the first step, once an INSERT, UPDATE or DELETE has done its
        // work.
        m_db.ran(m_sql);
        return row;
    }
    void reset() override
    {
        // Clearing m_running makes the next run of this statement pass through check() again, with
        // the values bound for that run.
        m_running = false;
        m_inner.reset();
    }
    int columnCount() const override { return m_inner.columnCount(); }
    QString columnName(int column) const override { return m_inner.columnName(column); }
    bool isNull(int column) const override { return m_inner.isNull(column); }
    qint64 int64(int column) const override { return m_inner.int64(column); }
    QString text(int column) const override { return m_inner.text(column); }
    std::optional<QByteArray> blob(int column) const override { return m_inner.blob(column); }

private:
    void remember(int index, const QString& value)
    {
        // Parameter numbers start at 1, so 0 or below is ignored.
        if (index < 1)
            return;
        // The list grows with empty text for gaps: binding parameter 3 first gives three slots,
        // the first two empty.
        if (m_bound.size() < static_cast<size_t>(index))
            m_bound.resize(static_cast<size_t>(index));
        m_bound[static_cast<size_t>(index) - 1] = value;
    }

    FaultyDatabase& m_db;
    QString m_sql;
    Statement m_inner;
    std::vector<QString> m_bound;
    bool m_running = false;
};

} // namespace

// The connection is borrowed and must outlive this wrapper; its busy timeout is copied so the
// wrapper reports it from the start.
FaultyDatabase::FaultyDatabase(Database& inner) : Database(inner.address()), m_inner(inner)
{
    m_busyTimeout = inner.busyTimeout();
}

// m_inner binds to *m_owned, which the header declares earlier, so m_owned is already set at that
// point.
FaultyDatabase::FaultyDatabase(std::unique_ptr<Database> inner)
    : Database(inner->address()), m_owned(std::move(inner)), m_inner(*m_owned)
{
    m_busyTimeout = m_inner.busyTimeout();
}

FaultyDatabase::Fault& FaultyDatabase::fail(const QString& sql)
{
    m_faults.emplace_back();
    m_faults.back().sql = sql;
    // Returns the new fault so the narrowing calls can chain on it.
    return m_faults.back();
}

void FaultyDatabase::check(const QString& sql, Fault::Stage stage, const std::vector<QString>& boundTexts)
{
    for (Fault& fault : m_faults) {
        // The match is a case-insensitive substring test: "insert into tb_users" matches the same
        // statements as "INSERT INTO TB_Users".
        if (fault.stage != stage || !sql.contains(fault.sql, Qt::CaseInsensitive))
            continue;
        if (!fault.bound.isEmpty()) {
            const auto index = static_cast<size_t>(fault.parameter);
            // With a parameter number, only that slot is compared, and a slot past the last bound
            // one never matches. Without a number, any bound value will do.
            const bool found =
                fault.parameter > 0
                    ? index <= boundTexts.size() && boundTexts[index - 1] == fault.bound
                    : std::find(boundTexts.begin(), boundTexts.end(), fault.bound) != boundTexts.end();
            if (!found)
                continue;
        }
        // Only statements that pass the stage, text and value filters are counted. With from 2 and
        // times 1, the first is let through and the second throws. The third gives 3 >= 2 + 1 and
        // passes.
        const int nth = ++fault.seen;
        if (nth < fault.from || (fault.times >= 0 && nth >= fault.from + fault.times))
            continue;
        ++m_raised;
        // The first fault that fires ends the loop, so faults later in the list do not count this
        // statement.
        throw DbError(fault.code, fault.message);
    }
}

FaultyDatabase& FaultyDatabase::around(std::unique_ptr<Database>& db)
{
    // An already wrapped connection is returned as it is, so two calls never stack two wrappers.
    if (auto* wrapped = dynamic_cast<FaultyDatabase*>(db.get()))
        return *wrapped;
    // db now owns the wrapper, and the wrapper owns the old connection.
    db = std::make_unique<FaultyDatabase>(std::move(db));
    return static_cast<FaultyDatabase&>(*db);
}

void FaultyDatabase::ran(const QString& sql)
{
    // Takes the first word, upper-cased: " insert into x" gives "INSERT".
    const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    if (verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") || verb == QLatin1String("DELETE"))
        m_rowsChanged += m_inner.changes();
}

void FaultyDatabase::exec(const QString& sql)
{
    // exec has no separate run, so both stages are checked before the inner call, and a refused
    // statement writes nothing.
    check(sql, Fault::Prepare);
    check(sql, Fault::Run);
    m_inner.exec(sql);
    ran(sql);
}

Statement FaultyDatabase::prepare(const QString& sql)
{
    check(sql, Fault::Prepare);
    // Run faults are left to the statement's first next(), when the bound values are known.
    return Statement(std::make_unique<FaultyStatement>(*this, sql, m_inner.prepare(sql)));
}

void FaultyDatabase::setBusyTimeout(int ms)
{
    m_inner.setBusyTimeout(ms);
    // Kept here too, so the wrapper's own busy timeout reports the new value.
    m_busyTimeout = ms;
}

QString FaultyDatabase::checkFile()
{
    const QString problem = m_inner.checkFile();
    // Copied after the inner check, so the wrapper reports what the inner connection replaced.
    m_replaced = m_inner.replacedProblem();
    return problem;
}
