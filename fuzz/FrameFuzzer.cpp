// Feeds arbitrary bytes to the frame processor the way serial reads arrive
// and checks every acknowledgement and event against a plain front-to-back
// reading of the same byte stream: whatever the chunking and wherever the
// ring wraps, the same frames come out, each exactly once, as soon as its
// last byte has been written.
//
// Input layout:
//   byte 0      the ring starts this many bytes before its end
//   byte 1      low nibble: count of chunk-size bytes - 1; bit 4: code page
//   next bytes  chunk sizes, used in turn: (b & 0x7F) + 1, times 64 when
//               bit 7 is set (larger than the free space of the ring, so
//               writes come back short)
//   the rest    the bytes the receiver sends
#include "CallEvent.h"
#include "CodePage.h"
#include "DebugOutput.h"
#include "Frame.h"
#include "FrameProcessor.h"
#include "Protocol.h"
#include "ReceiveRing.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int PcDate = 20250309;

void require(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

// What one whole frame of the stream must lead to.
struct Expected
{
    std::size_t end = 0; // stream offset just past the frame's last byte
    std::vector<std::uint8_t> frame;
    bool valid = false;
    QByteArray ack; // empty when none is sent
    int code = 0;   // event code, 0 for none
};

struct Model
{
    std::vector<Expected> frames;
    std::vector<std::size_t> skipped; // stream offsets of dropped single bytes
};

QByteArray expectedAck(const std::vector<std::uint8_t>& r)
{
    const std::size_t n = r.size();
    QByteArray a(static_cast<qsizetype>(n), '\0');
    a[0] = '\xAA';
    a[1] = static_cast<char>((r[1] & 0xF0) | 0x01);
    a[2] = static_cast<char>(r[4]);
    a[3] = static_cast<char>(r[1] & 0x0F);
    a[4] = static_cast<char>(r[2]);
    a[5] = static_cast<char>((r[5] & 0x0F) | 0xA0);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 6; ++i)
        sum += static_cast<std::uint8_t>(a[static_cast<qsizetype>(i)]);
    for (std::size_t i = 6; i + 2 < n; ++i) {
        a[static_cast<qsizetype>(i)] = static_cast<char>(r[i]);
        sum += r[i];
    }
    a[static_cast<qsizetype>(n - 2)] = static_cast<char>(sum & 0xFF);
    a[static_cast<qsizetype>(n - 1)] = static_cast<char>(r[n - 1]);
    return a;
}

void settle(Expected& e)
{
    const auto& f = e.frame;
    const std::size_t n = f.size();
    unsigned sum = 0;
    for (std::size_t i = 0; i + 2 < n; ++i)
        sum += f[i];
    e.valid = f[n - 1] == 0x55 && (sum & 0xFF) == f[n - 2];
    if (!e.valid)
        return;
    if ((f[1] >> 4) != 0xC) {
        e.ack = expectedAck(f);
        return;
    }
    switch (f[5]) {
    case 0x22:
        e.code = 5;
        break;
    case 0x53:
        e.code = 3;
        break;
    case 0x66:
        e.code = 8;
        break;
    case 0x69:
        e.code = 6;
        break;
    case 0x6A:
        e.code = 7;
        break;
    case 0x85:
        e.code = 4;
        break;
    case 0x81:
        e.ack = expectedAck(f);
        // A call frame too short to hold address, key, time and aux bytes
        // is acknowledged and carries no press.
        if (n >= 18)
            e.code = 2;
        break;
    default:
        break;
    }
}

Model readStream(const std::uint8_t* s, std::size_t n)
{
    Model model;
    std::size_t p = 0;
    while (n - p >= 3) {
        if (s[p] != 0xAA) {
            model.skipped.push_back(p++);
            continue;
        }
        std::size_t size = 0;
        const int frameClass = s[p + 1] >> 4;
        if (frameClass == 0x0) {
            size = 9;
        } else if (frameClass == 0x4) {
            size = 17;
        } else if (frameClass == 0xC) {
            if (n - p < 7)
                break;
            size = std::size_t{s[p + 6]} + 9;
        } else {
            model.skipped.push_back(p++);
            continue;
        }
        if (n - p < size)
            break;
        Expected e;
        e.end = p + size;
        e.frame.assign(s + p, s + p + size);
        settle(e);
        model.frames.push_back(std::move(e));
        p += size;
    }
    return model;
}

int fromBcd(std::uint8_t b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}

// Follows the processor's output through the expected frames.
struct Checker
{
    const Model* model = nullptr;
    bool singleByteText = false;
    std::size_t written = 0; // stream bytes in the ring so far
    std::size_t next = 0;    // next expected frame with output
    bool ackDone = false;    // its acknowledgement has been seen

    // Moves to the next frame that has any output; frames before it must
    // have been written whole already.
    const Expected& current()
    {
        while (next < model->frames.size() && model->frames[next].ack.isEmpty() &&
               model->frames[next].code == 0)
            ++next;
        require(next < model->frames.size(), "output with no frame left to explain it");
        const Expected& e = model->frames[next];
        require(e.end <= written, "frame handled before its last byte was written");
        return e;
    }

    void onSend(const QByteArray& ack)
    {
        const Expected& e = current();
        require(!e.ack.isEmpty() && !ackDone, "acknowledgement for a frame that needs none");
        require(ack.size() == static_cast<qsizetype>(e.frame.size()),
                "acknowledgement length != frame length");
        const auto* a = reinterpret_cast<const std::uint8_t*>(ack.constData());
        require(Frame::check(a, e.frame.size()) == Frame::Check::Ok,
                "acknowledgement checksum or end byte wrong");
        require(ack == e.ack, "acknowledgement bytes differ from the table");
        ackDone = true;
        if (e.code == 0)
            advance();
    }

    void onDeliver(const Protocol::Action& action, const CALL_EVENT* call, const QByteArray* data)
    {
        const Expected& e = current();
        require(e.ack.isEmpty() || ackDone, "event delivered before its acknowledgement");
        require(action.code == e.code, "event code differs");
        require(action.synchronous == (e.code == 2 || e.code == 7 || e.code == 8), "wrong delivery mode");
        const auto& f = e.frame;
        const std::size_t n = f.size();
        if (e.code == 2) {
            require(call && !data, "call event without its record");
            require(call->Addr == (f[7] << 8 | f[8]), "call address");
            require(call->KeyCode == f[9] && call->Aux == f[15], "call key or aux byte");
            require(call->Time ==
                        static_cast<quint32>(fromBcd(f[10]) * 3600 + fromBcd(f[11]) * 60 + fromBcd(f[12])),
                    "call time");
            require(call->Date == PcDate, "call date");
            require(call->Text.size() <= 32, "call text longer than 32 characters");
            require(call->Text.isEmpty() || !call->Text.back().isHighSurrogate(),
                    "call text ends in half a pair");
            if (n <= 22)
                require(call->Text.isEmpty(), "text from a frame of 22 bytes or fewer");
            if (singleByteText) {
                std::size_t bytes = 0;
                for (std::size_t i = 20; i + 2 < n && f[i] != 0; ++i)
                    ++bytes;
                require(static_cast<std::size_t>(call->Text.size()) == std::min<std::size_t>(bytes, 32),
                        "single-byte text: one character per byte, at most 32");
            }
        } else if (e.code == 7 || e.code == 8) {
            require(data && !call, "memory reply without its data");
            require(data->size() == static_cast<qsizetype>(n - 9), "memory data length != N");
            require(std::equal(f.begin() + 7, f.end() - 2, data->constBegin(),
                               [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); }),
                    "memory data differs from the frame");
        } else {
            require(!call && !data, "event carries a record it should not");
            if (e.code == 6) {
                const std::uint32_t size = n >= 13 ? (std::uint32_t{f[7]} << 24 | std::uint32_t{f[8]} << 16 |
                                                      std::uint32_t{f[9]} << 8 | f[10])
                                                   : 0;
                require(action.value == size, "memory size value");
            }
        }
        advance();
    }

    void advance()
    {
        ++next;
        ackDone = false;
    }

    // After a pass: every frame written whole has been handled, and the
    // counters agree with the stream read front to back.
    void verifyCaughtUp(const FrameProcessor& processor, std::size_t handled)
    {
        const auto& frames = model->frames;
        while (due < frames.size() && frames[due].end <= written) {
            dueDropped += frames[due].valid ? 0 : 1;
            ++due;
        }
        while (dueSkipped < model->skipped.size() && model->skipped[dueSkipped] + 3 <= written)
            ++dueSkipped;
        while (next < due && frames[next].ack.isEmpty() && frames[next].code == 0)
            ++next;
        require(!ackDone, "acknowledged frame without its event");
        require(next == due, "a whole frame was not handled");
        require(handled == due, "processAll count differs from the frames written whole");
        require(processor.droppedFrames() == dueDropped, "dropped frame count");
        require(processor.skippedBytes() == dueSkipped, "skipped byte count");
    }

    std::size_t due = 0; // frames written whole
    std::size_t dueDropped = 0;
    std::size_t dueSkipped = 0;
};

const CodePage& codePage(bool multiByte)
{
    static const CodePage cp1252(QStringLiteral("CP1252"));
    static const CodePage gb18030(QStringLiteral("GB18030"));
    return multiByte ? gb18030 : cp1252;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setDebugSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t startBack = data[0];
    const std::size_t chunkCount = (data[1] & 0x0F) + 1u;
    const bool multiByte = (data[1] & 0x10) != 0;
    if (size < 2 + chunkCount)
        return 0;
    const std::uint8_t* chunkSizes = data + 2;
    const std::uint8_t* stream = chunkSizes + chunkCount;
    const std::size_t length = size - 2 - chunkCount;

    const Model model = readStream(stream, length);
    Checker checker;
    checker.model = &model;
    checker.singleByteText = !multiByte;

    FrameProcessor::Output output;
    output.send = [&checker](const QByteArray& ack) { checker.onSend(ack); };
    output.deliver = [&checker](const Protocol::Action& action, const CALL_EVENT* call,
                                const QByteArray* bytes) { checker.onDeliver(action, call, bytes); };
    FrameProcessor processor(codePage(multiByte), output);
    processor.ring().resetAt(ReceiveRing::Size - startBack);

    std::size_t handled = 0;
    std::size_t offset = 0;
    for (std::size_t chunk = 0; offset < length; ++chunk) {
        const std::uint8_t b = chunkSizes[chunk % chunkCount];
        std::size_t want = (b & 0x7Fu) + 1u;
        if (b & 0x80)
            want *= 64;
        want = std::min(want, length - offset);
        while (want > 0) {
            const std::size_t took = processor.ring().write(stream + offset, want);
            require(took > 0 || processor.ring().freeSpace() == 0, "write refused with room in the ring");
            require(processor.ring().buffered() <= ReceiveRing::Size - 1,
                    "ring holds more than Size - 1 bytes");
            offset += took;
            want -= took;
            checker.written = offset;
            handled += static_cast<std::size_t>(processor.processAll(PcDate));
            checker.verifyCaughtUp(processor, handled);
        }
    }
    return 0;
}
