#pragma once

#include "CallEvent.h"
#include "Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>

// One entry of the calls journal.
struct JournalEntry
{
    enum Kind : quint8
    {
        Event = 1,  // a press or a cancel (key 10) as the line received it
        Opened = 2, // what the board made of a press: names and staff
        Closed = 3, // a call the board closed, with what its record holds
    };

    Kind kind = Event;
    quint64 seq = 0;   // its number in the journal, rising; given by append()
    qint64 wallMs = 0; // wall-clock milliseconds since the epoch when kept

    // Event: the press or cancel (its Id and WallMs are seq and wallMs).
    CALL_EVENT event;

    // Opened and Closed: the call, by the seq of the Event that opened it.
    quint64 callId = 0;
    // Opened:
    QString callerName;
    QString layerName;
    QString serPersonnel;
    // Closed:
    qint32 state = 0; // 2 cancelled, 5 at the final threshold
    quint32 procTime = 0;
    quint32 responseTime = 0;
    QString procPersonnel;

    bool operator==(const JournalEntry&) const = default;
};

// The calls journal, Calls.journal beside the database: every call event the
// program acknowledges is appended here, and flushed to the disk, before its
// acknowledgement leaves, so that open calls and calls not yet recorded
// survive a crash or a power cut. It never waits on the database.
//
// The file is binary, little-endian: a header (the magic "VNCJ", the format
// number, the journal's UUID and a CRC-32 of those), then the entries, each
// as its payload's length, the payload's CRC-32 and the payload. A last
// entry cut short (a power cut in the middle of a write) is cut off when the
// journal is opened; damage anywhere else sets the whole file aside as
// Calls.journal.damaged and a new journal begins. A file of a newer format
// is left untouched, and nothing is kept while it is there.
//
// Every function may be called from any thread.
class CallJournal
{
public:
    static constexpr const char* FileName = "Calls.journal";
    static constexpr quint16 Format = 1;

    struct Opened
    {
        QList<JournalEntry> entries; // the entries read, in file order
        bool tornTail = false;       // a last entry cut short was cut off
        QString setAsideAs;          // where a damaged file went; empty when none was
        QString problem;             // why entries are not being kept; empty when they are
    };

    // The journal in `folder` (the installation folder); nothing is read
    // before open().
    explicit CallJournal(const QString& folder, const Clock& clock = Clock::system());
    ~CallJournal();
    CallJournal(const CallJournal&) = delete;
    CallJournal& operator=(const CallJournal&) = delete;

    // Reads the journal (making a new one when there is none) and readies it
    // for appending. Entries of a file set aside are read up to the damage.
    Opened open();

    // Appends an entry: gives it the next seq (returned) and its wallMs when
    // it has none. With `durable`, returns only once the entry and all before
    // it are on the disk (fdatasync). When the entry cannot be written (a full
    // disk, a read-only folder) it still gets its seq; problem() says why
    // until a compact() succeeds, and entries appended meanwhile are not
    // written (the caller's compact() writes the whole state again).
    quint64 append(JournalEntry entry, bool durable);
    // Puts everything appended so far on the disk; false when it failed.
    bool sync();

    // Rewrites the journal as `keep` (entries with the seqs they have) and
    // every entry appended after seq `through` (those are kept even when the
    // caller has not seen them yet). Written beside and renamed over the
    // journal, so a crash keeps either the old or the new file. Clears the
    // problem when it succeeds.
    bool compact(const QList<JournalEntry>& keep, quint64 through);

    // The next seq is above `seq` (a number the database already holds).
    void reserveThrough(quint64 seq);

    QString path() const;
    QUuid id() const;
    quint64 lastSeq() const;
    // Bytes in the file now.
    qint64 size() const;
    // Why entries are not being kept right now; empty when they are.
    QString problem() const;

    // An entry as bytes and back (exposed for the benchmarks and the fuzzer).
    static QByteArray encode(const JournalEntry& entry);
    static bool decode(const QByteArray& payload, JournalEntry* entry);

private:
    // implementation details are the implementer's
};
