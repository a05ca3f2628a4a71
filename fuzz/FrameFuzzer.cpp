// Feeds arbitrary bytes to the frame processor the way serial reads arrive
// and checks every acknowledgement and event against a plain front-to-back
// reading of the same byte stream: whatever the chunking and wherever the
// ring wraps, the same frames come out, each exactly once, as soon as its
// last byte has been written, or, for frames found inside the span of an
// incomplete one, as soon as the line has fallen quiet after it.
//
// Input layout:
//   byte 0      the ring starts this many bytes before its end
//   byte 1      low nibble: count of chunk-size bytes - 1; bit 4: code page;
//               bit 5: quiet lines (see below)
//   next bytes  chunk sizes, used in turn: (b & 0x7F) + 1, times 64 when
//               bit 7 is set (larger than the free space of the ring, so
//               writes come back short). With quiet lines, bit 6 says that
//               the line falls quiet after the chunk, and the size is
//               (b & 0x3F) + 1, times 64 when bit 7 is set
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

// When something is due: once the stream has been written up to `at`, and
// with `quiet`, once the line has fallen quiet there as well.
struct Due
{
    std::size_t at = 0;
    bool quiet = false;
};

bool dueBy(const Due& d, const Due& now)
{
    return d.at < now.at || (d.at == now.at && (!d.quiet || now.quiet));
}

Due later(const Due& a, const Due& b)
{
    return dueBy(a, b) ? b : a;
}

// What one frame candidate of the stream must lead to: a whole frame that
// checks, one that fails its check, or one given up as incomplete.
struct Expected
{
    Due due; // when the processor has reached it
    std::vector<std::uint8_t> frame;
    bool valid = false;
    QByteArray ack; // empty when none is sent
    int code = 0;   // event code, 0 for none
};

struct Model
{
    std::vector<Expected> frames;
    std::vector<Due> skipped; // when each dropped single byte goes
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

// The stream read front to back. A frame head starts a candidate of the
// length its header announces; a candidate that fails its end byte or
// checksum gives up its first byte only, and the reading goes on at the next
// byte. A candidate the line falls quiet on before its last byte (a point of
// `quiet` inside it) is given up the same way. A byte that starts no frame
// goes as soon as three bytes are there, or when the line falls quiet.
Model readStream(const std::uint8_t* s, std::size_t n, const std::vector<std::size_t>& quiet)
{
    Model model;
    Due last;
    std::size_t p = 0;
    std::size_t q = 0; // first quiet point after p
    for (;;) {
        while (q < quiet.size() && quiet[q] <= p)
            ++q;
        // What the processor sees of the stream before it moves past p.
        const bool fallsQuiet = q < quiet.size();
        const std::size_t seen = fallsQuiet ? quiet[q] : n;
        if (p >= seen)
            break;
        const std::size_t have = seen - p;
        const Due givenUp{seen, true};

        const auto skip = [&](Due natural) {
            last = later(last, natural);
            model.skipped.push_back(last);
            ++p;
        };
        const auto candidate = [&](std::size_t size, Due natural, bool whole) {
            Expected e;
            last = later(last, natural);
            e.due = last;
            e.frame.assign(s + p, s + p + std::min(size, have));
            if (whole)
                settle(e);
            p += e.valid ? size : 1;
            model.frames.push_back(std::move(e));
        };

        if (have < 3) {
            if (!fallsQuiet)
                break;
            if (s[p] == 0xAA)
                candidate(have, givenUp, false);
            else
                skip(givenUp);
            continue;
        }
        if (s[p] != 0xAA) {
            skip({p + 3, false});
            continue;
        }
        std::size_t size = 0;
        const int frameClass = s[p + 1] >> 4;
        if (frameClass == 0x0) {
            size = 9;
        } else if (frameClass == 0x4) {
            size = 17;
        } else if (frameClass == 0xC) {
            size = have >= 7 ? std::size_t{s[p + 6]} + 9 : 0;
        } else {
            skip({p + 3, false});
            continue;
        }
        if (size == 0 || have < size) {
            if (!fallsQuiet)
                break;
            candidate(size == 0 ? have : size, givenUp, false);
            continue;
        }
        candidate(size, {p + size, false}, true);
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
    Due now;              // stream bytes in the ring so far, and whether the line fell quiet after them
    std::size_t next = 0; // next expected frame with output
    bool ackDone = false; // its acknowledgement has been seen
    bool kept = false;    // its call has been kept (before the acknowledgement)

    // Moves to the next frame that has any output; frames before it must
    // have been reached already.
    const Expected& current()
    {
        while (next < model->frames.size() && model->frames[next].ack.isEmpty() &&
               model->frames[next].code == 0)
            ++next;
        require(next < model->frames.size(), "output with no frame left to explain it");
        const Expected& e = model->frames[next];
        require(dueBy(e.due, now), "frame handled before its last byte was written");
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
        require(e.code != 2 || kept, "call acknowledged before it was kept");
        ackDone = true;
        if (e.code == 0)
            advance();
    }

    void onKeep(const CALL_EVENT& call)
    {
        const Expected& e = current();
        require(e.code == 2 && !kept && !ackDone, "a keep for no call, or after its acknowledgement");
        require(call.Addr == (e.frame[7] << 8 | e.frame[8]), "kept call address");
        kept = true;
    }

    void onDeliver(const Protocol::Action& action, const CALL_EVENT* call, const QByteArray* data)
    {
        const Expected& e = current();
        require(e.ack.isEmpty() || ackDone, "event delivered before its acknowledgement");
        require(action.code == e.code, "event code differs");
        require(action.synchronous == (e.code == 7 || e.code == 8), "wrong delivery mode");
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
        kept = false;
    }

    // After a pass: every frame written whole has been handled, and the
    // counters agree with the stream read front to back.
    void verifyCaughtUp(const FrameProcessor& processor, std::size_t handled)
    {
        const auto& frames = model->frames;
        while (due < frames.size() && dueBy(frames[due].due, now)) {
            dueDropped += frames[due].valid ? 0 : 1;
            ++due;
        }
        while (dueSkipped < model->skipped.size() && dueBy(model->skipped[dueSkipped], now))
            ++dueSkipped;
        while (next < due && frames[next].ack.isEmpty() && frames[next].code == 0)
            ++next;
        require(!ackDone, "acknowledged frame without its event");
        require(next == due, "a whole frame was not handled");
        require(handled == due, "processAll count differs from the frames reached");
        require(processor.droppedFrames() == dueDropped, "dropped frame count");
        require(processor.skippedBytes() == dueSkipped, "skipped byte count");
    }

    std::size_t due = 0; // frame candidates reached
    std::size_t dueDropped = 0;
    std::size_t dueSkipped = 0;
};

const CodePage& codePage(bool multiByte)
{
    static const CodePage cp1252(QStringLiteral("CP1252"));
    static const CodePage gb18030(QStringLiteral("GB18030"));
    return multiByte ? gb18030 : cp1252;
}

// The size of a chunk and whether the line falls quiet after it.
struct Chunk
{
    std::size_t size = 0;
    bool quietAfter = false;
};

Chunk chunkOf(std::uint8_t b, bool quietLines)
{
    Chunk chunk;
    chunk.quietAfter = quietLines && (b & 0x40) != 0;
    chunk.size = (b & (quietLines ? 0x3Fu : 0x7Fu)) + 1u;
    if (b & 0x80)
        chunk.size *= 64;
    return chunk;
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
    const bool quietLines = (data[1] & 0x20) != 0;
    if (size < 2 + chunkCount)
        return 0;
    const std::uint8_t* chunkSizes = data + 2;
    const std::uint8_t* stream = chunkSizes + chunkCount;
    const std::size_t length = size - 2 - chunkCount;

    std::vector<std::size_t> quiet;
    for (std::size_t chunk = 0, offset = 0; offset < length; ++chunk) {
        const Chunk c = chunkOf(chunkSizes[chunk % chunkCount], quietLines);
        offset += std::min(c.size, length - offset);
        if (c.quietAfter)
            quiet.push_back(offset);
    }
    const Model model = readStream(stream, length, quiet);
    Checker checker;
    checker.model = &model;
    checker.singleByteText = !multiByte;

    FrameProcessor::Output output;
    output.send = [&checker](const QByteArray& ack) { checker.onSend(ack); };
    output.keep = [&checker](CALL_EVENT& call) { checker.onKeep(call); };
    output.deliver = [&checker](const Protocol::Action& action, const CALL_EVENT* call,
                                const QByteArray* bytes) { checker.onDeliver(action, call, bytes); };
    FrameProcessor processor(codePage(multiByte), output);
    processor.ring().resetAt(ReceiveRing::Size - startBack);

    std::size_t handled = 0;
    std::size_t offset = 0;
    for (std::size_t chunk = 0; offset < length; ++chunk) {
        const Chunk c = chunkOf(chunkSizes[chunk % chunkCount], quietLines);
        std::size_t want = std::min(c.size, length - offset);
        while (want > 0) {
            const std::size_t took = processor.ring().write(stream + offset, want);
            require(took > 0 || processor.ring().freeSpace() == 0, "write refused with room in the ring");
            require(processor.ring().buffered() <= ReceiveRing::Size - 1,
                    "ring holds more than Size - 1 bytes");
            offset += took;
            want -= took;
            checker.now = {offset, false};
            handled += static_cast<std::size_t>(processor.processAll(PcDate));
            checker.verifyCaughtUp(processor, handled);
        }
        if (c.quietAfter) {
            processor.lineQuiet();
            checker.now = {offset, true};
            handled += static_cast<std::size_t>(processor.processAll(PcDate));
            checker.verifyCaughtUp(processor, handled);
            require(processor.ring().buffered() == 0, "bytes left in the ring after the line fell quiet");
        }
    }
    return 0;
}
