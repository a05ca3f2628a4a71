#pragma once

#include "CallEvent.h"
#include "Frame.h"
#include "Protocol.h"
#include "ReceiveRing.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

class CodePage;

// Cuts frames out of the receive ring, checks them and says what each asks
// for: the acknowledgement to send back and the event for the main window.
// Plain code without threads or I/O; the parser thread of CCommunication,
// the benchmarks and the fuzzer drive it directly.
//
// A frame that fails its end byte or checksum is given up by one byte only,
// and the hunt for a frame head starts again at the next byte, so frames
// inside the span its header announced are still found: one stray header
// announcing 255 bytes costs no call. A frame still incomplete when the line
// falls quiet (lineQuiet()) is given up the same way.
class FrameProcessor
{
public:
    struct Output
    {
        // Bytes to send back (an acknowledgement), empty for none.
        std::function<void(const QByteArray&)> send;
        // A press or cancel about to be acknowledged: kept where it survives
        // a power cut first (it may number the event). The acknowledgement
        // leaves when this returns.
        std::function<void(CALL_EVENT&)> keep;
        // An event for the main window. `call` is set for code 2; `data`
        // points at frame byte 7 for codes 7 and 8 and stays valid only
        // during the call.
        std::function<void(const Protocol::Action&, const CALL_EVENT* call, const QByteArray* data)> deliver;
    };

    // What one cutting step did.
    enum class Step
    {
        Frame,    // a whole frame that checks is ready for handle()
        Skipped,  // one byte that starts no frame was dropped
        Dropped,  // a frame that fails its check, or cannot be completed any more, lost its first byte
        NeedMore, // nothing to take before more bytes arrive or the line falls quiet
    };

    FrameProcessor(const CodePage& codePage, Output output);

    ReceiveRing& ring() { return m_ring; }
    const ReceiveRing& ring() const { return m_ring; }

    // Cuts and handles frames while whole ones are buffered; returns how
    // many frames were handled (dropped ones included). The caller holds
    // its ring lock only around cutNext() and lineQuiet().
    int processAll(int pcDate);

    // One step of the above, split for callers that lock the ring. Each
    // dropped frame leaves one debug line.
    Step cutNext(std::size_t* length);
    // Handles the frame the last cutNext() returned as Step::Frame.
    void handle(std::size_t length, int pcDate);

    // The line has been quiet for longer than a frame ever pauses: nothing
    // buffered now can be completed, so the next steps give up an incomplete
    // frame among these bytes instead of waiting for its rest. Bytes that
    // arrive later are not taken for that rest.
    void lineQuiet();

    // Counters for diagnostics and tests.
    quint64 skippedBytes() const { return m_skipped; }
    quint64 droppedFrames() const { return m_dropped; }

    // Bytes skipped since the last report. They are summed up rather than
    // reported one by one, so line noise cannot flood the diagnostics; the
    // owner calls reportSkipped() at most about once a second.
    quint64 unreportedSkips() const { return m_unreported; }
    // One debug line "Found not head.: N bytes skipped" when any were.
    void reportSkipped();

private:
    Step giveUpStale();
    Step dropped(const QString& what, const std::uint8_t* head, std::size_t shown);

    const CodePage& m_codePage;
    Output m_output;
    ReceiveRing m_ring;
    std::array<std::uint8_t, 1024> m_frame{};
    std::size_t m_stale = 0; // bytes at the front that were there when the line fell quiet
    quint64 m_skipped = 0;
    quint64 m_dropped = 0;
    quint64 m_unreported = 0;
};
