// The call board and the live views under load: 1,000 open calls from 300
// buttons. One escalation tick with the display and report views refreshed
// from their own copies, the opening of one call with its duty lookup
// against 500 timetable entries, and a call event (three presses, then a
// cancel that records them) while another program holds the database
// locked, beside the same with the database free, each with the board in
// memory and with the calls journal keeping every event on the disk.
// Goal: a call event is shown within 20 ms (median), locked or not.
#include "BenchSupport.h"
#include "BlockViewDlg.h"
#include "CallBoard.h"
#include "CallCopies.h"
#include "CallJournal.h"
#include "CommonConfig.h"
#include "Database.h"
#include "DebugOutput.h"
#include "DutyTimetable.h"
#include "ReferenceLists.h"
#include "ReportViewDlg.h"
#include "Schema.h"
#include "Statement.h"
#include "TableButtons.h"
#include "TestClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// The display and report views fed by the board's signals as the main
// window's live views feed them, each from its own copy of the calls.
struct WidgetViews
{
    CallCopies displayCalls;
    std::unique_ptr<CBlockViewDlg> display;
    std::unique_ptr<CReportViewDlg> report;
    QObject context;

    void follow(CallBoard& board)
    {
        QObject* c = &context;
        QObject::connect(&board, &CallBoard::callOpened, c, [this, &board](const CALL_ITEM& call) {
            displayCalls.open(call, board.sortOrder() != 0);
            report->AddRow(call);
            display->Refresh(false);
        });
        QObject::connect(&board, &CallBoard::callChanged, c, [this](const CALL_ITEM& call) {
            displayCalls.change(call);
            report->UpdateRow(call);
        });
        QObject::connect(&board, &CallBoard::callClosed, c, [this](const CALL_ITEM& call) {
            displayCalls.close(call.CallId);
            report->RemoveRow(call.CallId);
        });
        QObject::connect(&board, &CallBoard::ticked, c, [this](qint64 nowMs) {
            displayCalls.setNow(nowMs);
            report->SetNow(nowMs);
            display->Refresh(false);
            report->Refresh();
        });
    }
};

struct Floor
{
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    COMMON_CONFIG config;
    ReferenceLists lists;
    DutyTimetable timetable;
    TestClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0)), 10'000'000};
    std::unique_ptr<CallJournal> journal;
    std::unique_ptr<CallBoard> board;
    WidgetViews views;

    // With `keep`, the board keeps every event in the calls journal beside
    // the database, on the disk, as the program does.
    explicit Floor(bool keep = false)
    {
        db = Database::create(dir.filePath(QStringLiteral("bench.db")), QStringLiteral("bench"));
        Schema::create(*db);
        Transaction t(*db);
        bench::addTableButtons(*db, 10);
        Statement duty = db->prepare(QStringLiteral(
            "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES (?1, ?2, ?3, ?4, ?5)"));
        for (int i = 0; i < 500; ++i) {
            duty.reset();
            duty.bind(1, QStringLiteral("Staff %1").arg(i))
                .bind(2, i % 10)
                .bind(3, i % 3 ? i % 300 + 1 : 65535);
            duty.bind(4, (i * 3607) % 86400).bind(5, (i * 3607 + 14400) % 86400).run();
        }
        t.commit();
        lists.loadCallers(*db);
        timetable.reload(*db);
        SetCommonConfigDefaults(config);
        config.Warning1.Threshold = 60;
        config.Warning2.Threshold = 120;
        config.FinalThreshold = 100000;
        config.DisplayRows = 8;
        config.DisplayColumns = 8;
        if (keep)
            journal = std::make_unique<CallJournal>(dir.path(), clock);
        board = std::make_unique<CallBoard>(*db, config, lists, timetable, journal.get(), clock);
        if (journal)
            board->replay(journal->open());
        views.display = std::make_unique<CBlockViewDlg>(views.displayCalls, config, lists);
        views.report = std::make_unique<CReportViewDlg>(config, lists);
        views.display->resize(1600, 900);
        views.report->resize(1600, 900);
        views.display->show();
        views.report->show();
        views.follow(*board);
    }

    ~Floor()
    {
        board->takeUnsaved(); // nothing to keep from a benchmark
        views.context.disconnect();
        board.reset();
    }

    void open(int count)
    {
        for (int i = 0; i < count; ++i) {
            CALL_EVENT e;
            e.Addr = static_cast<quint16>(i % 300 + 1);
            e.KeyCode = static_cast<quint8>(i % 9);
            e.Time = static_cast<quint32>((i * 37) % 86400);
            e.Date = 20261216;
            board->handleCallEvent(e);
            clock.advance(97);
        }
    }
};

void BM_TickWithThousandCalls(benchmark::State& state)
{
    Floor floor;
    floor.open(1000);
    for (auto _ : state) {
        floor.clock.advance(900);
        floor.board->tick();
        QCoreApplication::processEvents();
    }
    state.counters["open_calls"] = static_cast<double>(floor.board->openCalls());
}
BENCHMARK(BM_TickWithThousandCalls)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_OpenOneCall(benchmark::State& state)
{
    Floor floor;
    floor.open(1000);
    int i = 0;
    for (auto _ : state) {
        CALL_EVENT e;
        e.Addr = static_cast<quint16>(i % 300 + 1);
        e.KeyCode = 11;
        e.Time = static_cast<quint32>((i * 7919) % 86400);
        e.Date = 20261216;
        floor.board->handleCallEvent(e);
        ++i;
        state.PauseTiming();
        // Keep the list at about 1,000 calls.
        CALL_EVENT cancel = e;
        cancel.KeyCode = 10;
        if (i % 4 == 0)
            floor.board->handleCallEvent(cancel);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOneCall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The sqlcipher shell, as another program, in a write transaction on the
// database until it is let go.
class OtherProgramLock
{
public:
    bool take(Database& db, const QString& key, QString* error)
    {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        if (shell.isEmpty()) {
            *error = QStringLiteral("the sqlcipher shell is not installed");
            return false;
        }
        m_shell.start(shell, {db.path()});
        if (!m_shell.waitForStarted()) {
            *error = m_shell.errorString();
            return false;
        }
        m_shell.write(QStringLiteral("PRAGMA key='%1';\n.timeout 10000\nBEGIN EXCLUSIVE;\n"
                                     "INSERT INTO TB_LedMessage (ID, Content) VALUES (99, 'busy');\n")
                          .arg(key)
                          .toUtf8());
        m_shell.waitForBytesWritten();
        // Locked once a write of ours fails at once.
        const int timeout = db.busyTimeout();
        db.setBusyTimeout(0);
        QElapsedTimer waited;
        waited.start();
        bool locked = false;
        while (!locked && waited.elapsed() < 10'000) {
            try {
                db.exec(QStringLiteral("BEGIN IMMEDIATE"));
                db.exec(QStringLiteral("ROLLBACK"));
                QThread::msleep(10);
            } catch (const DbError&) {
                locked = true;
            }
        }
        db.setBusyTimeout(timeout);
        if (!locked)
            *error = QStringLiteral("the shell did not lock the database: ") +
                     QString::fromLocal8Bit(m_shell.readAllStandardError());
        return locked;
    }

    ~OtherProgramLock()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(5000))
            m_shell.kill();
    }

private:
    QProcess m_shell;
};

// One event per iteration: three calls of a button, then its cancel, which
// records them. Each event is timed from its arrival until the board has
// kept it (with the journal) and handed it to the views.
void BM_CallEvent(benchmark::State& state)
{
    const bool locked = state.range(0) != 0;
    const bool kept = state.range(1) != 0;
    // Each refused row would be named on standard error.
    setDebugSink([](const QString&) {});
    Floor floor(kept);
    floor.open(1000);
    OtherProgramLock other;
    QString error;
    if (locked && !other.take(*floor.db, QStringLiteral("bench"), &error)) {
        state.SkipWithError(qPrintable(error));
        setDebugSink(nullptr);
        return;
    }
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(state.max_iterations));
    int i = 0;
    for (auto _ : state) {
        CALL_EVENT e;
        e.Addr = static_cast<quint16>(i / 4 % 300 + 1);
        e.KeyCode = i % 4 == 3 ? 10 : 11;
        e.Time = static_cast<quint32>(36000 + i);
        e.Date = 20261216;
        QElapsedTimer timer;
        timer.start();
        floor.board->handleCallEvent(e);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        ++i;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["waiting_rows"] = static_cast<double>(floor.board->unsavedRecords());
    setDebugSink(nullptr);
}
BENCHMARK(BM_CallEvent)
    ->ArgNames({"locked", "journal"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
