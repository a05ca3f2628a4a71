/*
 * Runs a simulated receiver on a serial device or pseudo terminal. Bytes read from the line are
 * optionally paced to a baud rate, cut into frames by a ReceiveRing, traced, and answered through
 * SimulatedReceiver; replies can be delayed, withheld or garbled. Outgoing bytes queue in
 * m_outgoing and leave through writePort, which, with pacing, releases each queued piece only once
 * the line could have carried it. Commands read line by line from standard input drive presses,
 * faults, memory access and unplugging. An optional Scenario plays timed events and measures how
 * long each call waits for its acknowledgement; start() must follow construction and
 * setScenario(), and finish() emits finished at most once.
 */
#include "Simulator.h"

#include "DeviceMemoryFile.h"
#include "Frame.h"
#include "FrameText.h"
#include "Protocol.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flushes after every line so that a process reading standard output through a pipe sees each
// trace line as soon as it is printed.
void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString& line)
{
    std::fprintf(stderr, "varnick-receiver-sim: %s\n", qPrintable(line));
    std::fflush(stderr);
}

QString trace(const char* kind, const QByteArray& bytes, const QString& description)
{
    // Trace lines read "KIND hex | description"; printState builds the same layout by hand.
    return QString::fromLatin1(kind) + QLatin1Char(' ') + FrameText::hex(bytes) + QStringLiteral(" | ") +
           description;
}

// Random bytes, none of them 0xAA, so that no frame can start in them.
QByteArray garbage(int count)
{
    QByteArray bytes(count, '\0');
    for (char& b : bytes) {
        // bounded(255) yields 0 to 254, and values from 0xAA up shift by one, so 0xAA becomes 0xAB
        // and 254 becomes 0xFF; every byte value except 0xAA can occur.
        const auto v = static_cast<quint8>(QRandomGenerator::global()->bounded(255));
        b = static_cast<char>(v >= 0xAA ? v + 1 : v);
    }
    return bytes;
}

bool checks(const QByteArray& frame)
{
    // True only when Frame::check finds nothing wrong with the whole buffer.
    return Frame::check(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                        static_cast<std::size_t>(frame.size())) == Frame::Check::Ok;
}

} // namespace

Simulator::Simulator(const SimOptions& options, QByteArray memory, QObject* parent)
    : QObject(parent), m_options(options), m_codePage(options.codePage),
      m_receiver(options.deviceAddress, std::move(memory),
                 {options.silent, options.badChecksum, options.dropEvery})
{
    // This one clock stamps everything here: milliseconds for scenario times and reply delays,
    // nanoseconds for pacing.
    m_clock.start();
    // Ten bit times per byte: at 9600 baud, 10,000,000,000 / 9600 gives 1,041,666 ns, about 1.04
    // ms per byte. A baud of zero or less leaves m_byteNs at 0, which turns pacing off everywhere.
    if (options.baud > 0)
        m_byteNs = 10'000'000'000LL / options.baud;
    for (QTimer* timer : {&m_sendTimer, &m_arriveTimer}) {
        // Every timer is single-shot, and each handler re-arms its own timer for the next due
        // item.
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    // The send timer wakes writePort when a paced piece falls due, and the arrive timer hands
    // paced received bytes to the frame cutter.
    connect(&m_sendTimer, &QTimer::timeout, this, &Simulator::writePort);
    connect(&m_arriveTimer, &QTimer::timeout, this, &Simulator::feedDue);
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &Simulator::sendDueReplies);
    m_sleep.setSingleShot(true);
    connect(&m_sleep, &QTimer::timeout, this, &Simulator::runScript);
    m_scenarioTimer.setSingleShot(true);
    m_scenarioTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_scenarioTimer, &QTimer::timeout, this, &Simulator::playScenario);
}

void Simulator::setScenario(const QString& name, const ScenarioSettings& settings)
{
    m_scenarioName = name;
    // The scenario gets the seed from the options; nothing plays until start().
    m_scenario = std::make_unique<Scenario>(settings, m_options.seed);
}

Simulator::~Simulator()
{
    // The link is removed before the drain, while m_port still has the peer path that removeLink
    // compares against.
    removeLink();
    // Whatever the line has not taken yet gets a second to leave.
    QElapsedTimer waited;
    waited.start();
    while (!m_outgoing.isEmpty() && m_port.fd() >= 0 && waited.elapsed() < 1000) {
        // Each poll waits up to 100 ms for room; a timeout or poll error just retries until the
        // one-second budget runs out.
        pollfd p{m_port.fd(), POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        // Pacing is ignored here, so everything still queued goes out as fast as the line accepts
        // it. A partial write removes only the bytes taken, and any error other than EAGAIN
        // abandons the rest.
        const long n = m_port.write(m_outgoing.constData(), static_cast<unsigned long>(m_outgoing.size()));
        if (n < 0 && errno != EAGAIN)
            break;
        if (n > 0)
            m_outgoing.remove(0, n);
    }
}

bool Simulator::start(QString* error)
{
    // Checked before anything is opened, so a bad code page leaves no line or link behind.
    if (!m_codePage.isValid()) {
        *error = QStringLiteral("unknown code page \"%1\"").arg(m_options.codePage);
        return false;
    }
    // The log opens only when a scenario is set, and it is truncated, so each run starts a new
    // log.
    if (m_scenario && !m_options.scenarioLog.isEmpty()) {
        m_scenarioLog = std::make_unique<QFile>(m_options.scenarioLog);
        if (!m_scenarioLog->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            *error = QStringLiteral("%1: %2").arg(m_options.scenarioLog, m_scenarioLog->errorString());
            return false;
        }
    }
    if (!openLine(error))
        return false;
    if (!m_options.link.isEmpty() && !pointLink(error))
        return false;
    // The announcement comes after the link is pointed, so the link already names the line when
    // PORT appears.
    printLine(QStringLiteral("PORT ") + m_port.peerPath());

    // Commands are read from here on, and readInput collects them into m_script.
    m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &Simulator::readInput);

    if (m_scenario) {
        const QString head = QStringLiteral("%1 seed=%2").arg(m_scenarioName).arg(m_options.seed);
        printLine(QStringLiteral("SCENARIO ") + head);
        logScenario(QStringLiteral("# scenario ") + head);
        // The start time is taken before the first event is fetched, and playScenario runs at
        // once, so events at 0 ms play during start() itself.
        m_scenarioStartMs = m_clock.elapsed();
        m_nextEvent = m_scenario->next();
        playScenario();
    }
    return true;
}

bool Simulator::openLine(QString* error)
{
    // An empty device option means a new pseudo terminal; otherwise the named serial device is
    // opened.
    const bool opened = m_options.device.isEmpty() ? m_port.openPseudoTerminal(error)
                                                   : m_port.openDevice(m_options.device, error);
    if (!opened)
        return false;
    m_portRead = new QSocketNotifier(m_port.fd(), QSocketNotifier::Read, this);
    connect(m_portRead, &QSocketNotifier::activated, this, &Simulator::readPort);
    // The write notifier starts disabled, and writePort turns it on only while bytes wait for
    // room, since a writable port would otherwise fire it continuously.
    m_portWrite = new QSocketNotifier(m_port.fd(), QSocketNotifier::Write, this);
    m_portWrite->setEnabled(false);
    connect(m_portWrite, &QSocketNotifier::activated, this, &Simulator::writePort);
    return true;
}

bool Simulator::pointLink(QString* error)
{
    // Made beside the link and renamed over it, so that the link always
    // names a line; anything at that path that is not a link stays.
    const QByteArray link = QFile::encodeName(m_options.link);
    struct stat status = {};
    // A failing lstat, as for a path that does not exist, lets the link be made; only an existing
    // non-link is refused.
    if (::lstat(link.constData(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        *error =
            QStringLiteral("%1 exists and is not a symbolic link; it was left as it is").arg(m_options.link);
        return false;
    }
    // Any leftover temporary is removed first, since symlink fails when its path exists.
    const QByteArray temporary = link + ".new";
    ::unlink(temporary.constData());
    // rename replaces an existing link in one step, so the link is never missing while it changes.
    // On failure, errno's text is reported and the temporary removed.
    if (::symlink(QFile::encodeName(m_port.peerPath()).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0) {
        *error = QStringLiteral("%1: %2").arg(m_options.link, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void Simulator::removeLink()
{
    // There is nothing to do without a link option or before a line was opened.
    if (m_options.link.isEmpty() || m_port.peerPath().isEmpty())
        return;
    // Only while it still names this line.
    const QByteArray link = QFile::encodeName(m_options.link);
    char target[4096];
    // readlink adds no terminator, so only the returned length is compared; a link that names some
    // other path is left in place.
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length > 0 && QByteArray(target, length) == QFile::encodeName(m_port.peerPath()))
        ::unlink(link.constData());
}

void Simulator::unplug(int ms)
{
    // Only a pseudo terminal can be unplugged, and an unplug while already unplugged, or after
    // finish, does nothing.
    if (!m_options.device.isEmpty() || m_unplugged || m_finished)
        return;
    // As a receiver pulled out: the line and whatever was on it are gone.
    removeLink();
    // Both notifiers are deleted before the port closes, so neither watches a closed descriptor;
    // writePort finds no write notifier and writes nothing until replug.
    delete m_portRead;
    m_portRead = nullptr;
    delete m_portWrite;
    m_portWrite = nullptr;
    m_port.close();
    // Queued output, paced pieces, bytes still arriving and the partial frame in the ring are all
    // discarded, so nothing from before the unplug mixes with the new line. Replies in m_delayed
    // stay queued and are traced as LOST if they fall due while unplugged.
    m_outgoing.clear();
    m_chunks.clear();
    m_released = 0;
    m_arriving.clear();
    m_sendTimer.stop();
    m_arriveTimer.stop();
    m_ring = ReceiveRing();
    m_unparsed.clear();
    m_skipped.clear();
    m_unplugged = true;
    printLine(QStringLiteral("UNPLUG for %1 ms").arg(ms));
    // replug returns at once if finish ran in the meantime.
    QTimer::singleShot(ms, this, &Simulator::replug);
}

void Simulator::replug()
{
    if (m_finished || !m_unplugged)
        return;
    QString error;
    // A new line is opened and the link pointed at it again; a failure ends the simulator with
    // exit code 1.
    if (!openLine(&error) || (!m_options.link.isEmpty() && !pointLink(&error))) {
        printError(QStringLiteral("the line cannot be made again: %1").arg(error));
        finish(1);
        return;
    }
    m_unplugged = false;
    printLine(QStringLiteral("REPLUG ") + m_port.peerPath());
}

// ---- the scenario ----

void Simulator::playScenario()
{
    // Every event whose atMs has passed since the scenario started plays here, in the order
    // Scenario::next() yields them, and a finish during an event stops the loop.
    while (!m_finished && m_nextEvent && m_nextEvent->atMs <= m_clock.elapsed() - m_scenarioStartMs) {
        play(*m_nextEvent);
        m_nextEvent = m_scenario->next();
    }
    if (!m_finished && m_nextEvent) {
        const qint64 wait = m_nextEvent->atMs - (m_clock.elapsed() - m_scenarioStartMs);
        // For example, an event at atMs 5000 with 3200 ms elapsed arms the timer for 1800 ms. The
        // clamp keeps the int conversion in range, and a wait over an hour fires early, finds
        // nothing due and re-arms.
        m_scenarioTimer.start(static_cast<int>(std::clamp<qint64>(wait, 0, 3'600'000)));
    }
}

void Simulator::play(const ScenarioEvent& event)
{
    const QString at = QString::number(event.atMs);
    switch (event.kind) {
    case ScenarioEvent::Kind::Press:
    case ScenarioEvent::Kind::Cancel: {
        const bool press = event.kind == ScenarioEvent::Kind::Press;
        // A fixed time from the options replaces the wall clock.
        const QTime time = m_options.fixedTime.value_or(QTime::currentTime());
        // Press and cancel build their frame the same way, with no text; only the log line and the
        // counter differ.
        const QByteArray frame = m_receiver.call(event.button, event.key, time, {});
        const QString what = press ? QStringLiteral("press %1 %2 %3")
                                         .arg(event.button)
                                         .arg(event.key)
                                         .arg(time.toString(QStringLiteral("HH:mm:ss")))
                                   : QStringLiteral("cancel %1 %2")
                                         .arg(event.button)
                                         .arg(time.toString(QStringLiteral("HH:mm:ss")));
        ++(press ? m_played.presses : m_played.cancels);
        logScenario(at + QLatin1Char(' ') + what);
        // While unplugged, the frame will only be traced as LOST, so it is not awaited. Frames
        // awaiting the same acknowledgement queue in send order, and noteAcknowledged matches them
        // oldest first.
        if (!m_unplugged)
            m_awaitingAck[Frame::acknowledgement(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                                 static_cast<std::size_t>(frame.size()))]
                .append({m_clock.elapsed(), what});
        sendFrame(frame);
        break;
    }
    case ScenarioEvent::Kind::Noise: {
        const QByteArray bytes = garbage(event.count);
        ++m_played.noise;
        logScenario(QStringLiteral("%1 noise %2").arg(at).arg(bytes.size()));
        // Noise goes through send, not sendFrame, so no frame check is added to its trace.
        send(bytes, QStringLiteral("%1 byte(s) of line noise").arg(bytes.size()));
        break;
    }
    case ScenarioEvent::Kind::Stray: {
        // A call frame's header whose frame never comes.
        QByteArray header = QByteArray::fromHex("AAC10103");
        // After its fixed bytes, the header carries this receiver's address, the Call code and one
        // more byte, and nothing follows.
        header.append(static_cast<char>(m_options.deviceAddress));
        header.append(static_cast<char>(Protocol::Call));
        header.append(static_cast<char>(0xFF));
        ++m_played.stray;
        logScenario(at + QStringLiteral(" stray"));
        send(header, QStringLiteral("a stray frame header"));
        break;
    }
    case ScenarioEvent::Kind::Unplug:
        ++m_played.unplugs;
        logScenario(QStringLiteral("%1 unplug %2").arg(at).arg(event.count));
        unplug(event.count);
        break;
    case ScenarioEvent::Kind::Done: {
        qint64 waiting = 0;
        // Unacknowledged counts every frame still waiting in any list of m_awaitingAck.
        for (const auto& frames : std::as_const(m_awaitingAck))
            waiting += frames.size();
        const QString summary =
            QStringLiteral("done presses=%1 cancels=%2 acknowledged=%3 unacknowledged=%4 longest-ack-ms=%5 "
                           "noise=%6 stray=%7 unplugs=%8")
                .arg(m_played.presses)
                .arg(m_played.cancels)
                .arg(m_played.acknowledged)
                .arg(waiting)
                .arg(m_played.longestAckMs)
                .arg(m_played.noise)
                .arg(m_played.stray)
                .arg(m_played.unplugs);
        logScenario(at + QLatin1Char(' ') + summary);
        // The summary goes both to the log and to standard output.
        printLine(QStringLiteral("SCENARIO ") + summary);
        break;
    }
    }
}

void Simulator::noteAcknowledged(const QByteArray& ack)
{
    // A received acknowledgement counts only when its bytes equal an awaited one exactly; any
    // other is ignored here.
    const auto found = m_awaitingAck.find(ack);
    if (found == m_awaitingAck.end())
        return;
    // The oldest frame waiting for this acknowledgement is taken, and an emptied list leaves the
    // hash.
    const auto [sentMs, what] = found->takeFirst();
    if (found->isEmpty())
        m_awaitingAck.erase(found);
    const qint64 now = m_clock.elapsed();
    ++m_played.acknowledged;
    // Latency runs from when play() queued the frame, not from when it left the line, so pacing
    // and a busy line add to it.
    m_played.longestAckMs = std::max(m_played.longestAckMs, now - sentMs);
    // The logged time is relative to the scenario start, like the event times.
    logScenario(
        QStringLiteral("%1 ack %2 after %3 ms").arg(now - m_scenarioStartMs).arg(what).arg(now - sentMs));
}

void Simulator::logScenario(const QString& line)
{
    // Without a scenario log, scenario lines are dropped.
    if (!m_scenarioLog)
        return;
    m_scenarioLog->write(line.toUtf8() + '\n');
    m_scenarioLog->flush();
}

void Simulator::finish(int exitCode)
{
    // A second call does nothing, so finished is emitted at most once.
    if (m_finished)
        return;
    m_finished = true;
    if (m_portRead)
        m_portRead->setEnabled(false);
    if (m_input)
        m_input->setEnabled(false);
    // Reading and the sleep, scenario, delay and arrive timers stop. The send timer and the write
    // notifier stay on, so bytes already queued can still leave, and the destructor drains
    // whatever remains.
    m_sleep.stop();
    m_scenarioTimer.stop();
    m_delayTimer.stop();
    m_arriveTimer.stop();
    emit finished(exitCode);
}

// ---- the line ----

namespace {

// Milliseconds until `dueNs`, rounded up, at least 0.
int msUntil(qint64 dueNs, qint64 nowNs)
{
    // Rounds up so that a timer never fires before the due time: 1,500,000 ns away gives 2 ms, and
    // a due time already past gives 0.
    return static_cast<int>(std::max<qint64>(0, (dueNs - nowNs + 999'999) / 1'000'000));
}

} // namespace

void Simulator::readPort()
{
    char buffer[4096];
    // Reads until the port reports EAGAIN, taking everything available in one notification.
    for (;;) {
        const long n = m_port.read(buffer, sizeof buffer);
        if (n > 0) {
            if (m_byteNs == 0) {
                feed(buffer, n);
                continue;
            }
            // The bytes were written at once; on the line they take their time.
            const qint64 now = m_clock.nsecsElapsed();
            // Each read ends on the line after the previous one. At 9600 baud, 10 bytes read on an
            // idle line at time t arrive at t + 10,416,660 ns, and a further read before then is
            // scheduled to end after that.
            m_receivedUntilNs = std::max(m_receivedUntilNs, now) + n * m_byteNs;
            m_arriving.append({m_receivedUntilNs, QByteArray(buffer, n)});
            // m_arriving is in due order, so the timer needs arming for the front only when it is
            // not already running.
            if (!m_arriveTimer.isActive())
                m_arriveTimer.start(msUntil(m_arriving.constFirst().first, now));
            continue;
        }
        if (n < 0 && errno == EAGAIN)
            break;
        // A read of 0 means the other end closed; it and any other error end the simulator with
        // exit code 1.
        printError(n == 0 ? QStringLiteral("the line closed")
                          : QStringLiteral("reading the line failed: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        finish(1);
        return;
    }
}

void Simulator::feedDue()
{
    const qint64 now = m_clock.nsecsElapsed();
    // Delivers every batch whose arrival time has passed, in order; a finish from within feed
    // stops delivery.
    while (!m_finished && !m_arriving.isEmpty() && m_arriving.constFirst().first <= now) {
        const QByteArray bytes = m_arriving.takeFirst().second;
        feed(bytes.constData(), bytes.size());
    }
    if (!m_finished && !m_arriving.isEmpty())
        m_arriveTimer.start(msUntil(m_arriving.constFirst().first, now));
}

void Simulator::feed(const char* bytes, qsizetype count)
{
    while (count > 0) {
        // When the ring's free space wraps, it offers less room in one place than count, so the
        // bytes go in as several copies.
        std::size_t room = m_ring.contiguousFree();
        if (room == 0) {
            // A full ring gets room by cutting frames from what it already holds.
            cutFrames();
            room = m_ring.contiguousFree();
            if (room == 0)
                return; // cannot happen: only a partial frame stays in the ring
        }
        const auto taken =
            static_cast<qsizetype>(std::min<std::size_t>(room, static_cast<std::size_t>(count)));
        std::memcpy(m_ring.writePointer(), bytes, static_cast<std::size_t>(taken));
        // m_unparsed receives the same bytes, so it stays aligned byte for byte with the ring's
        // unread content.
        m_unparsed.append(bytes, taken);
        m_ring.commitWrite(static_cast<std::size_t>(taken));
        bytes += taken;
        count -= taken;
    }
    cutFrames();
}

void Simulator::cutFrames()
{
    for (;;) {
        std::size_t length = 0;
        switch (m_ring.cut(m_frame.data(), &length)) {
        case ReceiveRing::Cut::Skipped:
            // Skipped bytes are collected so that a run of them prints as one RX-SKIP line.
            m_skipped.append(m_unparsed.at(0));
            m_unparsed.remove(0, 1);
            break;
        case ReceiveRing::Cut::Frame: {
            // Skipped bytes print before the frame, so the trace keeps the order of the line.
            flushSkipped();
            const QByteArray frame(reinterpret_cast<const char*>(m_frame.data()),
                                   static_cast<qsizetype>(length));
            if (!checks(frame)) {
                // As the PC does: only the head byte goes, and the hunt
                // starts again inside the frame.
                printLine(trace("RX-BAD", frame, FrameText::problem(frame)));
                // unread returns length - 1 bytes to the ring, and removing one byte from
                // m_unparsed keeps the mirror aligned with it.
                m_ring.unread(length - 1);
                m_unparsed.remove(0, 1);
                break;
            }
            // A good frame leaves both the ring and the mirror whole.
            m_unparsed.remove(0, static_cast<qsizetype>(length));
            handleFrame(frame);
            break;
        }
        case ReceiveRing::Cut::NeedMore:
            flushSkipped();
            return;
        }
    }
}

void Simulator::flushSkipped()
{
    if (m_skipped.isEmpty())
        return;
    printLine(
        trace("RX-SKIP", m_skipped, QStringLiteral("%1 byte(s) that start no frame").arg(m_skipped.size())));
    m_skipped.clear();
}

void Simulator::handleFrame(const QByteArray& frame)
{
    QString description = FrameText::describe(frame, FrameText::Direction::FromPc, m_codePage);
    // A frame whose byte 5 has 0xA in its high nibble is treated as an acknowledgement. The
    // receiver finds which of its sent frames it answers, and that frame's description replaces
    // the generic one.
    if ((static_cast<quint8>(frame.at(5)) & 0xF0) == 0xA0) {
        const QByteArray acknowledged = m_receiver.acknowledged(frame);
        description = acknowledged.isEmpty()
                          ? QStringLiteral("acknowledgement that matches no frame sent")
                          : QStringLiteral("acknowledgement of ") +
                                FrameText::describe(acknowledged, FrameText::Direction::ToPc, m_codePage);
    }
    printLine(trace("RX", frame, description));
    // Only with a scenario is the acknowledgement timed against the frames awaiting it.
    if ((static_cast<quint8>(frame.at(5)) & 0xF0) == 0xA0 && m_scenario)
        noteAcknowledged(frame);

    // A registration waits for somebody to press the button (the end of a
    // registration does not).
    int delayMs = m_options.delayMs;
    // The press delay is added only for registration frames longer than nine bytes whose byte 9 is
    // not 0xEE.
    if (static_cast<quint8>(frame.at(5)) == Protocol::Register && frame.size() > 9 &&
        static_cast<quint8>(frame.at(9)) != 0xEE) {
        delayMs += m_options.pressDelayMs;
        // The REGISTER line reuses the description from its first space on, dropping the first
        // word.
        printLine(QStringLiteral("REGISTER") + description.mid(description.indexOf(QLatin1Char(' '))) +
                  (m_options.pressDelayMs > 0
                       ? QStringLiteral(" (pressed in %1 ms)").arg(m_options.pressDelayMs)
                       : QString()));
    }

    const SimulatedReceiver::Answer answer = m_receiver.answer(frame);
    // An empty reply means there is nothing to answer. A non-empty withheld text means the reply
    // is only traced as DROP, with that text as the reason.
    if (answer.reply.isEmpty())
        return;
    if (!answer.withheld.isEmpty()) {
        printLine(trace("DROP", answer.reply,
                        FrameText::describe(answer.reply, FrameText::Direction::ToPc, m_codePage) +
                            QStringLiteral(" (") + answer.withheld + QLatin1Char(')')));
        return;
    }
    // A reply goes out at once only when there is no delay and nothing is already waiting;
    // otherwise it could overtake a delayed one.
    if (delayMs <= 0 && m_delayed.isEmpty()) {
        sendReply(answer.reply, m_garble);
        return;
    }
    // Replies leave in the order of their frames.
    const qint64 due =
        std::max(m_clock.elapsed() + delayMs, m_delayed.isEmpty() ? qint64(0) : m_delayed.constLast().due);
    // Garbling is fixed when the frame is handled, so switching garble later leaves replies
    // already waiting as they were.
    m_delayed.append({due, answer.reply, m_garble});
    // The timer is armed only when idle, and sendDueReplies re-arms it for the next reply.
    if (!m_delayTimer.isActive())
        m_delayTimer.start(static_cast<int>(std::max<qint64>(0, due - m_clock.elapsed())));
}

void Simulator::sendDueReplies()
{
    const qint64 now = m_clock.elapsed();
    // Sends every reply already due, oldest first.
    while (!m_delayed.isEmpty() && m_delayed.constFirst().due <= now) {
        const Delayed due = m_delayed.takeFirst();
        sendReply(due.reply, due.garbled);
    }
    // The loop stopped at a reply due after now, so this wait is positive.
    if (!m_delayed.isEmpty())
        m_delayTimer.start(static_cast<int>(m_delayed.constFirst().due - now));
}

void Simulator::sendReply(const QByteArray& reply, bool garbled)
{
    if (!garbled) {
        sendFrame(reply);
        return;
    }
    // The garbage has the reply's length and contains no 0xAA, and the trace still names the reply
    // it replaces.
    send(garbage(reply.size()), QStringLiteral("%1 byte(s) of garbage in place of ").arg(reply.size()) +
                                    FrameText::describe(reply, FrameText::Direction::ToPc, m_codePage));
}

void Simulator::sendFrame(const QByteArray& frame)
{
    QString description = FrameText::describe(frame, FrameText::Direction::ToPc, m_codePage);
    // A frame that fails its check is traced with the problem found, but it is sent all the same.
    if (!checks(frame))
        description += QStringLiteral(" (") + FrameText::problem(frame) + QLatin1Char(')');
    send(frame, description);
}

void Simulator::send(const QByteArray& bytes, const QString& description)
{
    // While unplugged, bytes are traced as LOST and discarded.
    if (m_unplugged) {
        printLine(trace("LOST", bytes, description + QStringLiteral(" (the receiver is unplugged)")));
        return;
    }
    printLine(trace("TX", bytes, description));
    // An idle line starts on these bytes now.
    if (m_outgoing.isEmpty())
        m_sentUntilNs = std::max(m_sentUntilNs, m_clock.nsecsElapsed());
    // Only with pacing is each piece recorded as its own chunk, and writePort releases chunks
    // whole.
    m_outgoing.append(bytes);
    if (m_byteNs > 0)
        m_chunks.append(bytes.size());
    writePort();
}

void Simulator::writePort()
{
    // While unplugged, or before a line was opened, there is no write notifier and nothing is
    // written.
    if (!m_portWrite)
        return;
    while (!m_outgoing.isEmpty()) {
        // m_released == 0 means the front chunk has not been released yet.
        if (m_byteNs > 0 && m_released == 0) {
            // A frame leaves whole once the line has had the time to carry
            // it: a receiver's UART never pauses inside a frame, however
            // late this process gets to run.
            const qint64 now = m_clock.nsecsElapsed();
            // The front chunk is due once the line could have carried it after the previous one. A
            // 12-byte frame queued on an idle line at time T, at 9600 baud, is due at T +
            // 12,499,992 ns, so the timer waits 13 ms.
            const qint64 due = m_sentUntilNs + m_chunks.constFirst() * m_byteNs;
            if (now < due) {
                // The notifier is off while waiting, so only the send timer brings writePort back.
                m_portWrite->setEnabled(false);
                m_sendTimer.start(msUntil(due, now));
                return;
            }
            // The next chunk's time counts from this chunk's due time, not from when it was
            // written.
            m_sentUntilNs = due;
            m_released = m_chunks.takeFirst();
        }
        // Without pacing, everything queued may go at once.
        const qint64 allowed = m_byteNs > 0 ? m_released : m_outgoing.size();
        const long n = m_port.write(m_outgoing.constData(), static_cast<unsigned long>(allowed));
        // A partial write leaves the rest of the released bytes for the next pass or write
        // notification.
        if (n > 0) {
            m_outgoing.remove(0, n);
            if (m_byteNs > 0)
                m_released -= n;
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            printError(QStringLiteral("writing the line failed: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
            // On a failed write, all queued output is discarded and the simulator ends with exit
            // code 1.
            m_outgoing.clear();
            m_chunks.clear();
            m_released = 0;
            finish(1);
            return;
        }
        // EAGAIN or a zero-byte write stops here; the write notifier brings writePort back when
        // the line has room.
        break;
    }
    // On exactly while bytes remain queued.
    m_portWrite->setEnabled(!m_outgoing.isEmpty());
}

// ---- standard input ----

void Simulator::readInput()
{
    char buffer[4096];
    ssize_t n;
    // A read interrupted by a signal is retried.
    do
        n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    // EAGAIN means nothing to read now, and the notifier will fire again.
    if (n < 0 && errno == EAGAIN)
        return;
    if (n > 0) {
        m_inputBuffer.append(buffer, n);
    } else {
        // The end of input (or an input that cannot be read): a last line
        // without a line break still counts.
        m_inputEnded = true;
        // The notifier is switched off so the end of input is not handled twice.
        m_input->setEnabled(false);
        if (!m_inputBuffer.isEmpty())
            m_inputBuffer.append('\n');
    }
    qsizetype end;
    // Each complete line is split off and numbered from 1 in reading order, so parse errors can
    // name it; an unfinished line stays in m_inputBuffer.
    while ((end = m_inputBuffer.indexOf('\n')) >= 0) {
        m_script.append({++m_lineNumber, QString::fromUtf8(m_inputBuffer.left(end))});
        m_inputBuffer.remove(0, end + 1);
    }
    // Lines run at once unless a sleep is pending, in which case m_sleep's timeout calls runScript
    // later.
    runScript();
}

void Simulator::runScript()
{
    // A sleep stops the loop with the remaining lines still queued, and finish stops it for good.
    while (!m_finished && !m_sleep.isActive() && !m_script.isEmpty()) {
        const auto [number, line] = m_script.takeFirst();
        ScriptCommand command;
        QString error;
        // A line that does not parse is reported with its number and skipped, and the lines after
        // it still run.
        if (!ScriptCommand::parse(line, &command, &error)) {
            printError(QStringLiteral("input line %1: %2").arg(number).arg(error));
            continue;
        }
        run(command);
    }
    // With exit-on-EOF, the simulator ends only once input has ended, every line has run and no
    // sleep is pending.
    if (m_inputEnded && m_script.isEmpty() && !m_sleep.isActive() && m_options.exitOnEof)
        finish(0);
}

void Simulator::run(const ScriptCommand& command)
{
    switch (command.kind) {
    case ScriptCommand::Kind::Nothing:
        break;
    case ScriptCommand::Kind::Press: {
        // The command's text is encoded with the simulator's code page before the receiver builds
        // the call frame.
        const QTime time = m_options.fixedTime.value_or(QTime::currentTime());
        sendFrame(m_receiver.call(command.button, command.key, time, m_codePage.encode(command.text)));
        break;
    }
    case ScriptCommand::Kind::Garbage: {
        const QByteArray bytes = garbage(command.count);
        send(bytes, QStringLiteral("%1 byte(s) of garbage").arg(bytes.size()));
        break;
    }
    case ScriptCommand::Kind::Raw:
        // Raw bytes go out exactly as given, with no frame check in the trace.
        send(command.bytes, QStringLiteral("raw"));
        break;
    case ScriptCommand::Kind::Short:
        sendFrame(m_receiver.shortFrame());
        break;
    case ScriptCommand::Kind::Medium:
        sendFrame(m_receiver.mediumFrame());
        break;
    case ScriptCommand::Kind::Sleep:
        // The sleep holds back only the following input lines; traffic on the line, replies and
        // the scenario go on.
        m_sleep.start(command.count);
        break;
    case ScriptCommand::Kind::Quit:
        finish(0);
        break;
    case ScriptCommand::Kind::State:
        printState();
        break;
    case ScriptCommand::Kind::Fault:
        switchFault(command);
        break;
    case ScriptCommand::Kind::Poke: {
        // poke returns how many bytes it set, and fewer than requested means the memory ended
        // first.
        const qsizetype set = m_receiver.poke(command.address, command.bytes);
        printLine(QStringLiteral("POKE %1 %2 byte(s) set").arg(command.address).arg(set));
        if (set < command.bytes.size())
            printError(QStringLiteral("poke: the memory ends at %1; %2 byte(s) not set")
                           .arg(m_receiver.memory().size())
                           .arg(command.bytes.size() - set));
        break;
    }
    case ScriptCommand::Kind::Peek:
        peek(command.address, command.length);
        break;
    case ScriptCommand::Kind::Save:
        save(command.text);
        break;
    case ScriptCommand::Kind::Unplug:
        // This check gives an error message, where unplug itself would ignore the request
        // silently.
        if (!m_options.device.isEmpty())
            printError(QStringLiteral("unplug: a serial device cannot be unplugged from here"));
        else
            unplug(command.count);
        break;
    }
}

void Simulator::peek(qint64 address, qint64 length)
{
    const QByteArray& memory = m_receiver.memory();
    // An address at or past the end gives no bytes, and mid stops at the end. A 100-byte memory
    // peeked at 96 for 8 gives 4 bytes and the error below.
    const QByteArray bytes = address < memory.size() ? memory.mid(address, length) : QByteArray();
    // trimmed drops the trailing space when there are no bytes to show.
    printLine(QStringLiteral("PEEK %1 %2").arg(address).arg(FrameText::hex(bytes)).trimmed());
    if (bytes.size() < length)
        printError(QStringLiteral("peek: the memory ends at %1").arg(memory.size()));
}

void Simulator::save(const QString& path)
{
    QString error;
    // The whole current memory image is written through DeviceMemoryFile, and a failure leaves the
    // simulator running.
    if (!DeviceMemoryFile::write(path, m_receiver.memory(), &error)) {
        printError(QStringLiteral("save: cannot write %1: %2").arg(path, error));
        return;
    }
    printLine(QStringLiteral("SAVED %1 %2 byte(s)").arg(path).arg(m_receiver.memory().size()));
}

void Simulator::switchFault(const ScriptCommand& command)
{
    SimulatedReceiver::Faults& faults = m_receiver.faults();
    // For silent, bad-checksum and garble, any nonzero count means on. Delay, drop-every and drop
    // take the count as their value, and a new delay applies only to frames handled afterwards.
    const bool on = command.count != 0;
    if (command.text == QLatin1String("silent"))
        faults.silent = on;
    else if (command.text == QLatin1String("bad-checksum"))
        faults.badChecksum = on;
    else if (command.text == QLatin1String("garble"))
        m_garble = on;
    else if (command.text == QLatin1String("delay"))
        m_options.delayMs = command.count;
    else if (command.text == QLatin1String("drop-every"))
        faults.dropEvery = command.count;
    else if (command.text == QLatin1String("drop"))
        faults.dropAt = command.count;
    // The full fault state prints after every fault command, even after an unknown name, which
    // changes nothing.
    printLine(QStringLiteral("FAULTS silent=%1 delay=%2 bad-checksum=%3 garble=%4 drop-every=%5 drop=%6")
                  .arg(faults.silent ? QStringLiteral("on") : QStringLiteral("off"))
                  .arg(m_options.delayMs)
                  .arg(faults.badChecksum ? QStringLiteral("on") : QStringLiteral("off"))
                  .arg(m_garble ? QStringLiteral("on") : QStringLiteral("off"))
                  .arg(faults.dropEvery)
                  .arg(faults.dropAt));
}

void Simulator::printState()
{
    // Each entry prints as head, hex and description, described as a frame from the PC.
    const auto line = [this](const QString& head, const QByteArray& frame) {
        printLine(head + QLatin1Char(' ') + FrameText::hex(frame) + QStringLiteral(" | ") +
                  FrameText::describe(frame, FrameText::Direction::FromPc, m_codePage));
    };
    printLine(QStringLiteral("STATE"));
    // Keys and LED messages print in ascending number, as QMap orders them.
    const QMap<int, QByteArray>& keys = m_receiver.keyTexts();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        line(QStringLiteral("KEY %1").arg(it.key()), it.value());
    const QMap<int, QByteArray>& messages = m_receiver.ledMessages();
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
        line(QStringLiteral("LED %1").arg(it.key()), it.value());
    // An empty clock means the receiver's clock was never set.
    if (m_receiver.clock().isEmpty())
        printLine(QStringLiteral("CLOCK never set"));
    else
        line(QStringLiteral("CLOCK"), m_receiver.clock());
    printLine(QStringLiteral("END STATE"));
}
