#include "Communication.h"

#include "DebugOutput.h"
#include "Protocol.h"

#include <QMetaObject>

#include <chrono>

namespace {

// The receiver's tick, which drives escalation.
constexpr auto kTickPeriod = std::chrono::milliseconds(900);
// At 9600 baud a byte takes about a millisecond, and a frame never pauses
// this long between two of its bytes: an incomplete frame after such a pause
// is given up.
constexpr auto kQuietLine = std::chrono::milliseconds(100);
// Bytes skipped while hunting a frame are summed up into one line this often.
constexpr auto kSkipReportPeriod = std::chrono::seconds(1);

} // namespace

// A synchronous delivery: the parser waits until the window's thread has
// handled it, or abandons it when the threads stop first. Either way the
// data lives here, so a late handler never sees freed memory, and an
// abandoned delivery is never handled.
struct CCommunication::Pending
{
    enum State
    {
        Waiting,
        Running,
        Done,
        Abandoned
    };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Waiting;
    CALL_EVENT call;
    QByteArray data;
    Event event;
};

CCommunication::CCommunication(QObject* receiver, Handler handler, const QString& codePage,
                               const Clock& clock)
    : m_receiver(receiver), m_handler(std::move(handler)), m_clock(clock), m_codePage(codePage),
      m_processor(m_codePage, FrameProcessor::Output{
                                  [this](const QByteArray& ack) { SendFrame(ack); },
                                  [this](CALL_EVENT& call) {
                                      if (m_keeper)
                                          m_keeper(call);
                                  },
                                  [this](const Protocol::Action& action, const CALL_EVENT* call,
                                         const QByteArray* data) { deliver(action, call, data); },
                              })
{
    if (!m_codePage.isValid())
        debugLine(
            QStringLiteral("Unknown code page %1: texts to and from the devices stay empty").arg(codePage));
}

CCommunication::~CCommunication()
{
    CloseAll();
}

int CCommunication::OpenPort(const QString& device)
{
    if (const int error = Open(device, 4096, 4096, true); error != 0)
        return error;
    // Frames carry their own length: the parser gets the bytes as they come
    // and waits for the rest of a frame itself.
    int error = SetupReadTimeouts(1);
    if (error == 0)
        error = Setup(9600, 8, NoParity, OneStopBit);
    if (error == 0)
        error = SetMask(EvRxChar);
    if (error != 0) {
        CloseAll();
        return setError(error);
    }

    m_stop = false;
    m_linkLost = false;
    m_dataPulse = false;
    m_readerStalled = false;
    m_lastByte = SteadyClock::now();
    m_processor.ring().resetAt(0);
    clearInterrupt();
    try {
        if (!m_reader.joinable())
            m_reader = std::thread(&CCommunication::readerLoop, this);
        if (!m_parser.joinable())
            m_parser = std::thread(&CCommunication::parserLoop, this);
    } catch (const std::system_error& e) {
        CloseAll();
        return setError(e.code().value());
    }
    return setError(0);
}

void CCommunication::StopThreads()
{
    m_stop = true;
    ++*m_generation;
    if (m_reader.joinable()) {
        interrupt();
        m_spaceFreed.notify_all();
        m_reader.join();
    }
    if (m_parser.joinable()) {
        m_dataReady.notify_all();
        m_parser.join();
    }
    clearInterrupt();
    setError(0);
}

void CCommunication::CloseAll()
{
    StopThreads();
    if (isOpen())
        Close();
}

int CCommunication::SendFrame(const QByteArray& frame)
{
    std::size_t written = 0;
    if (Write(frame.constData(), static_cast<std::size_t>(frame.size()), &written, Unlimited) != 0)
        return -1;
    return static_cast<int>(written);
}

int CCommunication::SendRegister(std::uint8_t deviceAddress, const CALLER_ITEM* button)
{
    return SendFrame(Protocol::registerButton(deviceAddress, button, m_codePage));
}

int CCommunication::SendMemorySize(std::uint8_t deviceAddress)
{
    return SendFrame(Protocol::memorySize(deviceAddress));
}

int CCommunication::SendMemoryRead(std::uint8_t deviceAddress, std::uint32_t memoryAddress)
{
    return SendFrame(Protocol::memoryRead(deviceAddress, memoryAddress));
}

int CCommunication::SendMemoryWrite(std::uint8_t deviceAddress, std::uint32_t memoryAddress,
                                    const std::uint8_t* block)
{
    return SendFrame(Protocol::memoryWrite(deviceAddress, memoryAddress, block));
}

int CCommunication::SendServiceKey(std::uint8_t deviceAddress, const SERVICE_TYPE_ITEM& type)
{
    return SendFrame(Protocol::serviceKey(deviceAddress, type, m_codePage));
}

int CCommunication::SendLedMessage(std::uint8_t deviceAddress, std::uint8_t number,
                                   const LED_MESSAGE_ITEM* message)
{
    return SendFrame(Protocol::ledMessage(deviceAddress, number, message, m_codePage));
}

int CCommunication::SendClock()
{
    return SendFrame(Protocol::clock(m_clock.now()));
}

void CCommunication::readerLoop()
{
    while (!m_stop) {
        int error = WaitEvent(Unlimited);
        if (error == 0) {
            const std::uint32_t events = GetEventType();
            GetError();
            if (events & EvRxChar)
                error = readAvailable();
        }
        if (m_stop)
            break;
        if (error != 0 && error != ErrTimeout) {
            // The device went away (an adapter pulled out): end without
            // spinning and let the window tell the operator.
            m_linkLost = true;
            debugLine(QStringLiteral("%1: the serial device stopped answering (%2)")
                          .arg(device(), QString::fromLocal8Bit(strerror(error))));
            if (m_receiver)
                QMetaObject::invokeMethod(
                    m_receiver,
                    [handler = m_linkLostHandler, generation = m_generation, posted = m_generation->load()] {
                        if (handler && *generation == posted)
                            handler();
                    },
                    Qt::QueuedConnection);
            return;
        }
    }
}

// Takes what the driver holds without waiting for more, and wakes the parser
// after every read, so a frame is cut as soon as its last byte is here.
int CCommunication::readAvailable()
{
    ReceiveRing& ring = m_processor.ring();
    while (!m_stop) {
        std::uint8_t* target = nullptr;
        std::size_t want = 0;
        {
            std::unique_lock lock(m_ringMutex);
            if (ring.freeSpace() == 0) {
                // A full ring waits for the parser; the bytes wait in the
                // driver, and the line does not count as quiet meanwhile.
                m_readerStalled = true;
                m_spaceFreed.wait_for(lock, std::chrono::milliseconds(100));
                m_readerStalled = false;
                m_lastByte = SteadyClock::now();
                return 0;
            }
            target = ring.writePointer();
            want = ring.contiguousFree();
        }
        std::size_t got = 0;
        const int error = Read(target, want, &got, 0);
        if (got > 0) {
            {
                std::lock_guard lock(m_ringMutex);
                ring.commitWrite(got);
                m_lastByte = SteadyClock::now();
                m_dataPulse = true;
            }
            m_dataReady.notify_one();
        }
        if (error == ErrTimeout)
            return 0; // the driver holds nothing more
        if (error != 0 || got < want)
            return error;
        // The read filled the ring up to its end: the rest goes to its start.
    }
    return 0;
}

void CCommunication::parserLoop()
{
    Schedule schedule;
    schedule.nextTick = SteadyClock::now() + kTickPeriod;
    schedule.nextReport = SteadyClock::now(); // the first bytes skipped are reported at once
    while (!m_stop) {
        bool cut = false;
        {
            std::unique_lock lock(m_ringMutex);
            // Wake for the tick, for the summed-up skip line, and when an
            // incomplete frame waits, for the line falling quiet after it.
            auto wake = schedule.nextTick;
            if (m_processor.unreportedSkips() > 0)
                wake = std::min(wake, schedule.nextReport);
            if (m_processor.ring().buffered() > 0 && !m_readerStalled)
                wake = std::min(wake, m_lastByte + kQuietLine);
            m_dataReady.wait_until(lock, wake, [this] { return m_dataPulse || m_stop; });
            cut = m_dataPulse;
            m_dataPulse = false;
            if (!cut && m_processor.ring().buffered() > 0 && !m_readerStalled &&
                SteadyClock::now() - m_lastByte >= kQuietLine) {
                // Quiet means nothing came. Bytes the driver holds came while
                // the reader's thread was kept from running (a busy machine):
                // the frame goes on in them.
                if (InputWaiting() > 0) {
                    m_lastByte = SteadyClock::now();
                } else {
                    m_processor.lineQuiet();
                    cut = true;
                }
            }
        }
        if (cut)
            cutFrames(schedule);
        keep(schedule);
    }
    m_processor.reportSkipped();
}

// Cuts and handles frames until only an incomplete one is left.
void CCommunication::cutFrames(Schedule& schedule)
{
    while (!m_stop) {
        std::size_t length = 0;
        FrameProcessor::Step step;
        bool readerWaits = false;
        {
            std::lock_guard lock(m_ringMutex);
            step = m_processor.cutNext(&length);
            readerWaits = m_readerStalled;
        }
        if (readerWaits)
            m_spaceFreed.notify_one();
        if (step == FrameProcessor::Step::NeedMore)
            break;
        if (step == FrameProcessor::Step::Frame)
            m_processor.handle(length, m_clock.today());
        // A long burst keeps this loop busy (each call waits for the
        // window): the tick that escalates the open calls must not wait
        // for the burst to end.
        keep(schedule);
    }
    m_spaceFreed.notify_one();
}

// Posts the tick and writes the summed-up skip line when they are due.
void CCommunication::keep(Schedule& schedule)
{
    const auto now = SteadyClock::now();
    if (now >= schedule.nextTick && !m_stop) {
        schedule.nextTick = now + kTickPeriod;
        Event tick;
        tick.code = Protocol::Tick;
        tick.value = 1;
        post(tick);
    }
    if (now >= schedule.nextReport && m_processor.unreportedSkips() > 0) {
        m_processor.reportSkipped();
        schedule.nextReport = now + kSkipReportPeriod;
    }
}

void CCommunication::post(Event event, std::optional<CALL_EVENT> call)
{
    if (!m_receiver)
        return;
    QMetaObject::invokeMethod(
        m_receiver,
        [handler = m_handler, event, call = std::move(call), generation = m_generation,
         posted = m_generation->load()]() mutable {
            if (*generation != posted)
                return;
            event.call = call ? &*call : nullptr;
            handler(event);
        },
        Qt::QueuedConnection);
}

void CCommunication::deliver(const Protocol::Action& action, const CALL_EVENT* call, const QByteArray* data)
{
    Event event;
    event.code = action.code;
    event.value = action.value;
    if (!action.synchronous) {
        post(event, call ? std::optional<CALL_EVENT>(*call) : std::nullopt);
        return;
    }
    if (!m_receiver)
        return;

    auto pending = std::make_shared<Pending>();
    if (call)
        pending->call = *call;
    if (data)
        pending->data = QByteArray(data->constData(), data->size());
    pending->event = event;
    const bool queued = QMetaObject::invokeMethod(
        m_receiver,
        [handler = m_handler, pending] {
            {
                std::lock_guard lock(pending->mutex);
                if (pending->state == Pending::Abandoned)
                    return;
                pending->state = Pending::Running;
            }
            Event e = pending->event;
            e.call = e.code == Protocol::CallEventCode ? &pending->call : nullptr;
            e.data = e.code == Protocol::CallEventCode ? nullptr : &pending->data;
            handler(e);
            {
                std::lock_guard lock(pending->mutex);
                pending->state = Pending::Done;
            }
            pending->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued)
        return;

    std::unique_lock lock(pending->mutex);
    while (pending->state != Pending::Done) {
        if (m_stop && pending->state == Pending::Waiting) {
            pending->state = Pending::Abandoned;
            return;
        }
        pending->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}
