#include "ImportRecords.h"

#include "Database.h"
#include "DebugOutput.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "PendingRecords.h"
#include "Schema.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

bool importRecords(const QString& folderPath, const QByteArray& input, ImportSummary* summary, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const InstallFolder folder = InstallFolder::at(folderPath);
    if (!QFileInfo::exists(folder.iniPath()) || !QFileInfo::exists(folder.databasePath()))
        return fail(QStringLiteral("%1: no installation (Varnick.ini and Varnick.db)").arg(folderPath));
    QByteArray bytes;
    QString why;
    if (!PendingRecords::fromLog(input, &bytes, &why))
        return fail(why);

    InstallSettings settings;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &why))
        return fail(why);
    std::unique_ptr<Database> db = Database::open(folder.databasePath(), settings.databasePassword, &why);
    if (!db)
        return fail(why);
    try {
        const QStringList missing = Schema::missingTables(*db);
        if (!missing.isEmpty())
            return fail(QStringLiteral("%1: not a Varnick database").arg(folder.databasePath()));
    } catch (const DbError& e) {
        return fail(e.description());
    }

    // The rows are read from a private copy, so that what was given stays as it was.
    QTemporaryDir temp;
    const QString path = temp.filePath(QLatin1String(PendingRecords::FileName));
    QFile file(path);
    if (!temp.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    file.close();
    QString outcomeLine;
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
        return outcome.rowsWritten > 0 || outcome.batchesAlreadyWritten > 0 ||
               fail(QStringLiteral("no call record could be read: %1").arg(summary->damage));
    }
    default:
        return fail(outcome.message.isEmpty() ? outcomeLine : outcome.message);
    }
}
