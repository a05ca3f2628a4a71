#pragma once

#include "Database.h"

#include <QString>

#include <list>
#include <memory>
#include <vector>

// A connection that forwards everything to another one (of either engine)
// but refuses the statements a test chose: it throws DbError with the chosen
// code and message when such a statement is prepared or run, as a full disk,
// a lock or a refused row would. The code under test sees nothing else of
// it, and what it did write went to the real database.
class FaultyDatabase : public Database
{
public:
    // Which statements fail, and how. fail() makes one that refuses every
    // run of the statements whose text holds the piece given, as a row the
    // database refuses; the calls below narrow it down.
    struct Fault
    {
        enum Stage
        {
            Prepare, // when the statement is prepared
            Run      // when it runs: exec(), or the first next() of a run
        };
        QString sql; // a piece of the statement's text, as the code writes it
        int code = DbError::Constraint;
        QString message = QStringLiteral("refused by the test");
        Stage stage = Run;
        // Only the matching statements from the from-th on (1: the first),
        // and only `times` of them (-1: every one).
        int from = 1;
        int times = -1;
        // Only runs that have this value (text or number) bound to a
        // parameter (empty: any run); to the parameter of this number, when
        // one is given.
        QString bound;
        int parameter = 0;
        int seen = 0; // matching statements so far

        Fault& withCode(int value, const QString& text)
        {
            code = value;
            message = text;
            return *this;
        }
        Fault& withMessage(const QString& text)
        {
            message = text;
            return *this;
        }
        Fault& onPrepare()
        {
            stage = Prepare;
            return *this;
        }
        Fault& fromThe(int nth, int count = -1)
        {
            from = nth;
            times = count;
            return *this;
        }
        Fault& whenBound(const QString& value, int number = 0)
        {
            bound = value;
            parameter = number;
            return *this;
        }
    };

    explicit FaultyDatabase(Database& inner);
    explicit FaultyDatabase(std::unique_ptr<Database> inner);

    // Adds a fault for the statements whose text holds `sql`; every fault
    // counts the statements it matches.
    Fault& fail(const QString& sql);
    // Refuses nothing from now on.
    void heal() { m_faults.clear(); }
    // How often a fault was raised.
    int raised() const { return m_raised; }
    // Rows the INSERT, UPDATE and DELETE statements through this connection
    // changed, on either engine.
    qint64 rowsChanged() const { return m_rowsChanged; }
    Database& inner() { return m_inner; }

    // The connection `db` holds, wrapped (once) in a FaultyDatabase that
    // `db` then holds, as DataContext::db: the code that reaches the
    // database through it from then on goes through the wrapper.
    static FaultyDatabase& around(std::unique_ptr<Database>& db);

    // For the statements: counts a statement of the fault's kind and throws
    // when it is one to fail; counts the rows a write changed.
    void check(const QString& sql, Fault::Stage stage, const std::vector<QString>& boundTexts = {});
    void ran(const QString& sql);

    DatabaseAddress::Engine engine() const override { return m_inner.engine(); }
    void exec(const QString& sql) override;
    Statement prepare(const QString& sql) override;
    qint64 lastInsertRowId() override { return m_inner.lastInsertRowId(); }
    int changes() const override { return m_inner.changes(); }
    void setBusyTimeout(int ms) override;
    void begin() override { m_inner.begin(); }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }
    void interruptWhen(std::atomic<bool>* flag) override { m_inner.interruptWhen(flag); }
    void interrupt() override { m_inner.interrupt(); }
    QString writeProblem() override { return m_inner.writeProblem(); }
    QString checkFile() override;

private:
    std::unique_ptr<Database> m_owned;
    Database& m_inner;
    std::list<Fault> m_faults; // stays where it is while more are added
    int m_raised = 0;
    qint64 m_rowsChanged = 0;
};
