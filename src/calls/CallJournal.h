#pragma once

#include "CallEvent.h"
#include "Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>
#include <utility>
#include <vector>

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

    // Every field, the event's included.
    bool operator==(const JournalEntry&) const;
};

// The calls journal, Calls.journal beside the database: every call event the
// program acknowledges is appended here, and flushed to the disk, before its
// acknowledgement leaves, so that open calls and calls not yet recorded
// survive a crash or a power cut. It never waits on the database.
//
// The file is binary, little-endian:
//   header  "VNCJ", u16 format (1), u16 0, the journal's UUID (16 bytes,
//           RFC 4122 order), u32 CRC-32 of the 24 bytes before it
//   entry   u32 payload length, u32 CRC-32 of the payload, the payload
//   payload u8 kind, u64 seq, i64 wallMs, then by kind
//           Event:  u16 Addr, i32 Date, u32 Time, u8 KeyCode, u8 Aux, Text
//           Opened: u64 callId, callerName, layerName, serPersonnel
//           Closed: u64 callId, i32 state, u32 procTime, u32 responseTime,
//                   procPersonnel
// Texts are a u16 byte count and UTF-8 (cut at 16,000 bytes); a payload
// is at most 64 KiB. CRC-32 is the common one (reflected 0xEDB88320).
//
// A last entry cut short (a power cut in the middle of a write: the entry
// runs past the end of the file, or it fails its CRC with nothing but zeros
// after it, or only zeros follow the last whole entry) is cut off when the
// journal is opened; damage anywhere else sets the whole file aside as
// Calls.journal.damaged (-2, -3 ... when that exists) and a new journal
// begins. A file of a newer format is left untouched, and nothing is kept
// while it is there.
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
    // for appending. Entries of a file set aside are read up to the damage;
    // the new journal holds them once a compact() keeps them. A journal that
    // cannot be read is left in place (problem() says why) until a compact()
    // sets it aside as damaged and begins anew.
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
    enum class Header
    {
        Good,
        Damaged,
        Newer,
    };
    struct Scan;

    static void encodeInto(QByteArray& out, const JournalEntry& entry);
    static void frameInto(QByteArray& out, const JournalEntry& entry);
    static QByteArray headerBytes(const QUuid& id);
    static Header readHeader(const QByteArray& bytes, QUuid* id, quint16* format);
    static Scan scan(const QByteArray& bytes);

    // The following run with m_mutex held.
    bool writeWhole(const QByteArray& bytes, QString* why);
    bool setAside(QString* aside, QString* why);
    bool newerFileStillThere() const;
    void closeFd();

    const QString m_folder;
    const QString m_path;
    const Clock& m_clock;

    mutable std::mutex m_mutex;
    int m_fd = -1; // the journal, open for appending; -1 when entries are not written
    QUuid m_id;    // the journal's UUID
    quint64 m_lastSeq = 0;
    qint64 m_size = 0;             // bytes of good entries in the file
    bool m_unsynced = false;       // written since the last fdatasync
    bool m_newer = false;          // the file is of a newer format: left alone
    bool m_damagedInPlace = false; // a damaged file could not be set aside yet
    QString m_problem;

    // The entries appended since the last compaction, framed as in the file,
    // one after the other in seq order, with each one's seq and offset.
    QByteArray m_recent;
    std::vector<std::pair<quint64, qsizetype>> m_recentAt;
};
