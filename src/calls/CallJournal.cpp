/*
 * Keeps call entries in an append-only file: a 28-byte header, then frames that each hold a
 * length, a CRC and a little-endian payload of kind, sequence number, wall time and the kind's own
 * fields. open() scans the file, cuts off a torn tail, sets a damaged file aside or leaves a
 * newer-format file alone, and then reopens it for appending. append() numbers each entry under
 * the mutex, keeps its frame in m_recent and writes it, syncing when asked; after a failed write
 * the file is cut back and later entries stay only in memory. compact() rewrites the whole file
 * through a temporary file with the entries kept plus the recent frames numbered after `through`.
 */
#include "CallJournal.h"

#include "DebugOutput.h"
#include "InstallFolder.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = {'V', 'N', 'C', 'J'};
// 4 bytes of magic, 2 of format, 2 of zero, 16 of UUID and 4 of CRC make 28.
constexpr qsizetype kHeaderSize = 28; // magic, format, zero, UUID, CRC
constexpr qsizetype kFrameSize = 8;   // length and CRC before each payload
// 1 byte of kind, 8 of seq and 8 of wall time make 17; scan() treats any shorter length as
// impossible.
constexpr qsizetype kMinPayload = 17; // kind, seq, wallMs
constexpr qsizetype kMaxPayload = 65536;
// Four texts of at most 16000 bytes, each with 2 count bytes, come to 64008, which leaves room for
// the fixed fields below 65536.
constexpr qsizetype kMaxText = 16000; // four texts stay below kMaxPayload
// Room for the largest frame one append can add: four texts with their counts, 64 bytes for the
// fixed fields, and the frame's own 8 bytes.
constexpr qsizetype kRecentSlack = 4 * (kMaxText + 2) + 64 + kFrameSize;

constexpr std::array<quint32, 256> makeCrcTable()
{
    // Each table entry is the remainder of one byte value after eight bit steps, so crc32() needs
    // only one lookup per byte.
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

quint32 crc32(const char* data, qsizetype size)
{
    // The register starts as all ones and is inverted at the end, so leading zero bytes still
    // change the result.
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = kCrcTable[(c ^ static_cast<quint8>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Zeros (or nothing) to the end of the file: space a power cut gave the
// file before the bytes in it arrived.
bool onlyZeros(const char* from, const char* end)
{
    // An empty range also counts, since all_of is true when there are no bytes to check.
    return std::all_of(from, end, [](char c) { return c == 0; });
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    // Always little-endian, whatever the host's byte order, so a file reads the same on any
    // machine.
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// A u16 byte count and the UTF-8, cut at kMaxText bytes on a character's
// start. Encoded straight into `out`: no text of its own is made.
void putText(QByteArray& out, const QString& text)
{
    const qsizetype at = out.size();
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    // Two bytes for the count, then the encoder's worst-case size; the unused part is dropped once
    // the real length is known.
    out.resize(at + 2 + encoder.requiredSpace(text.size()));
    char* start = out.data() + at + 2;
    qsizetype length = encoder.appendToBuffer(start, text) - start;
    if (length > kMaxText) {
        length = kMaxText;
        // start[length] is the first byte that would be dropped; while it is a continuation byte
        // (10xxxxxx), the cut moves back. Example: a three-byte character starting at byte 15999
        // gives length 15999, so the whole character is dropped instead of being split.
        while (length > 0 && (static_cast<quint8>(start[length]) & 0xC0) == 0x80)
            --length;
    }
    // The count is written last because the length is known only after encoding and cutting.
    qToLittleEndian(static_cast<quint16>(length), out.data() + at);
    out.resize(at + 2 + length);
}

// Reads a payload front to back; any read past its end fails it.
class Reader
{
public:
    Reader(const char* data, qsizetype size) : m_data(data), m_left(size) {}

    template <typename T> T get()
    {
        // A short read sets m_left to -1, so every later read fails as well and done() stays
        // false.
        if (m_left < qsizetype(sizeof(T))) {
            m_left = -1;
            return T();
        }
        const T value = qFromLittleEndian<T>(m_data);
        m_data += sizeof(T);
        m_left -= sizeof(T);
        return value;
    }

    QString text()
    {
        const qsizetype length = get<quint16>();
        // After a failed count read, length is 0 and m_left is -1, so this check fails too.
        if (m_left < length) {
            m_left = -1;
            return {};
        }
        const QString value = QString::fromUtf8(m_data, length);
        m_data += length;
        m_left -= length;
        return value;
    }

    // Everything read, nothing left over.
    bool done() const { return m_left == 0; }

private:
    const char* m_data;
    qsizetype m_left;
};

bool decodePayload(const char* data, qsizetype size, JournalEntry* entry)
{
    Reader in(data, size);
    JournalEntry e;
    // The three common fields are read first for every kind; an unknown kind is rejected only at
    // the switch.
    const quint8 kind = in.get<quint8>();
    e.seq = in.get<quint64>();
    e.wallMs = in.get<qint64>();
    switch (kind) {
    case JournalEntry::Event:
        e.event.Addr = in.get<quint16>();
        e.event.Date = in.get<qint32>();
        e.event.Time = in.get<quint32>();
        e.event.KeyCode = in.get<quint8>();
        e.event.Aux = in.get<quint8>();
        e.event.Text = in.text();
        // An event has no number of its own: the entry's seq and wall time become its Id and
        // WallMs, as append() sets them when writing.
        e.event.Id = e.seq;
        e.event.WallMs = e.wallMs;
        break;
    case JournalEntry::Opened:
        e.callId = in.get<quint64>();
        e.callerName = in.text();
        e.layerName = in.text();
        e.serPersonnel = in.text();
        break;
    case JournalEntry::Closed:
        e.callId = in.get<quint64>();
        e.state = in.get<qint32>();
        e.procTime = in.get<quint32>();
        e.responseTime = in.get<quint32>();
        e.procPersonnel = in.text();
        break;
    default:
        return false;
    }
    // Leftover bytes or any short read mean the payload does not match its kind; scan() counts
    // that as damage.
    if (!in.done())
        return false;
    // *entry is written only on success and is left untouched on failure.
    e.kind = static_cast<JournalEntry::Kind>(kind);
    *entry = std::move(e);
    return true;
}

// write() of all of `size` bytes, retried on a signal and after a short
// write (which then reports its cause); false with errno set.
bool writeAll(int fd, const char* data, qsizetype size)
{
    // A short write advances past the bytes that were written; the next write() call then returns
    // the error itself, with errno set.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

int dataSync(int fd)
{
    int rc;
    // fdatasync flushes the data and the size needed to read it back; an interrupted call is
    // retried.
    do
        rc = ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// The folder's entry for a renamed file on the disk too; best effort (some
// file systems cannot sync a folder).
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // EINVAL means the file system cannot sync a folder; that is expected and is not logged.
    if (::fsync(fd) != 0 && errno != EINVAL)
        debugLine(QStringLiteral("%1: could not be synced: %2").arg(folder, errorText(errno)));
    ::close(fd);
}

int openForAppend(const QString& path)
{
    // No O_CREAT: the file has to exist already. open() and writeWhole() create it first. O_APPEND
    // makes every write land at the current end.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

} // namespace

// What a file holds: the entries up to the first fault and how it ends.
struct CallJournal::Scan
{
    enum End
    {
        Clean,
        Torn,    // the last entry cut short: cut the file at goodSize
        Damaged, // damage before the end (or in the header): set it aside
        Newer,   // a newer format: leave it alone
    };
    End end = Clean;
    QUuid id;
    quint16 format = 0;
    QList<JournalEntry> entries;
    // The highest seq read, so numbering continues above it even when entries are out of order.
    quint64 maxSeq = 0;
    // The offset just past the last whole entry; a Torn file is cut back to this length.
    qint64 goodSize = 0;
    QString why; // what the damage or tear is
};

bool JournalEntry::operator==(const JournalEntry& other) const
{
    // Every field is compared, the event fields included even for Opened and Closed entries, so
    // defaults have to match too.
    const CALL_EVENT& a = event;
    const CALL_EVENT& b = other.event;
    return kind == other.kind && seq == other.seq && wallMs == other.wallMs && a.Addr == b.Addr &&
           a.Date == b.Date && a.Time == b.Time && a.KeyCode == b.KeyCode && a.Aux == b.Aux &&
           a.Text == b.Text && a.Id == b.Id && a.WallMs == b.WallMs && callId == other.callId &&
           callerName == other.callerName && layerName == other.layerName &&
           serPersonnel == other.serPersonnel && state == other.state && procTime == other.procTime &&
           responseTime == other.responseTime && procPersonnel == other.procPersonnel;
}

CallJournal::CallJournal(const QString& folder, const Clock& clock)
    : m_folder(folder), m_path(QDir(folder).filePath(QString::fromLatin1(FileName))), m_clock(clock)
{
}

CallJournal::~CallJournal()
{
    // The lock keeps an append from another thread out while the last unsynced writes are flushed
    // and the file is closed.
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0 && m_unsynced)
        dataSync(m_fd);
    closeFd();
}

void CallJournal::closeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CallJournal::encodeInto(QByteArray& out, const JournalEntry& entry)
{
    // The field order has to match decodePayload() exactly; a change to one needs the same change
    // to the other.
    put<quint8>(out, entry.kind);
    put<quint64>(out, entry.seq);
    put<qint64>(out, entry.wallMs);
    switch (entry.kind) {
    case JournalEntry::Event:
        put<quint16>(out, entry.event.Addr);
        put<qint32>(out, entry.event.Date);
        put<quint32>(out, entry.event.Time);
        put<quint8>(out, entry.event.KeyCode);
        put<quint8>(out, entry.event.Aux);
        putText(out, entry.event.Text);
        break;
    case JournalEntry::Opened:
        put<quint64>(out, entry.callId);
        putText(out, entry.callerName);
        putText(out, entry.layerName);
        putText(out, entry.serPersonnel);
        break;
    case JournalEntry::Closed:
        put<quint64>(out, entry.callId);
        put<qint32>(out, entry.state);
        put<quint32>(out, entry.procTime);
        put<quint32>(out, entry.responseTime);
        putText(out, entry.procPersonnel);
        break;
    }
}

void CallJournal::frameInto(QByteArray& out, const JournalEntry& entry)
{
    // Eight bytes are reserved, the payload is encoded after them, and then length and CRC are
    // filled in over the payload alone. Example: an Opened entry with three empty texts has 17 + 8
    // + 6 = 31 payload bytes, 39 bytes framed.
    const qsizetype at = out.size();
    out.resize(at + kFrameSize);
    encodeInto(out, entry);
    const qsizetype length = out.size() - at - kFrameSize;
    char* frame = out.data() + at;
    qToLittleEndian(static_cast<quint32>(length), frame);
    qToLittleEndian(crc32(frame + kFrameSize, length), frame + 4);
}

QByteArray CallJournal::encode(const JournalEntry& entry)
{
    // Payload only, without a frame, the form decode() takes.
    QByteArray out;
    encodeInto(out, entry);
    return out;
}

bool CallJournal::decode(const QByteArray& payload, JournalEntry* entry)
{
    return decodePayload(payload.constData(), payload.size(), entry);
}

QByteArray CallJournal::headerBytes(const QUuid& id)
{
    QByteArray out;
    out.reserve(kHeaderSize);
    out.append(kMagic, sizeof kMagic);
    put<quint16>(out, Format);
    put<quint16>(out, 0);
    out.append(id.toRfc4122());
    // The CRC covers the 24 bytes before it.
    put<quint32>(out, crc32(out.constData(), out.size()));
    return out;
}

CallJournal::Header CallJournal::readHeader(const QByteArray& bytes, QUuid* id, quint16* format)
{
    // Only magic and format are needed to recognise a newer file, whose header may be laid out
    // differently and must not be called damaged.
    if (bytes.size() < 6 || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return Header::Damaged;
    *format = qFromLittleEndian<quint16>(bytes.constData() + 4);
    // A newer format may lay out the rest of its header as it likes.
    if (*format > Format)
        return Header::Newer;
    // An older format counts as damaged too, as does a nonzero reserved field or a header CRC that
    // does not match bytes 0 to 23.
    if (bytes.size() < kHeaderSize || *format != Format ||
        qFromLittleEndian<quint16>(bytes.constData() + 6) != 0 ||
        qFromLittleEndian<quint32>(bytes.constData() + 24) != crc32(bytes.constData(), 24))
        return Header::Damaged;
    *id = QUuid::fromRfc4122(QByteArrayView(bytes.constData() + 8, 16));
    return Header::Good;
}

CallJournal::Scan CallJournal::scan(const QByteArray& bytes)
{
    Scan result;
    switch (readHeader(bytes, &result.id, &result.format)) {
    case Header::Newer:
        result.end = Scan::Newer;
        return result;
    case Header::Damaged:
        result.end = Scan::Damaged;
        result.why = QStringLiteral("its header is damaged");
        return result;
    case Header::Good:
        break;
    }
    // Walks the frames from the end of the header and stops at the first fault; entries read
    // before it are kept.
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype at = kHeaderSize;
    auto stop = [&](Scan::End end, const QString& why) {
        result.end = end;
        result.why = QStringLiteral("%1 at byte %2").arg(why).arg(at);
    };
    while (at < size) {
        const qsizetype left = size - at;
        // Fewer than 8 bytes are left, so the frame header itself was cut.
        if (left < kFrameSize) {
            stop(Scan::Torn, QStringLiteral("an entry cut short"));
            break;
        }
        const qsizetype length = qFromLittleEndian<quint32>(data + at);
        const quint32 crc = qFromLittleEndian<quint32>(data + at + 4);
        if (length < kMinPayload || length > kMaxPayload) {
            // An impossible length followed only by zeros up to the end is space a power cut left:
            // a tear. Any other byte after it means damage.
            const bool zeros = onlyZeros(data + at, data + size);
            stop(zeros ? Scan::Torn : Scan::Damaged,
                 zeros ? QStringLiteral("zeros in place of an entry")
                       : QStringLiteral("an entry of impossible length %1").arg(length));
            break;
        }
        // The length is plausible but runs past the end of the file: the last write was cut short.
        if (length > left - kFrameSize) {
            stop(Scan::Torn, QStringLiteral("an entry cut short"));
            break;
        }
        const char* payload = data + at + kFrameSize;
        if (crc32(payload, length) != crc) {
            // A bad CRC counts as a tear only for the final entry, with nothing but zeros after
            // it; data beyond it means damage.
            const bool last = onlyZeros(payload + length, data + size);
            stop(last ? Scan::Torn : Scan::Damaged, QStringLiteral("an entry failing its CRC"));
            break;
        }
        JournalEntry entry;
        // The CRC matched, so the bytes are what was written; a payload that cannot be read is
        // damage, not a tear.
        if (!decodePayload(payload, length, &entry)) {
            stop(Scan::Damaged, QStringLiteral("an entry that cannot be read"));
            break;
        }
        result.maxSeq = std::max(result.maxSeq, entry.seq);
        result.entries.append(std::move(entry));
        at += kFrameSize + length;
    }
    // Where the scan stopped: past the last whole entry, or at 28 for a header with no entries.
    result.goodSize = at;
    return result;
}

bool CallJournal::writeWhole(const QByteArray& bytes, QString* why)
{
    // The new content goes to a temporary file that is synced and renamed over the journal, so a
    // crash leaves either the old file or the new one, whole; open() removes a leftover temporary.
    const QString temp = m_path + QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = uiString(1133).arg(temp, errorText(errno));
        return false;
    }
    InstallFolder::makePrivate(temp);
    // On failure the temporary is removed and the journal file stays as it was.
    if (!writeAll(fd, bytes.constData(), bytes.size()) || dataSync(fd) != 0) {
        *why = uiString(1134).arg(temp, errorText(errno));
        ::close(fd);
        ::unlink(tempName.constData());
        return false;
    }
    ::close(fd);
    if (::rename(tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        *why = uiString(1135).arg(temp, m_path, errorText(errno));
        ::unlink(tempName.constData());
        return false;
    }
    // The rename itself has to reach the disk, or a power cut could bring back the old file.
    syncFolder(m_folder);
    // The old descriptor still refers to the replaced file, so it is closed and the new file is
    // opened for appending.
    closeFd();
    m_size = bytes.size();
    m_unsynced = false;
    m_fd = openForAppend(m_path);
    if (m_fd < 0) {
        *why = uiString(1136).arg(m_path, errorText(errno));
        return false;
    }
    return true;
}

bool CallJournal::setAside(QString* aside, QString* why)
{
    // Tries .damaged, then .damaged-2 up to .damaged-999; when all of them exist, nothing is
    // renamed and this fails.
    for (int n = 1; n < 1000; ++n) {
        const QString target =
            m_path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (QFileInfo::exists(target))
            continue;
        if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0) {
            *why = uiString(1137).arg(m_path, errorText(errno));
            return false;
        }
        syncFolder(m_folder);
        *aside = target;
        return true;
    }
    *why = uiString(1137).arg(m_path, uiString(1138));
    return false;
}

bool CallJournal::newerFileStillThere() const
{
    // True while the file is still there but cannot be opened, or still has a newer-format header;
    // false once it is gone or holds anything else.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return file.exists();
    QUuid id;
    quint16 format = 0;
    return readHeader(file.read(kHeaderSize), &id, &format) == Header::Newer;
}

CallJournal::Opened CallJournal::open()
{
    std::lock_guard lock(m_mutex);
    Opened result;
    // Every flag and buffer starts over, so a second open() does not inherit a previous file's
    // state.
    closeFd();
    m_size = 0;
    m_unsynced = false;
    m_newer = false;
    m_damagedInPlace = false;
    m_problem.clear();
    m_recent.clear();
    m_recentAt.clear();
    ::unlink(QFile::encodeName(m_path + QStringLiteral(".new")).constData()); // a compaction cut short

    QFile file(m_path);
    const bool exists = file.exists();
    // An existing file that cannot be read gets no descriptor: appends stay in memory until
    // compact() sets the file aside.
    if (exists && !file.open(QIODevice::ReadOnly)) {
        // Kept as it is: a compaction sets it aside before it begins anew.
        m_damagedInPlace = true;
        m_id = QUuid::createUuid();
        result.problem = m_problem = uiString(1139).arg(m_path, file.errorString());
        return result;
    }
    // A missing file scans as an empty Clean result and then becomes a fresh journal.
    Scan found = exists ? scan(file.readAll()) : Scan();
    file.close();
    result.entries = std::move(found.entries);
    // The max keeps a number raised earlier by reserveThrough() from going down.
    m_lastSeq = std::max(m_lastSeq, found.maxSeq);

    bool fresh = !exists;
    switch (found.end) {
    // scan() stops at the header, so no entries come back; m_fd stays -1 and compact() writes
    // nothing while this file is still there.
    case Scan::Newer:
        m_newer = true;
        m_id = QUuid::createUuid(); // for a journal that may begin once the file is gone
        result.problem = m_problem =
            QStringLiteral("%1 was written by a newer version of Varnick (format %2); it is left as it "
                           "is, and open calls are not kept until it is moved away")
                .arg(m_path)
                .arg(found.format);
        return result;
    // Entries read before the damage are still returned. When the rename fails, the file is
    // flagged so that compact() tries setting it aside again.
    case Scan::Damaged: {
        QString why;
        if (!setAside(&result.setAsideAs, &why)) {
            m_damagedInPlace = true;
            result.problem = m_problem = why;
            debugLine(QStringLiteral("%1: %2; %3").arg(m_path, found.why, why));
            m_id = QUuid::createUuid();
            return result;
        }
        debugLine(QStringLiteral("%1: %2; set aside as %3, a new journal begins")
                      .arg(m_path, found.why, result.setAsideAs));
        fresh = true;
        break;
    }
    case Scan::Torn: {
        result.tornTail = true;
        const QByteArray name = QFile::encodeName(m_path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        // The file is cut at goodSize and synced; if that fails, it keeps its id but stays closed
        // for appending.
        if (fd < 0 || ::ftruncate(fd, found.goodSize) != 0 || dataSync(fd) != 0) {
            result.problem = m_problem = uiString(1140).arg(m_path, errorText(errno));
            debugLine(QStringLiteral("%1: %2; %3").arg(m_path, found.why, m_problem));
        } else {
            debugLine(QStringLiteral("%1: %2, cut off; the journal ends at its last whole entry (%3 bytes)")
                          .arg(m_path, found.why)
                          .arg(found.goodSize));
        }
        if (fd >= 0)
            ::close(fd);
        if (!m_problem.isEmpty()) {
            m_id = found.id;
            return result;
        }
        break;
    }
    case Scan::Clean:
        break;
    }

    // A new UUID and a file holding just the header; writeWhole() also opens it for appending.
    if (fresh) {
        m_id = QUuid::createUuid();
        QString why;
        if (!writeWhole(headerBytes(m_id), &why))
            result.problem = m_problem = why;
        return result;
    }
    // A clean or repaired file keeps its UUID, and appends continue after its last whole entry.
    m_id = found.id;
    m_size = found.goodSize;
    InstallFolder::makePrivate(m_path);
    m_fd = openForAppend(m_path);
    if (m_fd < 0)
        result.problem = m_problem = uiString(1136).arg(m_path, errorText(errno));
    return result;
}

quint64 CallJournal::append(JournalEntry entry, bool durable)
{
    // The wall time is taken before the lock; the seq is given under it, so numbers rise in the
    // order frames reach the file.
    if (entry.wallMs == 0)
        entry.wallMs = m_clock.now().toMSecsSinceEpoch();
    std::lock_guard lock(m_mutex);
    entry.seq = ++m_lastSeq;
    if (entry.kind == JournalEntry::Event) {
        entry.event.Id = entry.seq;
        entry.event.WallMs = entry.wallMs;
    }
    // Room ahead of time, so that growing the buffer is rare.
    if (m_recent.capacity() - m_recent.size() < kRecentSlack)
        m_recent.reserve(std::max<qsizetype>(2 * m_recent.capacity(), m_recent.size() + 16 * kRecentSlack));
    const qsizetype at = m_recent.size();
    frameInto(m_recent, entry);
    // Pairs of seq and byte offset in m_recent, in rising seq order, which compact()'s binary
    // search depends on.
    m_recentAt.emplace_back(entry.seq, at);
    // With no file open, the entry lives only in m_recent until a compaction writes it out.
    if (m_fd < 0)
        return entry.seq;

    const qsizetype length = m_recent.size() - at;
    bool ok = writeAll(m_fd, m_recent.constData() + at, length);
    if (ok) {
        m_size += length;
        m_unsynced = true;
        // A durable entry is synced at once; the others wait for sync() or the destructor.
        ok = !durable || dataSync(m_fd) == 0;
        if (ok && durable)
            m_unsynced = false;
    }
    // m_size still counts only the bytes before this entry, so cutting back to it drops a partial
    // frame; closing sends later entries to memory only.
    if (!ok) {
        const int error = errno;
        m_problem = uiString(1134).arg(m_path, errorText(error));
        debugLine(m_problem);
        // The file ends at its last whole entry again, as far as that goes.
        if (::ftruncate(m_fd, m_size) != 0)
            debugLine(QStringLiteral("%1 could not be cut back: %2").arg(m_path, errorText(errno)));
        closeFd();
    }
    return entry.seq;
}

bool CallJournal::sync()
{
    std::lock_guard lock(m_mutex);
    // With no file open, the result is success only when no problem has been recorded.
    if (m_fd < 0)
        return m_problem.isEmpty();
    if (!m_unsynced)
        return true;
    if (dataSync(m_fd) != 0) {
        m_problem = uiString(1134).arg(m_path, errorText(errno));
        debugLine(m_problem);
        closeFd();
        return false;
    }
    m_unsynced = false;
    return true;
}

bool CallJournal::compact(const QList<JournalEntry>& keep, quint64 through)
{
    std::lock_guard lock(m_mutex);
    // Refuses to write while the newer-format file is still there; once it is gone, a new file may
    // begin.
    if (m_newer) {
        if (newerFileStillThere())
            return false;
        m_newer = false;
    }
    // A damaged file left in place is renamed aside first, so the rewrite does not destroy it.
    if (m_damagedInPlace) {
        QString aside;
        QString why;
        if (!setAside(&aside, &why)) {
            m_problem = why;
            return false;
        }
        debugLine(QStringLiteral("%1: set aside as %2").arg(m_path, aside));
        m_damagedInPlace = false;
    }
    // Finds the first recent entry numbered above `through`; entries up to `through` are taken to
    // be covered by `keep`. Example: seqs 5, 6, 7 at offsets 0, 40, 90 with through 6 give from =
    // 90, so only seq 7 is copied after `keep`.
    const auto after = std::upper_bound(m_recentAt.begin(), m_recentAt.end(), through,
                                        [](quint64 seq, const auto& at) { return seq < at.first; });
    const qsizetype from = after == m_recentAt.end() ? m_recent.size() : after->second;

    QByteArray bytes = headerBytes(m_id);
    for (const JournalEntry& entry : keep) {
        frameInto(bytes, entry);
        // Numbering never goes back below an entry that was kept.
        m_lastSeq = std::max(m_lastSeq, entry.seq);
    }
    bytes.append(m_recent.constData() + from, m_recent.size() - from);
    QString why;
    if (!writeWhole(bytes, &why)) {
        m_problem = why;
        debugLine(why);
        return false;
    }
    // The copied prefix is dropped and the remaining offsets are shifted down so they stay valid
    // in the shorter buffer.
    m_recent.remove(0, from);
    m_recentAt.erase(m_recentAt.begin(), after);
    for (auto& at : m_recentAt)
        at.second -= from;
    m_problem.clear();
    return true;
}

void CallJournal::reserveThrough(quint64 seq)
{
    std::lock_guard lock(m_mutex);
    // Numbers up to `seq` count as used; the next append gets at least seq + 1.
    m_lastSeq = std::max(m_lastSeq, seq);
}

QString CallJournal::path() const
{
    // No lock is needed, since m_path is set only in the constructor.
    return m_path;
}

QUuid CallJournal::id() const
{
    std::lock_guard lock(m_mutex);
    return m_id;
}

quint64 CallJournal::lastSeq() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSeq;
}

qint64 CallJournal::size() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

QString CallJournal::problem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}
