#pragma once

#include <QList>
#include <QString>

#include <functional>

struct CopySummary
{
    struct Table
    {
        QString name;
        qint64 rows = 0;
    };
    QString from; // the databases as messages name them
    QString to;
    QList<Table> tables;
    qint64 rows = 0;
};

// Whether a FROM or TO of copy is a connection string (it holds "=" or is a
// postgresql:// address) rather than an installation folder.
bool isConnectionString(const QString& text);

// Copies every table of an installation from one database to another, each
// an installation folder (the database its Varnick.ini names) or a site
// database's connection string. The target must hold no rows: a folder
// without a database gets a new encrypted file (and a Varnick.ini with a key
// of its own when it has none), a site database without tables gets them.
// Everything is written in one transaction on the target, which is committed
// only when every table's row count and checksum there equal the source's;
// otherwise nothing is written. `progress` receives a line now and then on
// long tables.
bool copyDatabase(const QString& from, const QString& to, CopySummary* summary, QString* error,
                  const std::function<void(const QString&)>& progress = {});
