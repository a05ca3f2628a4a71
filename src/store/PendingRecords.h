#pragma once

#include "CallItem.h"

#include <QList>
#include <QString>
#include <QUuid>

class Database;

// Call records the database still refused when the program ended, kept in
// Pending.records in the installation folder until the next start writes
// them to TB_CallRecord, before anything else.
//
// The file is UTF-8 text, every line ending in LF:
//
//     Varnick pending call records 1
//     batch <uuid> <number of rows>
//     <row>
//     ...
//     end <SHA-256 of the batch's row lines, LFs included, in lower-case hex>
//
// with one batch for each time rows were kept. A row holds the columns of
// TB_CallRecord but ID (the database gives each row its ID when it writes it),
// separated by tabs: CallDate, CallTime, Addr, CallerName, LayerName, SERType,
// SERPersonnel, ResponseTime, ProcTime, State, ProcPersonnel, Remark. Numbers
// are decimal; in texts a backslash, tab, LF and CR are written \\, \t, \n
// and \r.
//
// A batch is written in the same transaction that notes its id in TB_Config
// (key "Pending.records <uuid>"), and a batch whose id is noted is never
// written again, so a crash between that commit and the removal of the file
// loses nothing and doubles nothing.
class PendingRecords
{
public:
    static constexpr const char* FileName = "Pending.records";

    struct Batch
    {
        QUuid id;
        QList<CALL_ITEM> rows;
    };

    struct Outcome
    {
        enum Status
        {
            NoFile,   // nothing was waiting
            Imported, // every batch is in the table; the file is gone (or goes at the next start)
            Failed,   // the database refused: nothing was written, the file stays for the next start
            Damaged,  // the file could not be read: nothing was written, the file was set aside
        };
        Status status = NoFile;
        int rowsWritten = 0;
        int batchesAlreadyWritten = 0; // found noted: written before the file could be removed
        QString message;               // why, for Failed and Damaged
    };

    explicit PendingRecords(const QString& filePath) : m_path(filePath) {}

    QString path() const { return m_path; }

    // Adds the rows as a new batch. The file is written whole, its former
    // batches and the new one, and replaces the old file in one step, so it
    // never holds half a batch. A damaged file found there is set aside first.
    // Nothing to add is no failure. false with *error when it could not be written.
    bool append(const QList<CALL_ITEM>& rows, QString* error = nullptr);

    // Every batch of the file; false with *error when it is damaged or cannot
    // be read. A missing file holds no batch.
    bool read(QList<Batch>* batches, QString* error = nullptr) const;

    // Writes the file's batches not yet noted, in one transaction, then
    // removes the file. One debug line tells the outcome unless there was no file.
    Outcome importInto(Database& db);

    // The TB_Config key that notes a written batch.
    static QString batchKey(const QUuid& id);

private:
    // Renames a damaged file beside itself; returns the new path, empty when
    // it could not be moved.
    QString setAside() const;

    QString m_path;
};
