#include "Workbook.h"

#include "CallRecords.h"
#include "DateText.h"
#include "DbError.h"
#include "HistoryFilter.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <QRegularExpression>

#include <csignal>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace Workbook {

QStringList removeLeftovers(const QString& folder)
{
    // ".<target name>.varnick-<process id>-<six letters>", as PendingFile names them.
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.varnick-([0-9]+)-[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = temporary.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 pid = match.captured(1).toLongLong(&ok);
        // A workbook still being written by a running program stays.
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid() ||
            ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (QFile::remove(dir.filePath(name)))
            removed << dir.filePath(name);
    }
    return removed;
}

namespace {

// The history's header fill, RGB(230, 230, 230).
constexpr lxw_color_t kHeaderFill = 0xE6E6E6;

QString describe(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// A workbook being written to a temporary file beside its target.
class PendingFile
{
public:
    explicit PendingFile(const QString& target) : m_target(target)
    {
        const QFileInfo info(target);
        QTemporaryFile file(info.absoluteDir().filePath(
            QStringLiteral(".%1.varnick-%2-XXXXXX").arg(info.fileName()).arg(::getpid())));
        file.setAutoRemove(false);
        if (file.open()) {
            m_temp = file.fileName();
            file.close();
        }
    }
    ~PendingFile()
    {
        if (!m_temp.isEmpty())
            QFile::remove(m_temp);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool ok() const { return !m_temp.isEmpty(); }
    QByteArray tempName() const { return QFile::encodeName(m_temp); }

    // Puts the written file in the target's place in one step.
    bool commit()
    {
        if (std::rename(tempName().constData(), QFile::encodeName(m_target).constData()) != 0)
            return false;
        m_temp.clear();
        return true;
    }

private:
    QString m_target;
    QString m_temp;
};

lxw_workbook* newWorkbook(const PendingFile& file)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    return workbook_new_opt(file.tempName().constData(), &options);
}

Result failed(const QString& path, const QString& why)
{
    return {Result::Failed, QStringLiteral("%1\n%2").arg(path, why)};
}

Result cannotCreate(const QString& path)
{
    return failed(path, uiString(1143));
}

// Rows of a sheet go to a temporary file as they are written, and the
// library does not look at the outcome of those writes: a full disk would
// give a workbook cut short without a word. So the files are checked here.
QString sheetFileProblem(const QList<lxw_worksheet*>& sheets)
{
    for (lxw_worksheet* sheet : sheets) {
        FILE* rows = sheet->optimize_tmpfile;
        if (rows && (std::fflush(rows) != 0 || std::ferror(rows)))
            return QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    }
    return {};
}

// Drops a workbook without writing it out: its sheets' row files are
// closed (and so removed) here, as freeing leaves them open.
void discard(lxw_workbook* workbook, const QList<lxw_worksheet*>& sheets)
{
    for (lxw_worksheet* sheet : sheets) {
        if (sheet && sheet->optimize_tmpfile) {
            std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
        }
    }
    lxw_workbook_free(workbook);
}

// Closes the workbook (writing the file) and puts it in place.
Result finish(lxw_workbook* workbook, const QList<lxw_worksheet*>& sheets, PendingFile& file,
              const QString& path)
{
    errno = 0;
    const QString problem = sheetFileProblem(sheets);
    if (!problem.isEmpty()) {
        workbook_close(workbook);
        return failed(path, problem);
    }
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        return failed(path, describe(error));
    if (!file.commit())
        return failed(path, uiString(1144));
    return {};
}

void writeText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const QString& text, lxw_format* format)
{
    if (!text.isEmpty())
        worksheet_write_string(sheet, row, column, text.toUtf8().constData(), format);
    else if (format)
        worksheet_write_blank(sheet, row, column, format);
}

// A history sheet with its header row.
lxw_worksheet* historySheet(lxw_workbook* workbook, const HistoryTexts& texts, lxw_format* header)
{
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    if (!sheet)
        return nullptr;
    for (int column = 0; column < HistoryColumns; ++column)
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), column == 10 ? 30 : 18, nullptr);
    worksheet_set_row(sheet, 0, 40, nullptr);
    for (int column = 0; column < HistoryColumns; ++column)
        writeText(sheet, 0, lxw_col_t(column), texts.headers.value(column), header);
    return sheet;
}

using Cells = std::array<QByteArray, HistoryColumns>;

// Reads the rows of a history and makes their cell texts on a thread of its
// own while the caller writes them to the sheet: decrypting the records and
// writing the sheet cost about the same, so the two overlap. A few batches
// wait at most, so memory stays flat however long the history is.
class RowReader
{
public:
    static constexpr size_t BatchRows = 256;
    static constexpr size_t WaitingBatches = 4;

    RowReader(Database& db, const HistoryFilter& filter, const HistoryTexts& texts)
        : m_db(db), m_filter(filter), m_texts(texts), m_thread([this] { run(); })
    {
    }
    ~RowReader() { stop(); }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The next batch of rows, newest first; empty once every row was handed
    // over or reading failed (see error()).
    std::vector<Cells> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty())
            return {};
        std::vector<Cells> batch = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return batch;
    }

    // Ends the reading early and waits for the thread.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Why reading stopped before the last row; empty when it did not.
    QString error()
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    bool hand(std::vector<Cells>&& batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready.size() < WaitingBatches || m_stop; });
        if (m_stop)
            return false;
        m_ready.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }

    void run()
    {
        std::vector<Cells> batch;
        batch.reserve(BatchRows);
        qint32 cachedDate = -1;
        QByteArray dateText;
        QString error;
        try {
            CallRecords(m_db).forEach(m_filter, [&](const CALL_ITEM& record) {
                Cells cells;
                // Rows come by date: the date's text is made once a day.
                if (record.CallDate != cachedDate) {
                    cachedDate = record.CallDate;
                    dateText = historyCell(record, 0, m_texts).toUtf8();
                }
                cells[0] = dateText;
                for (int column = 1; column < HistoryColumns; ++column)
                    cells[size_t(column)] = historyCell(record, column, m_texts).toUtf8();
                batch.push_back(std::move(cells));
                if (batch.size() < BatchRows)
                    return true;
                const bool more = hand(std::move(batch));
                batch = {};
                batch.reserve(BatchRows);
                return more;
            });
            if (!batch.empty())
                hand(std::move(batch));
        } catch (const DbError& e) {
            error = e.description();
        }
        const std::lock_guard lock(m_mutex);
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }

    Database& m_db;
    const HistoryFilter& m_filter;
    const HistoryTexts& m_texts;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Cells>> m_ready;
    bool m_done = false;
    bool m_stop = false;
    QString m_error;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace

QString historyCell(const CALL_ITEM& record, int column, const HistoryTexts& texts)
{
    const bool completed = record.State == 2;
    switch (column) {
    case 0:
        return DateText::date(record.CallDate, texts.dateFormat);
    case 1:
        return DateText::duration(record.CallTime);
    case 2:
        return record.LayerName;
    case 3:
        return record.CallerName;
    case 4:
        return texts.serviceType ? texts.serviceType(record.SERType) : QString();
    case 5:
        return record.SERPersonnel;
    case 6:
        return DateText::duration(record.ResponseTime);
    case 7:
        return completed ? texts.completed : texts.finalWarning;
    case 8:
        return completed ? DateText::duration(record.ProcTime) : QString();
    case 9:
        return record.ProcPersonnel;
    case 10:
        return record.Remark;
    default:
        return {};
    }
}

QStringList historyCells(const CALL_ITEM& record, const HistoryTexts& texts)
{
    QStringList cells;
    for (int column = 0; column < HistoryColumns; ++column)
        cells << historyCell(record, column, texts);
    return cells;
}

Result writeHistory(const QString& path, Database& db, const HistoryFilter& filter, const HistoryTexts& texts,
                    const Progress& progress, int sheetRows)
{
    PendingFile file(path);
    if (!file.ok())
        return cannotCreate(path);
    lxw_workbook* workbook = newWorkbook(file);
    if (!workbook)
        return cannotCreate(path);

    lxw_format* header = workbook_add_format(workbook);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, kHeaderFill);
    format_set_border(header, LXW_BORDER_THIN);

    QList<lxw_worksheet*> sheets;
    lxw_worksheet* sheet = historySheet(workbook, texts, header);
    sheets << sheet;
    lxw_row_t row = 1;
    qint64 written = 0;
    bool cancelled = false;
    RowReader reader(db, filter, texts);
    while (sheet && !cancelled) {
        const std::vector<Cells> batch = reader.next();
        if (batch.empty())
            break;
        for (const Cells& cells : batch) {
            if (row >= lxw_row_t(sheetRows)) {
                sheet = historySheet(workbook, texts, header);
                sheets << sheet;
                row = 1;
                if (!sheet)
                    break;
            }
            for (int column = 0; column < HistoryColumns; ++column) {
                const QByteArray& text = cells[size_t(column)];
                if (!text.isEmpty())
                    worksheet_write_string(sheet, row, lxw_col_t(column), text.constData(), nullptr);
            }
            ++row;
            ++written;
            if (progress && written % 1000 == 0 && !progress(written)) {
                cancelled = true;
                break;
            }
        }
    }
    reader.stop();
    const QString readError = reader.error();
    // A cancel while the rows were read (a rare filter finds none for long)
    // shows here: the reading was interrupted, or no row came to ask.
    if (!cancelled && progress && !progress(written))
        cancelled = true;
    if (!sheet || cancelled || !readError.isEmpty()) {
        // Nothing is kept: the workbook is freed without writing it out,
        // which for a long history would take seconds, and the temporary
        // file goes.
        discard(workbook, sheets);
        if (cancelled)
            return {Result::Cancelled, {}};
        return failed(path, sheet ? readError : uiString(1145));
    }
    return finish(workbook, sheets, file, path);
}

Result writeStatistics(const QString& path, const StatisticsSheet& statistic)
{
    PendingFile file(path);
    if (!file.ok())
        return cannotCreate(path);
    lxw_workbook* workbook = newWorkbook(file);
    if (!workbook)
        return cannotCreate(path);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    if (!sheet) {
        workbook_close(workbook);
        return cannotCreate(path);
    }

    lxw_format* title = workbook_add_format(workbook);
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* header = workbook_add_format(workbook);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);

    const int columns = int(statistic.headers.size());
    for (int column = 0; column < columns; ++column)
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), statistic.widths.value(column) / 6,
                             nullptr);

    lxw_row_t row = 0;
    if (!statistic.title.isEmpty() && columns > 0) {
        worksheet_set_row(sheet, row, 50, nullptr);
        if (columns > 1)
            worksheet_merge_range(sheet, row, 0, row, lxw_col_t(columns - 1),
                                  statistic.title.toUtf8().constData(), title);
        else
            writeText(sheet, row, 0, statistic.title, title);
        ++row;
    }
    worksheet_set_row(sheet, row, 50, nullptr);
    for (int column = 0; column < columns; ++column)
        writeText(sheet, row, lxw_col_t(column), statistic.headers[column], header);
    ++row;
    for (const QStringList& cells : statistic.rows) {
        worksheet_set_row(sheet, row, 20, nullptr);
        for (int column = 0; column < columns; ++column)
            writeText(sheet, row, lxw_col_t(column), cells.value(column), nullptr);
        ++row;
    }
    // The rule the statistic follows, a row below the table.
    if (!statistic.note.isEmpty())
        writeText(sheet, row + 1, 0, statistic.note, nullptr);
    return finish(workbook, {sheet}, file, path);
}

} // namespace Workbook
