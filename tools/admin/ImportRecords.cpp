/*
 * Imports kept call records into an installation's database. The folder must hold an installation;
 * the input, a records file or a log of its lines, is turned into records-file bytes by
 * PendingRecords::fromLog, written under the records file name into a temporary folder and
 * imported from there by PendingRecords::importInto. Debug lines printed during the import are
 * captured, so that the last one can explain a failure that brings no message of its own.
 */
#include "ImportRecords.h"

#include "Database.h"
#include "DebugOutput.h"
#include "Installation.h"
#include "PendingRecords.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

bool importRecords(const QString& folderPath, const QByteArray& input, ImportSummary* summary, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QString why;
    if (!installationAddress(folderPath, &why))
        return fail(why);
    QByteArray bytes;
    if (!PendingRecords::fromLog(input, &bytes, &why))
        return fail(why);
    std::unique_ptr<Database> db = openInstallationDatabase(folderPath, &why);
    if (!db)
        return fail(why);

    // The rows are read from a private copy, so that what was given stays as it was.
    QTemporaryDir temp;
    const QString path = temp.filePath(QLatin1String(PendingRecords::FileName));
    QFile file(path);
    if (!temp.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    file.close();
    QString outcomeLine;
    // The sink keeps only the latest line and refers to a local variable, so it is removed again
    // right after the import.
    setDebugSink([&outcomeLine](const QString& line) { outcomeLine = line; });
    const PendingRecords::Outcome outcome = PendingRecords(path).importInto(*db);
    setDebugSink(nullptr);
    summary->rows = outcome.rowsWritten;
    summary->batchesAlreadyWritten = outcome.batchesAlreadyWritten;
    switch (outcome.status) {
    case PendingRecords::Outcome::Imported:
        return true;
    case PendingRecords::Outcome::Damaged: {
        QBuffer buffer(&bytes);
        PendingRecords::Scan scan;
        buffer.open(QIODevice::ReadOnly);
        PendingRecords::scan(buffer, &scan);
        summary->damage = scan.damage();
        // Damaged input still succeeds when any row was written or any batch had been written
        // before; fail is reached only when neither holds.
        return outcome.rowsWritten > 0 || outcome.batchesAlreadyWritten > 0 ||
               fail(QStringLiteral("no call record could be read: %1").arg(summary->damage));
    }
    default:
        return fail(outcome.message.isEmpty() ? outcomeLine : outcome.message);
    }
}
