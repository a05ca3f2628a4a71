#pragma once

#include <QByteArray>
#include <QString>

// What `varnick-admin import` wrote.
struct ImportSummary
{
    qint64 rows = 0;
    int batchesAlreadyWritten = 0;
    QString damage; // why parts of the input could not be read; empty when none
};

// Writes call records kept at an exit into the installation's database:
// `input` is a Pending.records file, or a log holding the numbered lines the
// program writes to standard error when no file could take them. A batch
// already written (noted in TB_Config) is not written again, so the same
// input may be imported twice. false with *error when nothing could be
// written; damaged parts are named in summary->damage while the intact ones
// are written.
bool importRecords(const QString& folder, const QByteArray& input, ImportSummary* summary, QString* error);
