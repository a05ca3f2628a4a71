#include "PendingRecords.h"

#include "CallRecords.h"
#include "Database.h"
#include "DebugOutput.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <limits>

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

// Every batch of a whole file, or false and why not.
bool parse(const QByteArray& bytes, QList<PendingRecords::Batch>* batches, QString* why)
{
    auto fail = [why](const QString& text) {
        *why = text;
        return false;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("the file is empty"));
    if (!bytes.startsWith(kHeader))
        return fail(
            QStringLiteral("the first line is not \"%1\"").arg(QString::fromLatin1(kHeader.trimmed())));
    if (!bytes.endsWith('\n'))
        return fail(QStringLiteral("the file is cut short"));

    QList<QByteArray> lines = bytes.mid(kHeader.size()).split('\n');
    lines.removeLast(); // after the last line break
    QSet<QUuid> seen;
    qsizetype i = 0;
    while (i < lines.size()) {
        const qsizetype lineNo = i + 2;
        const QList<QByteArray> head = lines[i].split(' ');
        bool countOk = false;
        const int count = head.size() == 3 ? head[2].toInt(&countOk) : 0;
        const QUuid id = head.size() == 3 ? QUuid::fromString(QLatin1String(head[1])) : QUuid();
        if (head.size() != 3 || head[0] != "batch" || id.isNull() || !countOk || count < 1)
            return fail(QStringLiteral("line %1 starts no batch").arg(lineNo));
        if (seen.contains(id))
            return fail(QStringLiteral("line %1 repeats batch %2").arg(lineNo).arg(id.toString()));
        seen.insert(id);
        if (i + 1 + count >= lines.size())
            return fail(QStringLiteral("the batch of line %1 is cut short").arg(lineNo));

        PendingRecords::Batch batch;
        batch.id = id;
        QByteArray rowBytes;
        for (int n = 1; n <= count; ++n) {
            const QByteArray& line = lines[i + n];
            CALL_ITEM row;
            if (!parseRow(line, &row))
                return fail(QStringLiteral("line %1 is no call record").arg(lineNo + n));
            rowBytes += line + '\n';
            batch.rows.append(row);
        }
        if (lines[i + 1 + count] != "end " + checksum(rowBytes))
            return fail(QStringLiteral("the batch of line %1 does not match its checksum").arg(lineNo));
        batches->append(batch);
        i += count + 2;
    }
    return true;
}

} // namespace

QString PendingRecords::batchKey(const QUuid& id)
{
    return QStringLiteral("Pending.records ") + id.toString(QUuid::WithoutBraces);
}

bool PendingRecords::read(QList<Batch>* batches, QString* error) const
{
    batches->clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    QString why;
    if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    else if (!parse(file.readAll(), batches, &why))
        batches->clear();
    if (why.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(m_path, why);
    return false;
}

QString PendingRecords::setAside() const
{
    for (int n = 1; n < 1000; ++n) {
        const QString target =
            m_path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (QFileInfo::exists(target))
            continue;
        return QFile::rename(m_path, target) ? target : QString();
    }
    return {};
}

bool PendingRecords::append(const QList<CALL_ITEM>& rows, QString* error)
{
    if (rows.isEmpty())
        return true;
    QByteArray content = kHeader;
    QFile old(m_path);
    if (old.exists()) {
        QByteArray bytes;
        QList<Batch> batches;
        QString why;
        if (old.open(QIODevice::ReadOnly))
            bytes = old.readAll();
        old.close();
        if (parse(bytes, &batches, &why)) {
            content = bytes;
        } else {
            const QString aside = setAside();
            debugLine(
                QStringLiteral("%1: %2; set aside as %3, the new call records go into a new file")
                    .arg(m_path, why, aside.isEmpty() ? QStringLiteral("(could not be moved)") : aside));
            if (aside.isEmpty()) {
                if (error)
                    *error = QStringLiteral("%1: damaged and could not be set aside").arg(m_path);
                return false;
            }
        }
    }
    content += batchText(QUuid::createUuid(), rows);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

PendingRecords::Outcome PendingRecords::importInto(Database& db)
{
    Outcome outcome;
    QFile file(m_path);
    if (!file.exists())
        return outcome;

    auto finish = [&outcome](Outcome::Status status, const QString& message) {
        outcome.status = status;
        outcome.message = message;
        debugLine(message);
        return outcome;
    };
    if (!file.open(QIODevice::ReadOnly))
        return finish(Outcome::Failed, QStringLiteral("%1: %2; the call records kept there wait for the next "
                                                      "start")
                                           .arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();

    QList<Batch> batches;
    QString why;
    if (!parse(bytes, &batches, &why)) {
        const QString aside = setAside();
        return finish(Outcome::Damaged,
                      QStringLiteral("%1: %2; no call record of it was written, the file %3")
                          .arg(m_path, why,
                               aside.isEmpty() ? QStringLiteral("could not be set aside")
                                               : QStringLiteral("was set aside as %1").arg(aside)));
    }

    int rows = 0;
    int already = 0;
    try {
        Transaction transaction(db);
        Statement noted = db.prepare(QStringLiteral("SELECT count(*) FROM TB_Config WHERE PName=?1"));
        Statement note = db.prepare(QStringLiteral("INSERT INTO TB_Config (PName, PValue) VALUES (?1, ?2)"));
        CallRecords records(db);
        for (const Batch& batch : batches) {
            noted.reset();
            noted.bind(1, batchKey(batch.id));
            const bool written = noted.next() && noted.int64(0) > 0;
            noted.reset();
            if (written) {
                ++already;
                continue;
            }
            for (const CALL_ITEM& row : batch.rows)
                records.insert(row);
            note.reset();
            note.bind(1, batchKey(batch.id)).bind(2, QByteArray::number(batch.rows.size())).run();
            rows += static_cast<int>(batch.rows.size());
        }
        transaction.commit();
    } catch (const DbError& e) {
        return finish(
            Outcome::Failed,
            QStringLiteral("%1: the call records kept there could not be written (%2); they wait for "
                           "the next start")
                .arg(m_path, e.description()));
    }

    outcome.status = Outcome::Imported;
    outcome.rowsWritten = rows;
    outcome.batchesAlreadyWritten = already;
    QString line =
        QStringLiteral("%1: %2 call records kept at the last exit were written").arg(m_path).arg(rows);
    if (already > 0)
        line += QStringLiteral("; %1 batches had been written before").arg(already);
    if (!QFile::remove(m_path))
        line += QStringLiteral("; the file could not be removed, its batches are noted as written");
    debugLine(line);
    return outcome;
}
