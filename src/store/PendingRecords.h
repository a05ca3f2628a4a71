#pragma once

#include "CallItem.h"

#include <QList>
#include <QString>
#include <QUuid>

class Database;
class QIODevice;

// Call records the database still refused when the program ended, kept in
// Pending.records in the installation folder until the next start writes
// them to TB_CallRecord.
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
// and \r. No row line starts with "batch ", so a reader that meets a damaged
// batch finds the next one at its first line.
//
// Rows are written in slices; the transaction that writes a slice notes in
// TB_Config (key "Pending.records <uuid>") how many rows of its batch are
// written, and rows already noted are never written again, so a crash or an
// exit at any point loses nothing and doubles nothing.
//
// The file and the folders it may go to are the user's alone (mode 0600).
class PendingRecords
{
public:
    static constexpr const char* FileName = "Pending.records";
    // Rows written in one transaction.
    static constexpr int SliceRows = 2000;

    struct Batch
    {
        QUuid id;
        QList<CALL_ITEM> rows;
    };

    // One stretch of a file: an intact batch, or lines that could not be read.
    struct Part
    {
        qint64 offset = 0; // of its first line
        qint64 size = 0;   // bytes, up to and including its last line break
        bool intact = false;
        // For an intact batch:
        QUuid id;
        qint64 rows = 0;
        qint64 firstRow = 0; // offset of its first row line
        // For a damaged stretch: why, with its line number.
        QString why;
    };

    // The parts of a whole file. A file without the first line holds no
    // batch: it is one damaged part.
    struct Scan
    {
        QList<Part> parts;
        qint64 size = 0;
        qint64 intactRows() const;
        int damagedParts() const;
        // Not even the first line is there: the file is one damaged part.
        bool unreadable() const
        {
            return parts.size() == 1 && !parts.first().intact && parts.first().offset == 0;
        }
        // The reasons of the damaged parts, joined.
        QString damage() const;
    };

    struct Outcome
    {
        enum Status
        {
            NoFile,   // nothing was waiting
            Imported, // every batch is in the table; the file is gone (or goes at the next start)
            Failed,   // the database refused: the rows not written wait in the file for the next start
            Damaged,  // part of the file could not be read: it was set aside, the intact batches were written
        };
        Status status = NoFile;
        qint64 rowsWritten = 0;
        int batchesAlreadyWritten = 0; // found noted: written before the file could be removed
        QString setAsideAs;            // where the damaged parts went; empty when none (or not moved)
        QString message;               // why, for Failed and Damaged
    };

    // Where rows were kept at exit.
    struct Kept
    {
        enum Place
        {
            InstallFolder, // Pending.records beside the database
            DataFolder,    // the user's data folder, when the installation folder took nothing
            StandardError, // only listed on standard error, for varnick-admin import
        };
        Place place = InstallFolder;
        QString path;    // the file, for the first two
        QString message; // one line for the log, naming the place and what failed on the way
    };

    explicit PendingRecords(const QString& filePath) : m_path(filePath) {}

    QString path() const { return m_path; }

    // Adds the rows as a new batch. The file is written anew beside the old
    // one (its former batches, then the new one), every write checked,
    // flushed to disk and read back before it replaces the old file, so the
    // file never holds half a batch and a failure leaves the old one as it
    // was. Nothing to add is no failure. false with *error when it could not
    // be written.
    bool append(const QList<CALL_ITEM>& rows, QString* error = nullptr);

    // Every intact batch of the file; false with *error when a part of it is
    // damaged or it cannot be read. A missing file holds no batch.
    bool read(QList<Batch>* batches, QString* error = nullptr) const;

    // Writes the file's rows not yet noted, slice by slice, sets aside its
    // damaged parts, then removes the file. One debug line tells the outcome
    // unless there was no file.
    Outcome importInto(Database& db);

    // Keeps rows at exit: in the installation folder, else in the user's
    // data folder, else on standard error (every line of a one-batch file,
    // numbered, as `varnick-admin import` reads it back). Writes one debug
    // line naming the place.
    // `why` is the database's reason for refusing them.
    static Kept keep(const QString& installRoot, const QList<CALL_ITEM>& rows, const QString& why);
    // Where keep() puts rows the installation folder did not take.
    static QString dataFolderPath(const QString& installRoot);
    // Every file the next start imports, in order.
    static QStringList importPaths(const QString& installRoot);
    // The lines of a file of rows as they go to standard error.
    static QStringList standardErrorLines(const QList<CALL_ITEM>& rows);
    // A file's bytes again from a log holding standardErrorLines() (any text
    // before each line is skipped), or a file's bytes as they are. false with
    // *error when lines are missing or none is there.
    static bool fromLog(const QByteArray& log, QByteArray* file, QString* error = nullptr);

    // The TB_Config key that notes a written batch.
    static QString batchKey(const QUuid& id);

    // The parts of a file; false with *error when it cannot be read.
    static bool scan(QIODevice& in, Scan* result, QString* error = nullptr);
    // Reads `count` rows of an intact batch from where the device stands
    // (seek to the part's firstRow for its first row).
    static bool readRows(QIODevice& in, qint64 count, QList<CALL_ITEM>* rows);
    // Writes rows [first, first + rows.size()) of a batch of `batchRows` rows
    // in one transaction, leaving out those already noted; returns how many
    // it wrote. *alreadyWritten is set when the note says the whole batch was
    // written before. waitForLocks false: a lock another connection holds
    // fails at once. Throws DbError.
    static qint64 writeSlice(Database& db, const QUuid& id, qint64 batchRows, qint64 first,
                             const QList<CALL_ITEM>& rows, bool waitForLocks, bool* alreadyWritten = nullptr);
    // After every intact batch is written: the damaged parts go to a file
    // beside this one, then this file goes. Returns the debug line.
    QString finish(const Scan& scan, qint64 rowsWritten, int already, Outcome* outcome) const;

private:
    // Renames a damaged file beside itself; returns the new path, empty when
    // it could not be moved.
    QString setAside() const;
    // A free name beside the file for its damaged parts.
    QString asideName() const;

    QString m_path;
};
