#include "TestSupport.h"

#include "Schema.h"

#include <QFile>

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
