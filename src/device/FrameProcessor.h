#pragma once

#include "CallEvent.h"
#include "Frame.h"
#include "Protocol.h"
#include "ReceiveRing.h"

#include <QByteArray>

#include <array>
#include <functional>

class CodePage;

// Cuts frames out of the receive ring, checks them and says what each asks
// for: the acknowledgement to send back and the event for the main window.
// Plain code without threads or I/O; the parser thread of CCommunication,
// the benchmarks and the fuzzer drive it directly.
class FrameProcessor
{
public:
    struct Output
    {
        // Bytes to send back (an acknowledgement), empty for none.
        std::function<void(const QByteArray&)> send;
        // An event for the main window. `call` is set for code 2; `data`
        // points at frame byte 7 for codes 7 and 8 and stays valid only
        // during the call.
        std::function<void(const Protocol::Action&, const CALL_EVENT* call, const QByteArray* data)> deliver;
    };

    FrameProcessor(const CodePage& codePage, Output output);

    ReceiveRing& ring() { return m_ring; }

    // Cuts and handles frames while whole ones are buffered; returns how
    // many frames were handled (dropped ones included). The caller holds
    // its ring lock only around cutNext().
    int processAll(int pcDate);

    // One step of the above, split for callers that lock the ring.
    ReceiveRing::Cut cutNext(std::size_t* length);
    void handle(std::size_t length, int pcDate);

    // Counters for diagnostics and tests.
    quint64 skippedBytes() const { return m_skipped; }
    quint64 droppedFrames() const { return m_dropped; }

private:
    const CodePage& m_codePage;
    Output m_output;
    ReceiveRing m_ring;
    std::array<std::uint8_t, 1024> m_frame{};
    quint64 m_skipped = 0;
    quint64 m_dropped = 0;
};
