#include "PendingRecords.h"

#include "CallRecords.h"
#include "CheckedFile.h"
#include "Database.h"
#include "DebugOutput.h"
#include "InstallFolder.h"
#include "Texts.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = QByteArrayLiteral("Varnick pending call records 1\n");
constexpr int kFields = 12;

QByteArray escaped(const QString& text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool unescaped(const QByteArray& field, QString* text)
{
    QByteArray utf8;
    utf8.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        if (++i == field.size())
            return false;
        switch (field[i]) {
        case '\\':
            utf8 += '\\';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        default:
            return false;
        }
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decode(utf8);
    return !decode.hasError();
}

// A decimal number within [low, high].
bool number(const QByteArray& field, qint64 low, qint64 high, qint64* value)
{
    bool ok = false;
    *value = field.toLongLong(&ok);
    return ok && !field.isEmpty() && field == QByteArray::number(*value) && *value >= low && *value <= high;
}

QByteArray rowLine(const CALL_ITEM& r)
{
    const QList<QByteArray> fields = {
        QByteArray::number(r.CallDate), QByteArray::number(r.CallTime),
        QByteArray::number(r.Addr),     escaped(r.CallerName),
        escaped(r.LayerName),           QByteArray::number(r.SERType),
        escaped(r.SERPersonnel),        QByteArray::number(r.ResponseTime),
        QByteArray::number(r.ProcTime), QByteArray::number(r.State),
        escaped(r.ProcPersonnel),       escaped(r.Remark),
    };
    return fields.join('\t') + '\n';
}

bool parseRow(const QByteArray& line, CALL_ITEM* r)
{
    const QList<QByteArray> f = line.split('\t');
    if (f.size() != kFields)
        return false;
    constexpr qint64 u32 = std::numeric_limits<quint32>::max();
    constexpr qint64 i32min = std::numeric_limits<qint32>::min();
    constexpr qint64 i32max = std::numeric_limits<qint32>::max();
    qint64 date, time, addr, type, response, proc, state;
    if (!number(f[0], i32min, i32max, &date) || !number(f[1], 0, u32, &time) ||
        !number(f[2], 0, 65535, &addr) || !number(f[5], 0, 255, &type) || !number(f[7], 0, u32, &response) ||
        !number(f[8], 0, u32, &proc) || !number(f[9], i32min, i32max, &state))
        return false;
    r->CallDate = static_cast<qint32>(date);
    r->CallTime = static_cast<quint32>(time);
    r->Addr = static_cast<quint16>(addr);
    r->SERType = static_cast<quint8>(type);
    r->ResponseTime = static_cast<quint32>(response);
    r->ProcTime = static_cast<quint32>(proc);
    r->State = static_cast<qint32>(state);
    return unescaped(f[3], &r->CallerName) && unescaped(f[4], &r->LayerName) &&
           unescaped(f[6], &r->SERPersonnel) && unescaped(f[10], &r->ProcPersonnel) &&
           unescaped(f[11], &r->Remark);
}

QByteArray checksum(const QByteArray& lines)
{
    return QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex();
}

QByteArray batchText(const QUuid& id, const QList<CALL_ITEM>& rows)
{
    QByteArray lines;
    for (const CALL_ITEM& row : rows)
        lines += rowLine(row);
    return "batch " + id.toByteArray(QUuid::WithoutBraces) + ' ' + QByteArray::number(rows.size()) + '\n' +
           lines + "end " + checksum(lines) + '\n';
}

// Lines of a file one at a time, with their offsets and numbers; one line
// can be handed back.
class LineReader
{
public:
    explicit LineReader(QIODevice& in) : m_in(in) {}

    bool next(QByteArray* line, qint64* offset)
    {
        if (m_held) {
            m_held = false;
            *line = m_heldLine;
            *offset = m_heldOffset;
        } else {
            *offset = m_in.pos();
            if (m_in.atEnd())
                return false;
            *line = m_in.readLine();
            if (line->isEmpty())
                return false;
        }
        ++m_number;
        return true;
    }
    void handBack(const QByteArray& line, qint64 offset)
    {
        m_held = true;
        m_heldLine = line;
        m_heldOffset = offset;
        --m_number;
    }
    // The number of the line last read, from 1.
    qint64 number() const { return m_number; }

private:
    QIODevice& m_in;
    bool m_held = false;
    QByteArray m_heldLine;
    qint64 m_heldOffset = 0;
    qint64 m_number = 0;
};

// Reads the batch whose first line was just read; false and why when it is
// damaged. A line that starts the next batch is handed back.
bool readBatch(LineReader& lines, const QByteArray& first, qint64 offset, const QSet<QUuid>& seen,
               PendingRecords::Part* part, QString* why)
{
    const qint64 lineNo = lines.number();
    auto fail = [why](const QString& text) {
        *why = text;
        return false;
    };
    const QList<QByteArray> head = first.trimmed().split(' ');
    bool countOk = false;
    const qint64 count = head.size() == 3 ? head[2].toLongLong(&countOk) : 0;
    const QUuid id = head.size() == 3 ? QUuid::fromString(QLatin1String(head[1])) : QUuid();
    if (!first.endsWith('\n') || head.size() != 3 || id.isNull() || !countOk || count < 1)
        return fail(QStringLiteral("line %1 starts no batch").arg(lineNo));
    if (seen.contains(id))
        return fail(QStringLiteral("line %1 repeats batch %2").arg(lineNo).arg(id.toString()));
    const QString cut = QStringLiteral("the batch of line %1 is cut short").arg(lineNo);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray line;
    qint64 at = 0;
    part->firstRow = -1;
    for (qint64 n = 0; n < count; ++n) {
        if (!lines.next(&line, &at) || !line.endsWith('\n'))
            return fail(cut);
        if (line.startsWith("batch ")) {
            lines.handBack(line, at);
            return fail(cut);
        }
        if (part->firstRow < 0)
            part->firstRow = at;
        CALL_ITEM row;
        if (!parseRow(line.chopped(1), &row))
            return fail(QStringLiteral("line %1 is no call record").arg(lines.number()));
        hash.addData(line);
    }
    if (!lines.next(&line, &at) || !line.endsWith('\n'))
        return fail(cut);
    if (line.startsWith("batch ")) {
        lines.handBack(line, at);
        return fail(cut);
    }
    if (line != "end " + hash.result().toHex() + '\n')
        return fail(QStringLiteral("the batch of line %1 does not match its checksum").arg(lineNo));
    part->offset = offset;
    part->size = at + line.size() - offset;
    part->intact = true;
    part->id = id;
    part->rows = count;
    return true;
}

const char kLogMark[] = "Pending.records line ";

} // namespace

qint64 PendingRecords::Scan::intactRows() const
{
    qint64 rows = 0;
    for (const Part& part : parts)
        rows += part.intact ? part.rows : 0;
    return rows;
}

int PendingRecords::Scan::damagedParts() const
{
    return static_cast<int>(
        std::count_if(parts.begin(), parts.end(), [](const Part& p) { return !p.intact; }));
}

QString PendingRecords::Scan::damage() const
{
    QStringList reasons;
    for (const Part& part : parts) {
        if (!part.intact)
            reasons << part.why;
    }
    return reasons.join(QStringLiteral("; "));
}

QString PendingRecords::batchKey(const QUuid& id)
{
    return QStringLiteral("Pending.records ") + id.toString(QUuid::WithoutBraces);
}

bool PendingRecords::scan(QIODevice& in, Scan* result, QString* error)
{
    *result = Scan();
    if (!in.seek(0)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    result->size = in.size();
    LineReader lines(in);
    QByteArray line;
    qint64 offset = 0;
    auto whole = [result](const QString& why) {
        Part part;
        part.size = result->size;
        part.why = why;
        result->parts = {part};
        return true;
    };
    if (!lines.next(&line, &offset))
        return whole(QStringLiteral("the file is empty"));
    if (line != kHeader)
        return whole(
            kHeader.startsWith(line)
                ? QStringLiteral("the file is cut short")
                : QStringLiteral("the first line is not \"%1\"").arg(QString::fromLatin1(kHeader.trimmed())));

    QSet<QUuid> seen;
    Part damaged; // open while damaged.size < 0 is false
    bool inDamage = false;
    auto closeDamage = [&](qint64 end) {
        if (!inDamage)
            return;
        damaged.size = end - damaged.offset;
        result->parts.append(damaged);
        inDamage = false;
    };
    auto openDamage = [&](qint64 at, const QString& why) {
        if (inDamage)
            return;
        damaged = Part();
        damaged.offset = at;
        damaged.why = why;
        inDamage = true;
    };
    while (lines.next(&line, &offset)) {
        if (!line.startsWith("batch ")) {
            openDamage(offset, line.endsWith('\n')
                                   ? QStringLiteral("line %1 starts no batch").arg(lines.number())
                                   : QStringLiteral("the file is cut short"));
            continue;
        }
        Part part;
        QString why;
        if (readBatch(lines, line, offset, seen, &part, &why)) {
            closeDamage(offset);
            seen.insert(part.id);
            result->parts.append(part);
        } else {
            openDamage(offset, why);
        }
    }
    closeDamage(result->size);
    return true;
}

bool PendingRecords::readRows(QIODevice& in, qint64 count, QList<CALL_ITEM>* rows)
{
    rows->clear();
    rows->reserve(count);
    for (qint64 n = 0; n < count; ++n) {
        const QByteArray line = in.readLine();
        CALL_ITEM row;
        if (!line.endsWith('\n') || !parseRow(line.chopped(1), &row))
            return false;
        rows->append(row);
    }
    return true;
}

bool PendingRecords::read(QList<Batch>* batches, QString* error) const
{
    batches->clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    Scan parts;
    QString why;
    if (!file.open(QIODevice::ReadOnly) || !scan(file, &parts, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, why.isEmpty() ? file.errorString() : why);
        return false;
    }
    for (const Part& part : std::as_const(parts.parts)) {
        if (!part.intact)
            continue;
        Batch batch;
        batch.id = part.id;
        if (!file.seek(part.firstRow) || !readRows(file, part.rows, &batch.rows)) {
            if (error)
                *error = QStringLiteral("%1: changed while it was read").arg(m_path);
            return false;
        }
        batches->append(batch);
    }
    if (parts.damagedParts() == 0)
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(m_path, parts.damage());
    return false;
}

QString PendingRecords::asideName() const
{
    for (int n = 1; n < 1000; ++n) {
        const QString target =
            m_path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (!QFileInfo::exists(target))
            return target;
    }
    return {};
}

QString PendingRecords::setAside() const
{
    const QString target = asideName();
    return !target.isEmpty() && QFile::rename(m_path, target) ? target : QString();
}

bool PendingRecords::append(const QList<CALL_ITEM>& rows, QString* error)
{
    if (rows.isEmpty())
        return true;
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    CheckedFile out(m_path);
    if (!out.open() || !out.write(kHeader))
        return fail(out.error());

    QFile old(m_path);
    if (old.exists()) {
        Scan parts;
        QString why;
        if (!old.open(QIODevice::ReadOnly) || !scan(old, &parts, &why))
            return fail(QStringLiteral("%1: %2").arg(m_path, why.isEmpty() ? old.errorString() : why));
        if (parts.unreadable()) {
            old.close();
            const QString aside = setAside();
            debugLine(QStringLiteral("%1: %2; set aside as %3, the new call records go into a new file")
                          .arg(m_path, parts.damage(),
                               aside.isEmpty() ? QStringLiteral("(could not be moved)") : aside));
            if (aside.isEmpty())
                return fail(QStringLiteral("%1: damaged and could not be set aside").arg(m_path));
        } else {
            // Damaged parts stay in the file as they are; the next start sets them aside.
            for (const Part& part : std::as_const(parts.parts)) {
                if (!out.copy(old, part.offset, part.size))
                    return fail(out.error());
                if (!part.intact && part.size > 0 && old.seek(part.offset + part.size - 1) &&
                    old.read(1) != "\n" && !out.write("\n", 1))
                    return fail(out.error());
            }
        }
    }
    if (!out.write(batchText(QUuid::createUuid(), rows)) || !out.commit())
        return fail(out.error());
    return true;
}

qint64 PendingRecords::writeSlice(Database& db, const QUuid& id, qint64 batchRows, qint64 first,
                                  const QList<CALL_ITEM>& rows, bool waitForLocks, bool* alreadyWritten)
{
    const int timeout = db.busyTimeout();
    if (!waitForLocks)
        db.setBusyTimeout(0);
    qint64 written = 0;
    try {
        Transaction transaction(db);
        Statement noted = db.prepare(QStringLiteral("SELECT PValue FROM TB_Config WHERE PName=?1"));
        noted.bind(1, batchKey(id));
        const bool hasNote = noted.next();
        const qint64 done = hasNote ? noted.text(0).toLongLong() : 0;
        noted.reset();
        if (alreadyWritten)
            *alreadyWritten = hasNote && done >= batchRows;
        CallRecords records(db);
        for (qint64 i = std::max<qint64>(0, done - first); i < rows.size(); ++i) {
            records.insert(rows.at(i));
            ++written;
        }
        const qint64 now = std::max(done, first + rows.size());
        if (!hasNote || now != done) {
            Statement note =
                db.prepare(hasNote ? QStringLiteral("UPDATE TB_Config SET PValue=?2 WHERE PName=?1")
                                   : QStringLiteral("INSERT INTO TB_Config (PName, PValue) "
                                                    "VALUES (?1, ?2)"));
            note.bind(1, batchKey(id)).bind(2, QByteArray::number(now)).run();
        }
        transaction.commit();
    } catch (const DbError&) {
        db.setBusyTimeout(timeout);
        throw;
    }
    db.setBusyTimeout(timeout);
    return written;
}

QString PendingRecords::finish(const Scan& parts, qint64 rowsWritten, int already, Outcome* outcome) const
{
    outcome->rowsWritten = rowsWritten;
    outcome->batchesAlreadyWritten = already;
    QString line =
        QStringLiteral("%1: %2 call records kept at the last exit were written").arg(m_path).arg(rowsWritten);
    if (already > 0)
        line += QStringLiteral("; %1 batches had been written before").arg(already);
    if (parts.unreadable()) {
        const QString aside = setAside();
        outcome->status = Outcome::Damaged;
        outcome->setAsideAs = aside;
        outcome->message = QStringLiteral("%1: %2; no call record of it was written, the file %3")
                               .arg(m_path, parts.damage(),
                                    aside.isEmpty() ? QStringLiteral("could not be set aside")
                                                    : QStringLiteral("was set aside as %1").arg(aside));
        return outcome->message;
    }
    if (parts.damagedParts() == 0) {
        outcome->status = Outcome::Imported;
        if (!QFile::remove(m_path))
            line += QStringLiteral("; the file could not be removed, its batches are noted as written");
        return line;
    }

    // The damaged parts go beside the file, under the same first line, as
    // they were found.
    outcome->status = Outcome::Damaged;
    QString aside = asideName();
    bool moved = false;
    QFile file(m_path);
    if (!aside.isEmpty() && file.open(QIODevice::ReadOnly)) {
        CheckedFile out(aside);
        moved = out.open() && out.write(kHeader);
        for (const Part& part : parts.parts) {
            if (moved && !part.intact)
                moved = out.copy(file, part.offset, part.size);
        }
        moved = moved && out.commit();
        if (!moved)
            debugLine(out.error());
    }
    file.close();
    if (moved && !QFile::remove(m_path))
        line += QStringLiteral("; the file could not be removed, its batches are noted as written");
    if (!moved)
        aside.clear();
    outcome->setAsideAs = aside;
    outcome->message =
        QStringLiteral("%1: %2; the damaged part %3, the intact batches were written (%4 call records)")
            .arg(m_path, parts.damage(),
                 moved ? QStringLiteral("was set aside as %1").arg(aside)
                       : QStringLiteral("could not be set aside and stays in the file"))
            .arg(rowsWritten);
    return outcome->message +
           (already > 0 ? QStringLiteral("; %1 batches had been written before").arg(already) : QString());
}

PendingRecords::Outcome PendingRecords::importInto(Database& db)
{
    Outcome outcome;
    QFile file(m_path);
    if (!file.exists())
        return outcome;

    auto finishWith = [&outcome](Outcome::Status status, const QString& message) {
        outcome.status = status;
        outcome.message = message;
        debugLine(message);
        return outcome;
    };
    Scan parts;
    QString why;
    if (!file.open(QIODevice::ReadOnly) || !scan(file, &parts, &why))
        return finishWith(Outcome::Failed,
                          QStringLiteral("%1: %2; the call records kept there wait for the next start")
                              .arg(m_path, why.isEmpty() ? file.errorString() : why));
    if (parts.unreadable()) {
        file.close();
        debugLine(finish(parts, 0, 0, &outcome));
        return outcome;
    }

    qint64 rows = 0;
    int already = 0;
    try {
        QList<CALL_ITEM> slice;
        for (const Part& part : std::as_const(parts.parts)) {
            if (!part.intact)
                continue;
            if (!file.seek(part.firstRow))
                throw DbError(0, file.errorString());
            for (qint64 first = 0; first < part.rows; first += SliceRows) {
                if (!readRows(file, std::min<qint64>(SliceRows, part.rows - first), &slice))
                    throw DbError(0, QStringLiteral("the file changed while it was read"));
                bool written = false;
                rows += writeSlice(db, part.id, part.rows, first, slice, true, &written);
                if (first == 0 && written) {
                    ++already;
                    break;
                }
            }
        }
    } catch (const DbError& e) {
        outcome.rowsWritten = rows;
        return finishWith(Outcome::Failed, uiString(1130).arg(m_path, e.description()));
    }
    file.close();
    debugLine(finish(parts, rows, already, &outcome));
    return outcome;
}

QString PendingRecords::dataFolderPath(const QString& installRoot)
{
    const QByteArray root = QDir(installRoot).absolutePath().toUtf8();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QStringLiteral("%1/Varnick/Pending-%2.records")
        .arg(data, QString::fromLatin1(
                       QCryptographicHash::hash(root, QCryptographicHash::Sha256).toHex().left(16)));
}

QStringList PendingRecords::importPaths(const QString& installRoot)
{
    QStringList paths{InstallFolder::at(installRoot).pendingRecordsPath()};
    const QString data = dataFolderPath(installRoot);
    if (!paths.contains(data))
        paths << data;
    return paths;
}

QStringList PendingRecords::standardErrorLines(const QList<CALL_ITEM>& rows)
{
    const QList<QByteArray> lines = (kHeader + batchText(QUuid::createUuid(), rows)).split('\n');
    QStringList out;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        out << QString::fromLatin1(kLogMark) + QString::number(i + 1) + QStringLiteral(": ") +
                   QString::fromUtf8(lines.at(i));
    return out;
}

bool PendingRecords::fromLog(const QByteArray& log, QByteArray* file, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (log.startsWith(kHeader)) {
        *file = log;
        return true;
    }
    file->clear();
    QByteArray batches;
    qint64 expected = 0;
    qint64 lineNo = 0;
    for (const QByteArray& logLine : log.split('\n')) {
        ++lineNo;
        const qsizetype mark = logLine.indexOf(kLogMark);
        if (mark < 0)
            continue;
        const QByteArray rest = logLine.mid(mark + qsizetype(sizeof(kLogMark)) - 1);
        const qsizetype colon = rest.indexOf(": ");
        bool ok = false;
        const qint64 n = colon > 0 ? rest.left(colon).toLongLong(&ok) : 0;
        if (!ok)
            return fail(
                QStringLiteral("line %1 of the log: no number after \"%2\"").arg(lineNo).arg(kLogMark));
        const QByteArray text = rest.mid(colon + 2);
        if (n == 1) {
            if (text + '\n' != kHeader)
                return fail(
                    QStringLiteral("line %1 of the log: a list starts without its first line").arg(lineNo));
            expected = 2;
            continue;
        }
        if (n != expected)
            return fail(QStringLiteral("line %1 of the log: line %2 of a list follows line %3")
                            .arg(lineNo)
                            .arg(n)
                            .arg(expected - 1));
        batches += text + '\n';
        ++expected;
    }
    if (expected == 0)
        return fail(
            QStringLiteral("no call records: neither a file of them nor lines \"%1…\"").arg(kLogMark));
    *file = kHeader + batches;
    return true;
}

PendingRecords::Kept PendingRecords::keep(const QString& installRoot, const QList<CALL_ITEM>& rows,
                                          const QString& why)
{
    Kept kept;
    QStringList failures;
    const QString count = QString::number(rows.size());
    const QStringList paths = importPaths(installRoot);
    for (const QString& path : paths) {
        if (path != paths.first())
            InstallFolder::makePrivateDir(QFileInfo(path).absolutePath());
        QString error;
        if (PendingRecords(path).append(rows, &error)) {
            kept.place = failures.isEmpty() ? Kept::InstallFolder : Kept::DataFolder;
            kept.path = path;
            kept.message = uiString(1131).arg(why, path, count);
            if (!failures.isEmpty())
                kept.message += QStringLiteral(" (%1)").arg(failures.join(QStringLiteral("; ")));
            debugLine(kept.message);
            return kept;
        }
        failures << error;
    }
    kept.place = Kept::StandardError;
    kept.message =
        uiString(1132).arg(why, failures.join(QStringLiteral("; ")), count, QDir(installRoot).absolutePath());
    debugLine(kept.message);
    for (const QString& line : standardErrorLines(rows))
        debugLine(line);
    return kept;
}
