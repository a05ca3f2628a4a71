#include "TestSupport.h"

#include "PendingImport.h"
#include "Schema.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

TempDatabase::TempDatabase()
{
    m_db = Database::create(path(), QString::fromLatin1(Key));
    Schema::create(*m_db);
}

void execSql(Database& db, const QString& sql)
{
    db.exec(sql);
}

qint64 scalar(Database& db, const QString& sql)
{
    Statement query = db.prepare(sql);
    return query.next() ? query.int64(0) : -1;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeKeptRecords(Database& db, const QString& installRoot)
{
    PendingImport import(db, PendingRecords::importPaths(installRoot));
    bool done = false;
    QObject::connect(&import, &PendingImport::finished, [&done] { done = true; });
    import.start();
    if (!import.isRunning())
        return true; // nothing was kept
    const QDeadlineTimer deadline(30000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(2);
    }
    return done;
}
