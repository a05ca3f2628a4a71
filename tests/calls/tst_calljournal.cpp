/*
 * Exercises CallJournal end to end: entries are appended with increasing seqs, read back on
 * reopen, and checked byte for byte against a known layout. Further cases cover a torn last entry,
 * damage earlier in the file that sets the file aside, a newer format left alone, an unwritable
 * folder or full disk, compaction racing a writer thread, and file modes. Helpers build entries,
 * and kept() predicts what the journal stores for each. init() gives every test function and data
 * row a fresh temporary folder and captures the journal's debug lines in m_lines. A TestClock
 * supplies every wall time.
 */
#include "CallJournal.h"
#include "DebugOutput.h"
#include "TestClock.h"
#include "WithoutPrivileges.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

// Registers JournalEntry with Qt's meta-type system so QTest columns and QFETCH can carry entries.
Q_DECLARE_METATYPE(JournalEntry)

char* toString(const JournalEntry& e)
{
    // Texts are quoted so that empty strings and leading or trailing spaces show up in a failure
    // message.
    const QString text =
        QStringLiteral("kind %1 seq %2 wallMs %3 event(%4 %5 %6 %7 %8 \"%9\" id %10 wall %11) call %12 "
                       "\"%13\" \"%14\" \"%15\" state %16 %17 %18 \"%19\"")
            .arg(e.kind)
            .arg(e.seq)
            .arg(e.wallMs)
            .arg(e.event.Addr)
            .arg(e.event.Date)
            .arg(e.event.Time)
            .arg(e.event.KeyCode)
            .arg(e.event.Aux)
            .arg(e.event.Text)
            .arg(e.event.Id)
            .arg(e.event.WallMs)
            .arg(e.callId)
            .arg(e.callerName, e.layerName, e.serPersonnel)
            .arg(e.state)
            .arg(e.procTime)
            .arg(e.responseTime)
            .arg(e.procPersonnel);
    // qstrdup makes a heap copy because the UTF-8 buffer of `text` is gone once the function
    // returns.
    return qstrdup(text.toUtf8().constData());
}

namespace {

// The fixed start keeps the wall times the journal stamps reproducible from run to run.
const QDateTime kStart(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

// Leaves seq, wallMs, Id and WallMs at their defaults for the journal to fill. Time is offset by
// the address so presses differ, e.g. addr 12 gives 43212.
JournalEntry press(quint16 addr, quint8 key, const QString& text = {})
{
    JournalEntry e;
    e.kind = JournalEntry::Event;
    e.event.Addr = addr;
    e.event.Date = 20261216;
    e.event.Time = 43200 + addr;
    e.event.KeyCode = key;
    e.event.Aux = 7;
    e.event.Text = text;
    return e;
}

// Builds an Opened entry; seq and wallMs stay unset, as a caller would append it.
JournalEntry opened(quint64 callId, const QString& caller, const QString& layer, const QString& staff)
{
    JournalEntry e;
    e.kind = JournalEntry::Opened;
    e.callId = callId;
    e.callerName = caller;
    e.layerName = layer;
    e.serPersonnel = staff;
    return e;
}

// Builds a Closed entry with the given outcome and timings; seq and wallMs stay unset.
JournalEntry closed(quint64 callId, qint32 state, quint32 procTime, quint32 responseTime,
                    const QString& staff)
{
    JournalEntry e;
    e.kind = JournalEntry::Closed;
    e.callId = callId;
    e.state = state;
    e.procTime = procTime;
    e.responseTime = responseTime;
    e.procPersonnel = staff;
    return e;
}

// What the journal makes of an entry appended as `seq` with the clock at `wallMs`.
JournalEntry kept(JournalEntry e, quint64 seq, qint64 wallMs)
{
    // Seqs come from the journal in append order, so the caller's value is always overwritten.
    e.seq = seq;
    // A non-zero wallMs supplied by the caller is kept; only zero is replaced by the clock.
    if (e.wallMs == 0)
        e.wallMs = wallMs;
    // An event also carries its seq and wall time inside the event as Id and WallMs. The file
    // payload has no separate fields for these, so they are filled in from seq and wallMs.
    if (e.kind == JournalEntry::Event) {
        e.event.Id = e.seq;
        e.event.WallMs = e.wallMs;
    }
    return e;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An empty array on failure lets a missing file (e.g. no .damaged copy) fail a comparison
    // instead of aborting.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE return from this helper only, so a caller goes on after a failed write,
    // with the failure already recorded.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// CRC-32 bit by bit, apart from the journal's table.
quint32 bitwiseCrc(const QByteArray& bytes)
{
    // Reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
    // `0u - (c & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in without a branch.
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Reopens without the test clock, since reading needs no clock. Only the entries are returned, so
// any torn tail, set-aside file or problem is logged through qWarning to explain a mismatch.
QList<JournalEntry> reread(const QString& folder)
{
    CallJournal journal(folder);
    const CallJournal::Opened read = journal.open();
    if (read.tornTail || !read.setAsideAs.isEmpty() || !read.problem.isEmpty())
        qWarning("reread: torn %d, set aside as '%s', problem '%s'", read.tornTail,
                 qPrintable(read.setAsideAs), qPrintable(read.problem));
    return read.entries;
}

} // namespace

class TestCallJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entriesReadBackAsAppended_data();
    void entriesReadBackAsAppended();
    void longTextsAreCutOnACharacter();
    void fileIsLaidOutAsDocumented();
    void seqsContinueAfterReopenAndReserve();
    void lastEntryCutShortIsCutOff_data();
    void lastEntryCutShortIsCutOff();
    void damageBeforeTheEndSetsTheFileAside_data();
    void damageBeforeTheEndSetsTheFileAside();
    void newerFormatIsLeftUntouched();
    void unwritableJournalStillNumbersAndCompactionMends_data();
    void unwritableJournalStillNumbersAndCompactionMends();
    void compactionKeepsEntriesAppendedMeanwhile();
    void filesAreTheUsersAlone();

private:
    // Recreated in init() so each function and data row starts in an empty folder; deleting it
    // removes the folder and its files.
    QTemporaryDir* m_dir = nullptr;
    QString m_folder;
    // Lines the journal reports through the debug sink: none on a clean read, and exactly one when
    // a tail is cut off or a file is set aside.
    QStringList m_lines;
    // Built once per test object, so advances carry into later tests; expectations read now()
    // rather than assuming kStart.
    TestClock m_clock{kStart};
};

void TestCallJournal::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->path();
    m_lines.clear();
    // The lambda captures `this`, so cleanup() must detach it before the next test's state is set
    // up.
    setDebugSink([this](const QString& line) { m_lines << line; });
}

void TestCallJournal::cleanup()
{
    // Detached first so no output after the test lands in m_lines.
    setDebugSink(nullptr);
    delete m_dir;
    m_dir = nullptr;
}

void TestCallJournal::entriesReadBackAsAppended_data()
{
    // Rows cover all three kinds, empty strings, non-Latin and four-byte characters, and extreme
    // values: address 0xFFFF, key 255, the largest quint64 call id, the largest quint32 time and a
    // negative state.
    QTest::addColumn<QList<JournalEntry>>("entries");

    JournalEntry stamped = press(12, 1, QStringLiteral("Table 12"));
    // Given its own wallMs, so kept() leaves it alone and the read back shows the journal keeps a
    // caller-supplied time.
    stamped.wallMs = 1'700'000'000'123;
    QTest::newRow("presses and a cancel in Latin scripts, one with its own time") << QList<JournalEntry>{
        press(0x1234, 3, QStringLiteral("Café Müller, Tisch 5")), press(7, 10, QString()), stamped,
        press(0xFFFF, 255, QStringLiteral("Łódź ÆØÅ ñ"))};
    QTest::newRow("calls opened with Cyrillic, Greek, Chinese and Devanagari names") << QList<JournalEntry>{
        press(4, 1, QStringLiteral("Столик 4")),
        opened(1, QStringLiteral("Столик 4"), QStringLiteral("Ταράτσα"), QStringLiteral("王芳, Ирина")),
        opened(0xFFFF'FFFF'FFFF'FFFFull, QStringLiteral("मेज़ ९"), QString(), QStringLiteral("🙂 Zoë"))};
    QTest::newRow("calls closed with Arabic, Hebrew and Japanese staff") << QList<JournalEntry>{
        closed(1, 2, 65, 30, QStringLiteral("سارة")),
        closed(2, 5, 0xFFFF'FFFFu, 0, QStringLiteral("דוד, 田中さん")), closed(3, -1, 0, 0, QString())};
}

void TestCallJournal::entriesReadBackAsAppended()
{
    QFETCH(QList<JournalEntry>, entries);
    QList<JournalEntry> expected;
    {
        // A fresh folder has no file yet, so open() must report no entries and no problem.
        CallJournal journal(m_folder, m_clock);
        const CallJournal::Opened read = journal.open();
        QVERIFY(read.entries.isEmpty());
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        for (const JournalEntry& entry : std::as_const(entries)) {
            const quint64 seq = journal.append(entry, true);
            // Seqs start at 1 and rise by one per append: the third entry gets 3.
            QCOMPARE(seq, quint64(expected.size() + 1));
            // The clock is read after append and before advance, which is the moment the journal
            // stamped the entry.
            expected << kept(entry, seq, m_clock.now().toMSecsSinceEpoch());
            // Advancing 1.5 s between appends gives each entry a distinct wallMs, so two entries
            // swapped on disk would not compare equal.
            m_clock.advance(1500);
        }
        // size() tracks the file length byte for byte, counting header and framing.
        QCOMPARE(journal.size(), QFileInfo(journal.path()).size());
    }
    CallJournal again(m_folder);
    const CallJournal::Opened read = again.open();
    QCOMPARE(read.entries, expected);
    QVERIFY(!read.tornTail);
    QVERIFY(read.setAsideAs.isEmpty());
    QVERIFY(read.problem.isEmpty());
    // A clean read reports nothing through the debug sink.
    QCOMPARE(m_lines, QStringList());
    for (const JournalEntry& entry : std::as_const(expected)) {
        JournalEntry decoded;
        // encode() and decode() round-trip a lone payload without the file's length and CRC
        // framing.
        QVERIFY(CallJournal::decode(CallJournal::encode(entry), &decoded));
        QCOMPARE(decoded, entry);
    }
}

void TestCallJournal::longTextsAreCutOnACharacter()
{
    // Two- and three-byte characters: 16,000 bytes is 8,000 of the first and
    // 5,333 (15,999 bytes) of the second.
    const JournalEntry entry =
        opened(9, QString(30'000, QChar(0x0436)), QString(30'000, QChar(0x738B)), QString(3, QChar(u'x')));
    {
        CallJournal journal(m_folder, m_clock);
        // The file is written on append, so reread() sees whatever cut the journal made.
        journal.open();
        journal.append(entry, true);
    }
    const QList<JournalEntry> read = reread(m_folder);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].callerName, QString(8000, QChar(0x0436)));
    QCOMPARE(read[0].layerName, QString(5333, QChar(0x738B)));
    // The short third text comes back whole, which shows the limit applies to each field on its
    // own.
    QCOMPARE(read[0].serPersonnel, QStringLiteral("xxx"));
}

void TestCallJournal::fileIsLaidOutAsDocumented()
{
    CallJournal journal(m_folder, m_clock);
    journal.open();
    JournalEntry entry = press(0x1234, 3, QStringLiteral("Tisch 5"));
    // Fixed Time and wallMs make every payload byte known regardless of the clock or the address
    // offset press() adds.
    entry.event.Time = 43200;
    entry.wallMs = 1'781'611'200'000;
    journal.append(entry, true);

    const QByteArray bytes = fileBytes(journal.path());
    // The header is 24 bytes: eight bytes of magic and format, then the journal's UUID in RFC 4122
    // byte order.
    const QByteArray header = bytes.left(24);
    QCOMPARE(header.left(8), QByteArray("VNCJ\x01\x00\x00\x00", 8));
    QCOMPARE(header.mid(8, 16), journal.id().toRfc4122());
    QVERIFY(!journal.id().isNull());
    // A little-endian CRC-32 of those 24 bytes follows at offset 24, so the first entry starts at
    // 28.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 24), bitwiseCrc(header));

    const QByteArray payload = QByteArray::fromHex("01"               // an event
                                                   "0100000000000000" // seq 1
                                                   "007e4dd09e010000" // wallMs
                                                   "3412"             // Addr
                                                   "60293501"         // Date 20261216
                                                   "c0a80000"         // Time 43200
                                                   "03"               // KeyCode
                                                   "07"               // Aux
                                                   "0700"             // 7 bytes of text
                                                   "54697363682035"); // "Tisch 5"
    // Each entry is framed by its little-endian payload length and the payload's CRC-32. The 38
    // bytes are 1+8+8+2+4+4+1+1+2+7, the fields listed in the payload above.
    QCOMPARE(bytes.mid(28), QByteArray::fromHex("26000000"            // 38 bytes
                                                "0fec5af8") +         // their CRC-32
                                payload);
    // A wallMs argument of 0 is never used here because the entry already has its own wallMs.
    QCOMPARE(CallJournal::encode(kept(entry, 1, 0)), payload);
    QCOMPARE(journal.size(), bytes.size());
}

void TestCallJournal::seqsContinueAfterReopenAndReserve()
{
    {
        CallJournal journal(m_folder, m_clock);
        journal.open();
        for (int i = 0; i < 3; ++i)
            journal.append(press(1, 1), false);
        QVERIFY(journal.sync());
    }
    CallJournal journal(m_folder, m_clock);
    QCOMPARE(journal.open().entries.size(), 3);
    // lastSeq comes from the entries read back: three appends give 3.
    QCOMPARE(journal.lastSeq(), quint64(3));
    QCOMPARE(journal.append(press(1, 10), true), quint64(4));
    // Reserving through 100 makes the next append 101 even though seqs 5 to 100 are never written.
    journal.reserveThrough(100);
    QCOMPARE(journal.append(press(2, 1), true), quint64(101));
    // A reservation below lastSeq (101) does not move numbering back: the next seq is 102.
    journal.reserveThrough(50);
    QCOMPARE(journal.append(opened(101, QStringLiteral("T2"), {}, {}), true), quint64(102));
    QCOMPARE(journal.lastSeq(), quint64(102));

    // A second journal opened on the same file while the first is still alive picks up seq 102
    // from what was written.
    CallJournal third(m_folder, m_clock);
    third.open();
    QCOMPARE(third.lastSeq(), quint64(102));
    QCOMPARE(third.append(press(3, 1), true), quint64(103));
}

void TestCallJournal::lastEntryCutShortIsCutOff_data()
{
    // With cut -2, the last entry is truncated to one byte short: good + last - 2 + 1.
    QTest::addColumn<int>("cut");   // bytes left of the last entry; -1 leaves it whole
    QTest::addColumn<int>("flip");  // a byte of the last entry changed; -1 none
    QTest::addColumn<int>("zeros"); // zero bytes after it

    // An entry's first eight bytes are its length and CRC, so cuts of 2, 6 and 8 end in the
    // length, in the CRC and just before the payload.
    QTest::newRow("a power cut in the last entry's length") << 2 << -1 << 0;
    QTest::newRow("a power cut in the last entry's CRC") << 6 << -1 << 0;
    QTest::newRow("a power cut right after the last entry's length and CRC") << 8 << -1 << 0;
    QTest::newRow("a power cut in the middle of the last payload") << 20 << -1 << 0;
    QTest::newRow("a power cut one byte before the end") << -2 << -1 << 0;
    // Offset 30 lies in the payload (8 bytes of framing, then 22 in). Flipping a bit there leaves
    // the length intact, so only the CRC check catches it.
    QTest::newRow("a last entry that fails its CRC with nothing after it") << -1 << 30 << 0;
    QTest::newRow("a last entry cut short and zeros the file was given meanwhile") << 20 << -1 << 4096;
    // A cut of 0 drops the last entry entirely, so only the trailing zeros remain past the good
    // entries.
    QTest::newRow("zeros after the last whole entry") << 0 << -1 << 100;
}

void TestCallJournal::lastEntryCutShortIsCutOff()
{
    QFETCH(int, cut);
    QFETCH(int, flip);
    QFETCH(int, zeros);
    QList<JournalEntry> expected;
    QString path;
    qint64 good = 0;
    {
        CallJournal journal(m_folder, m_clock);
        journal.open();
        path = journal.path();
        expected << kept(press(3, 1, QStringLiteral("Bar 3")),
                         journal.append(press(3, 1, QStringLiteral("Bar 3")), true),
                         m_clock.now().toMSecsSinceEpoch());
        const JournalEntry call =
            opened(1, QStringLiteral("Bar 3"), QStringLiteral("Ground floor"), QStringLiteral("Ana"));
        expected << kept(call, journal.append(call, true), m_clock.now().toMSecsSinceEpoch());
        // `good` is the size before the third append, i.e. where the last entry starts and where
        // the file must be cut back to.
        good = journal.size();
        journal.append(closed(1, 2, 40, 12, QStringLiteral("Ana, Ben")), true);
    }
    QByteArray bytes = fileBytes(path);
    const int last = int(bytes.size() - good);
    // The last entry must be longer than 40 bytes so that offsets 20 and 30 and the cut of 20 fall
    // inside it.
    QVERIFY(last > 40);
    if (flip >= 0)
        bytes[good + flip] = char(bytes[good + flip] ^ 0x20);
    if (cut != -1)
        bytes.truncate(good + (cut >= 0 ? cut : last + cut + 1));
    bytes.append(QByteArray(zeros, '\0'));
    writeFile(path, bytes);

    CallJournal journal(m_folder, m_clock);
    const CallJournal::Opened read = journal.open();
    QCOMPARE(read.entries, expected);
    // A bad last entry counts as a torn tail. The file is cut back to `good` in place, nothing is
    // set aside, and exactly one line naming the file is reported.
    QVERIFY(read.tornTail);
    QVERIFY(read.setAsideAs.isEmpty());
    QVERIFY(read.problem.isEmpty());
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines[0].contains(path), qPrintable(m_lines[0]));
    QCOMPARE(QFileInfo(path).size(), good);
    QCOMPARE(journal.size(), good);

    // What is appended next reads back after the earlier entries.
    const JournalEntry next = closed(1, 5, 180, 0, QStringLiteral("Ben"));
    expected << kept(next, journal.append(next, true), m_clock.now().toMSecsSinceEpoch());
    // The cut-off entry's seq 3 was never kept, so the next append reuses it.
    QCOMPARE(expected.last().seq, quint64(3));
    QCOMPARE(reread(m_folder), expected);
}

void TestCallJournal::damageBeforeTheEndSetsTheFileAside_data()
{
    // Offsets count from the header's first byte or from the entry's length field: bytes 0-3 are
    // the length, 4-7 the CRC and 8 on the payload.
    QTest::addColumn<int>("at");     // where the damage is: -1 the header, else the entry's index
    QTest::addColumn<int>("offset"); // the byte changed, from the start of the header or entry
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cutHeader");

    const QByteArray flip("\x01", 1);
    QTest::newRow("a changed byte in the second entry's payload") << 1 << 20 << flip << false;
    QTest::newRow("a changed byte in the first entry's CRC") << 0 << 5 << flip << false;
    QTest::newRow("an impossible length in the second entry")
        << 1 << 0 << QByteArray("\xff\xff\xff\x7f", 4) << false;
    // A zero length followed by a further whole entry is damage, unlike zeros at the very end,
    // which are a torn tail.
    QTest::newRow("a zero length with entries after it") << 2 << 0 << QByteArray(4, '\0') << false;
    // Offset 8 is the payload's first byte, the kind; its CRC is recomputed below so that only the
    // kind is wrong.
    QTest::newRow("a whole entry of a kind nobody knows")
        << 1 << 8 << QByteArray("\x09", 1) << false; // CRC mended below
    QTest::newRow("a wrong magic") << -1 << 0 << flip << false;
    // Offset 12 lies in the UUID, which spans header bytes 8 to 23.
    QTest::newRow("a changed byte in the header's UUID") << -1 << 12 << flip << false;
    QTest::newRow("a format of zero") << -1 << 4 << QByteArray(2, '\0') << false;
    // Truncating to 20 bytes leaves less than the 24-byte header and its 4-byte CRC.
    QTest::newRow("a file too short for its header") << -1 << 0 << QByteArray() << true;
}

void TestCallJournal::damageBeforeTheEndSetsTheFileAside()
{
    QFETCH(int, at);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cutHeader);
    QList<JournalEntry> expected;
    QList<qint64> starts;
    QString path;
    QUuid oldId;
    {
        CallJournal journal(m_folder, m_clock);
        journal.open();
        path = journal.path();
        oldId = journal.id();
        for (int i = 0; i < 4; ++i) {
            // Each entry's start offset is recorded so damage can be placed relative to it.
            starts << journal.size();
            const JournalEntry entry = press(quint16(20 + i), 1, QStringLiteral("Terrasse %1").arg(i));
            expected << kept(entry, journal.append(entry, true), m_clock.now().toMSecsSinceEpoch());
        }
    }
    QByteArray damaged = fileBytes(path);
    const qsizetype base = at < 0 ? 0 : starts[at];
    // A single 0x01 means flip the lowest bit at that offset; any other value overwrites bytes
    // there. An empty value overwrites nothing.
    if (bytes == "\x01")
        damaged[base + offset] = char(damaged[base + offset] ^ 0x01);
    else
        damaged.replace(base + offset, bytes.size(), bytes);
    // Only the unknown-kind row damages an entry at offset 8. Recomputing the payload CRC from the
    // framed length makes the entry pass its CRC check.
    if (offset == 8 && at >= 0) {
        const qsizetype length = qFromLittleEndian<quint32>(damaged.constData() + base);
        qToLittleEndian(bitwiseCrc(damaged.mid(base + 8, length)), damaged.data() + base + 4);
    }
    if (cutHeader)
        damaged.truncate(20);
    writeFile(path, damaged);

    CallJournal journal(m_folder, m_clock);
    const CallJournal::Opened read = journal.open();
    // Entries before the damaged one are still returned; damage in the header or the first entry
    // yields none.
    QCOMPARE(read.entries, expected.mid(0, std::max(at, 0)));
    // The damaged file is moved aside whole, unchanged, under the `.damaged` suffix, and this is
    // reported once; it is not treated as a torn tail.
    QCOMPARE(read.setAsideAs, path + QStringLiteral(".damaged"));
    QVERIFY(read.problem.isEmpty());
    QVERIFY(!read.tornTail);
    QCOMPARE(fileBytes(read.setAsideAs), damaged);
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines[0].contains(read.setAsideAs), qPrintable(m_lines[0]));

    // A new journal, numbered on from what was read.
    QVERIFY(journal.id() != oldId);
    // The replacement file holds only a new 24-byte header and its CRC, with a fresh UUID.
    QCOMPARE(QFileInfo(path).size(), 28);
    const JournalEntry next = press(30, 10);
    const quint64 seq = journal.append(next, true);
    // Seqs continue from the entries that were read: if two were read, the next append is 3.
    QCOMPARE(seq, quint64(std::max(at, 0) + 1));
    // Entries read from the damaged file are not copied into the new one; only the new append is
    // in it.
    QCOMPARE(reread(m_folder), QList<JournalEntry>{kept(next, seq, m_clock.now().toMSecsSinceEpoch())});

    // Damage again: the first damaged file stays, the second goes beside it.
    QByteArray again = fileBytes(path);
    // Spoiling the magic makes the new file damaged too.
    again[0] = 'X';
    writeFile(path, again);
    CallJournal third(m_folder, m_clock);
    // `.damaged` is taken, so the second damaged file gets `-2` and the first is left as it was.
    QCOMPARE(third.open().setAsideAs, path + QStringLiteral(".damaged-2"));
    QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), damaged);
}

void TestCallJournal::newerFormatIsLeftUntouched()
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("Calls.journal"));
    // Format 2 may lay out its header and entries as it likes.
    const QByteArray newer = QByteArray("VNCJ\x02\x00", 6) + QByteArray(60, '\x5a');
    writeFile(path, newer);
    QList<JournalEntry> expected;
    {
        CallJournal journal(m_folder, m_clock);
        // A newer format is neither read nor set aside; open() only reports a problem naming the
        // format.
        const CallJournal::Opened read = journal.open();
        QVERIFY(read.entries.isEmpty());
        QVERIFY(read.setAsideAs.isEmpty());
        QVERIFY2(read.problem.contains(QLatin1String("newer version")) &&
                     read.problem.contains(QLatin1String("format 2")),
                 qPrintable(read.problem));
        QCOMPARE(journal.problem(), read.problem);
        const JournalEntry call = press(5, 1);
        // Appends still return seqs while nothing reaches the file; sync() and compact() fail, and
        // the folder gains no other file.
        QCOMPARE(journal.append(call, true), quint64(1));
        QCOMPARE(journal.append(press(6, 1), false), quint64(2));
        QVERIFY(!journal.sync());
        QVERIFY(!journal.compact({}, 0));
        QCOMPARE(fileBytes(path), newer);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Calls.journal")});

        // Once it is moved away, a compaction begins a journal of this format.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".format2")));
        expected << kept(call, 1, m_clock.now().toMSecsSinceEpoch());
        // compact(entries, through) writes the given entries and then the journal's own entries
        // with a seq above `through`. Seq 2, appended while the file was out of reach, therefore
        // lands in the new file.
        QVERIFY(journal.compact(expected, 1));
        QVERIFY(journal.problem().isEmpty());
        expected << kept(press(6, 1), 2, m_clock.now().toMSecsSinceEpoch());
    }
    QCOMPARE(reread(m_folder), expected);
    QCOMPARE(fileBytes(path + QStringLiteral(".format2")), newer);
}

void TestCallJournal::unwritableJournalStillNumbersAndCompactionMends_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a read-only folder without a journal") << QStringLiteral("read-only");
    QTest::newRow("a full disk while appending") << QStringLiteral("full");
}

void TestCallJournal::unwritableJournalStillNumbersAndCompactionMends()
{
    QFETCH(QString, obstacle);
    // A subfolder of its own, so changing its permissions leaves the temporary folder itself
    // removable.
    const QString folder = QDir(m_folder).filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(folder));
    std::optional<WithoutPrivileges> user;
    struct rlimit oldLimit;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // With SIGXFSZ ignored, going past the file size limit makes a write fail instead of ending
    // the process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Restores the size limit, the signal and owner permissions. It is called mid-test and again
    // by the scope guard, so a failed check cannot leave the process limited.
    auto mend = [&] {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldSignal);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    auto mendAtTheEnd = qScopeGuard(mend);

    CallJournal journal(folder, m_clock);
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    QList<JournalEntry> written;
    QByteArray before;
    if (obstacle == QLatin1String("read-only")) {
        // Only the read-only row emplaces this; the row is skipped if it reports a problem.
        user.emplace(m_folder);
        if (!user->problem().isEmpty())
            QSKIP(qPrintable(user->problem()));
        // Without write permission the journal cannot create its file in the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const CallJournal::Opened read = journal.open();
        QVERIFY2(read.problem.contains(QLatin1String("Permission denied")), qPrintable(read.problem));
        // The journal has an id even though no header could be written.
        QVERIFY(!journal.id().isNull());
    } else {
        QVERIFY(journal.open().problem.isEmpty());
        for (int i = 1; i <= 2; ++i)
            written << kept(press(quint16(i), 1), journal.append(press(quint16(i), 1), true), now);
        before = fileBytes(journal.path());
        // Room for a few bytes more: the next entry is written part way
        // (EFBIG stands in for ENOSPC).
        struct rlimit limit = oldLimit;
        // Ten bytes more than the file holds is less than the next entry's framing plus payload,
        // so the write can only be partial.
        limit.rlim_cur = rlim_t(before.size() + 10);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    // Seqs go on; nothing more is written, nothing is left half written.
    const quint64 first = journal.append(press(7, 1, QStringLiteral("Lounge")), true);
    // Seqs go on regardless: first is 1 in the read-only row and 3 after the two appends of the
    // full row.
    QCOMPARE(first, quint64(written.size() + 1));
    QVERIFY2(!journal.problem().isEmpty(), "no problem after a failed append");
    if (obstacle == QLatin1String("full"))
        QVERIFY2(journal.problem().contains(QLatin1String("File too large")), qPrintable(journal.problem()));
    QCOMPARE(journal.append(press(8, 1), true), first + 1);
    QCOMPARE(journal.append(opened(first, QStringLiteral("Lounge"), {}, {}), true), first + 2);
    // In the full row the partial bytes must be gone again. In the read-only row the file never
    // existed, so both sides are empty.
    QCOMPARE(fileBytes(journal.path()), before);
    QCOMPARE(journal.size(), before.size());
    QVERIFY(!journal.sync());

    // Not yet mended: the old file stays whole, nothing beside it.
    QVERIFY(!journal.compact(written, first - 1));
    QVERIFY(!journal.problem().isEmpty());
    QCOMPARE(fileBytes(journal.path()), before);
    if (obstacle == QLatin1String("full"))
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Calls.journal")});

    mend();
    // The caller has seen the press `first`: its state holds it as a call.
    QList<JournalEntry> state = written;
    // Seq `first` is carried as an Opened call rather than the press that was appended under it.
    state << kept(opened(first, QStringLiteral("Lounge"), QStringLiteral("Bar"), {}), first, now);
    // After mending, compaction writes `state` through `first` and then the entries held since,
    // seq first+1 and first+2.
    QVERIFY2(journal.compact(state, first), qPrintable(journal.problem()));
    QVERIFY(journal.problem().isEmpty());
    state << kept(press(8, 1), first + 1, now)
          << kept(opened(first, QStringLiteral("Lounge"), {}, {}), first + 2, now);
    const JournalEntry after = closed(first, 2, 10, 5, QStringLiteral("Ana"));
    // With the problem cleared, a plain append goes straight to the file again.
    state << kept(after, journal.append(after, true), now);
    QVERIFY(journal.problem().isEmpty());
    if (user)
        user->restore();
    QCOMPARE(reread(folder), state);
}

void TestCallJournal::compactionKeepsEntriesAppendedMeanwhile()
{
    CallJournal journal(m_folder, m_clock);
    journal.open();
    // Fifty entries go in before the race starts, so the first compaction already has entries to
    // drop.
    for (int i = 0; i < 50; ++i)
        journal.append(press(quint16(i), 1), true);

    constexpr int kAppends = 4000;
    std::atomic<bool> done = false;
    // Appends run on another thread while compactions run on this one, syncing every eighth, so
    // they interleave.
    std::thread writer([&] {
        for (int i = 0; i < kAppends; ++i)
            journal.append(press(quint16(i), 1, QStringLiteral("Table %1").arg(i)), i % 8 == 0);
        done = true;
    });
    int rounds = 0;
    quint64 through = 0;
    QList<JournalEntry> keep;
    bool compacted = true;
    // Compacts repeatedly until the writer finishes or a compaction fails; the loop condition has
    // to allow at least one round.
    while (!done && compacted) {
        through = journal.lastSeq();
        // Each round keeps one Opened entry at seq `through`. A wallMs of 1 is non-zero, so it
        // comes back as set.
        keep = {opened(through, QStringLiteral("kept at %1").arg(rounds), {}, {})};
        keep[0].seq = through;
        keep[0].wallMs = 1;
        compacted = journal.compact(keep, through);
        ++rounds;
    }
    writer.join();
    QVERIFY2(compacted, qPrintable(journal.problem()));
    QVERIFY(rounds > 0);

    const QList<JournalEntry> read = reread(m_folder);
    // The file must start with the last round's kept entry, followed by every append with a seq
    // above `through`.
    QCOMPARE(read.first(), keep[0]);
    // Every entry after `through` once, in seq order, and nothing else.
    QCOMPARE(quint64(read.size() - 1), journal.lastSeq() - through);
    for (qsizetype i = 1; i < read.size(); ++i) {
        QCOMPARE(read[i].kind, JournalEntry::Event);
        QCOMPARE(read[i].seq, through + quint64(i));
    }
    // Compaction never consumes seqs: 50 + 4000 appends end at 4050.
    QCOMPARE(journal.lastSeq(), quint64(50 + kAppends));
    QCOMPARE(journal.size(), QFileInfo(journal.path()).size());
}

void TestCallJournal::filesAreTheUsersAlone()
{
    // A zero umask keeps the process mask from narrowing modes, so any 0600 comes from the journal
    // itself.
    const mode_t oldMask = ::umask(0);
    auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    auto mode = [](const QString& path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    CallJournal journal(m_folder, m_clock);
    journal.open();
    const int made = mode(journal.path());
    journal.append(press(1, 1), true);
    // Compaction replaces the file, so its mode is checked again after it.
    journal.compact({}, 0);
    const int compacted = mode(journal.path());
    // Widening the file to 0644 checks that opening it narrows the mode back to 0600.
    QVERIFY(QFile::setPermissions(journal.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));
    CallJournal again(m_folder, m_clock);
    again.open();
    const int reopened = mode(journal.path());
    QCOMPARE(made, 0600);
    QCOMPARE(compacted, 0600);
    QCOMPARE(reopened, 0600);
}

// Runs the tests with a QCoreApplication, as nothing here needs a GUI. The moc output is included
// because Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCallJournal)
#include "tst_calljournal.moc"
