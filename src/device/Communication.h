#pragma once

#include "CallEvent.h"
#include "Clock.h"
#include "CodePage.h"
#include "FrameProcessor.h"
#include "Serial.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct CALLER_ITEM;
struct LED_MESSAGE_ITEM;
struct SERVICE_TYPE_ITEM;

// The link to the receiver: a reader thread moves received bytes into the
// ring as soon as they arrive, a parser thread cuts and handles frames,
// acknowledges calls and delivers events to the main window's thread; the
// encoders send commands.
class CCommunication : public CSerial
{
public:
    // One event for the main window. `call` is set for code 2, `data` (the
    // reply's bytes from frame byte 7 on) for codes 7 and 8; both stay valid
    // only while the handler runs.
    struct Event
    {
        int code = 0;
        std::uint32_t value = 0; // code 6: the memory size; code 1: 1
        const CALL_EVENT* call = nullptr;
        const QByteArray* data = nullptr;
    };
    using Handler = std::function<void(const Event&)>;

    // Events are handled on the thread of `receiver`; codes 7 and 8 are
    // handed over synchronously (the parser waits for the handler), the
    // others queued: a busy window never holds up an acknowledgement. Call events are dated and the clock
    // command is set from `clock`.
    CCommunication(QObject* receiver, Handler handler, const QString& codePage = QStringLiteral("CP1252"),
                   const Clock& clock = Clock::system());
    ~CCommunication() override;

    // Opens the device, sets it up (9600 8N1, reads that take what has
    // arrived) and starts the threads. 0 or an errno value.
    int OpenPort(const QString& device);
    // Stops the threads and closes the port.
    void CloseAll();
    bool IsOpen() const { return isOpen(); }
    // Stops both threads: a synchronous delivery still pending is abandoned
    // and never handled afterwards.
    void StopThreads();

    // Whether the reader ended because the device went away.
    bool linkLost() const { return m_linkLost; }
    // Called on the receiver's thread once the reader has lost the device.
    void setLinkLostHandler(std::function<void()> handler) { m_linkLostHandler = std::move(handler); }

    // Keeps every press and cancel before its acknowledgement leaves, on the
    // parser thread (see FrameProcessor::Output::keep). Set before the port
    // opens.
    void setCallKeeper(std::function<void(CALL_EVENT&)> keeper) { m_keeper = std::move(keeper); }

    // Writes one whole frame: the bytes written, or -1.
    int SendFrame(const QByteArray& frame);

    int SendRegister(std::uint8_t deviceAddress, const CALLER_ITEM* button);
    int SendMemorySize(std::uint8_t deviceAddress);
    int SendMemoryRead(std::uint8_t deviceAddress, std::uint32_t memoryAddress);
    int SendMemoryWrite(std::uint8_t deviceAddress, std::uint32_t memoryAddress, const std::uint8_t* block);
    int SendServiceKey(std::uint8_t deviceAddress, const SERVICE_TYPE_ITEM& type);
    int SendLedMessage(std::uint8_t deviceAddress, std::uint8_t number, const LED_MESSAGE_ITEM* message);
    int SendClock();

    const CodePage& codePage() const { return m_codePage; }

private:
    struct Pending;

    using SteadyClock = std::chrono::steady_clock;
    // When the parser thread next posts the tick and reports bytes skipped.
    struct Schedule
    {
        SteadyClock::time_point nextTick;
        SteadyClock::time_point nextReport;
    };

    void readerLoop();
    void parserLoop();
    int readAvailable();
    void cutFrames(Schedule& schedule);
    void keep(Schedule& schedule);
    void deliver(const Protocol::Action& action, const CALL_EVENT* call, const QByteArray* data);
    void post(Event event, std::optional<CALL_EVENT> call = std::nullopt);

    QPointer<QObject> m_receiver;
    Handler m_handler;
    std::function<void()> m_linkLostHandler;
    std::function<void(CALL_EVENT&)> m_keeper;
    const Clock& m_clock;
    CodePage m_codePage;
    FrameProcessor m_processor;

    std::thread m_reader;
    std::thread m_parser;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_linkLost{false};
    std::mutex m_ringMutex;
    std::condition_variable m_dataReady;
    std::condition_variable m_spaceFreed;
    // Guarded by m_ringMutex: bytes not yet cut, when the reader last put
    // bytes into the ring, and whether it waits for room in a full ring.
    bool m_dataPulse = false;
    SteadyClock::time_point m_lastByte;
    bool m_readerStalled = false;
    // Raised each time the threads stop. An event posted by threads that have
    // since stopped is dropped when it comes up, so nothing is handled after
    // CloseAll() or the destructor; the counter outlives this object.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
};
