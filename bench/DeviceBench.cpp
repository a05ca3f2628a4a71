// Receiver throughput without the window: a stream of call frames written
// into the frame processor's ring in read-sized chunks, cut, checked,
// acknowledged and decoded. The callbacks only count; the acknowledgement is
// built as in real use.
#include "CodePage.h"
#include "DebugOutput.h"
#include "Frame.h"
#include "FrameProcessor.h"
#include "Protocol.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

constexpr int FramesPerStream = 4096;
constexpr int PcDate = 20250309;

// A call frame of 22 bytes (no text) or 25 bytes (three characters).
QByteArray callFrame(int i, bool withText)
{
    QByteArray data;
    data.append(static_cast<char>((i >> 8) & 0xFF));
    data.append(static_cast<char>(i & 0xFF));
    data.append(static_cast<char>(i % 3 == 0 ? 10 : 1)); // key: cancel or call
    data.append(static_cast<char>(Protocol::toBcd((i / 3600) % 24)));
    data.append(static_cast<char>(Protocol::toBcd((i / 60) % 60)));
    data.append(static_cast<char>(Protocol::toBcd(i % 60)));
    data.append(QByteArray(7, '\0'));
    if (withText)
        data.append(QByteArray("T") + static_cast<char>('0' + i % 10) + static_cast<char>('a' + i % 26));
    return Frame::build(0xC2, 0x03, 0x01, 0x05, Protocol::Call, data);
}

// Mixed call frames; with `garbage`, 0 to 8 stray bytes before each frame,
// some of them a lone 0xAA followed by a type byte that starts no frame.
QByteArray callStream(bool garbage)
{
    std::mt19937 random(2025);
    QByteArray stream;
    for (int i = 0; i < FramesPerStream; ++i) {
        if (garbage) {
            const int stray = static_cast<int>(random() % 9);
            for (int k = 0; k < stray; ++k) {
                auto b = static_cast<std::uint8_t>(random());
                if (b == Frame::Head)
                    b = 0x13;
                stream.append(static_cast<char>(b));
            }
            if (stray % 4 == 1)
                stream.append("\xAA\x83", 2);
        }
        stream.append(callFrame(i, i % 2 == 1));
    }
    return stream;
}

void runStream(benchmark::State& state, bool garbage)
{
    setDebugSink([](const QString&) {});
    const CodePage codePage(QStringLiteral("CP1252"));
    const QByteArray stream = callStream(garbage);
    const auto chunk = static_cast<qsizetype>(state.range(0));

    std::int64_t acks = 0;
    std::int64_t calls = 0;
    FrameProcessor::Output output;
    output.send = [&acks](const QByteArray& ack) { acks += ack.size() > 0 ? 1 : 0; };
    output.deliver = [&calls](const Protocol::Action&, const CALL_EVENT* call, const QByteArray*) {
        calls += call ? 1 : 0;
    };
    FrameProcessor processor(codePage, output);

    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.constData());
        for (qsizetype offset = 0; offset < stream.size(); offset += chunk) {
            const qsizetype n = std::min(chunk, stream.size() - offset);
            processor.ring().write(bytes + offset, static_cast<std::size_t>(n));
            frames += processor.processAll(PcDate);
        }
    }
    setDebugSink(nullptr);
    if (calls != frames || acks != frames)
        state.SkipWithError("not every frame was acknowledged and delivered");
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * stream.size());
}

void BM_CallFrames(benchmark::State& state)
{
    runStream(state, false);
}
BENCHMARK(BM_CallFrames)->Arg(16)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_CallFramesWithGarbage(benchmark::State& state)
{
    runStream(state, true);
}
BENCHMARK(BM_CallFramesWithGarbage)->Arg(16)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
