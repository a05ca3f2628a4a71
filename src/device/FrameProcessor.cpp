#include "FrameProcessor.h"

#include "DebugOutput.h"

FrameProcessor::FrameProcessor(const CodePage& codePage, Output output)
    : m_codePage(codePage), m_output(std::move(output))
{
}

ReceiveRing::Cut FrameProcessor::cutNext(std::size_t* length)
{
    const ReceiveRing::Cut cut = m_ring.cut(m_frame.data(), length);
    if (cut == ReceiveRing::Cut::Skipped) {
        ++m_skipped;
        debugLine(QStringLiteral("Found not head."));
    }
    return cut;
}

void FrameProcessor::handle(std::size_t length, int pcDate)
{
    const std::uint8_t* frame = m_frame.data();
    if (Frame::check(frame, length) != Frame::Check::Ok) {
        ++m_dropped;
        return;
    }
    const Protocol::Action action = Protocol::actionFor(frame, length);
    if (action.acknowledge && m_output.send)
        m_output.send(Frame::acknowledgement(frame, length));
    if (action.code == 0 || !m_output.deliver)
        return;
    if (action.code == Protocol::CallEventCode) {
        const CALL_EVENT call = Protocol::decodeCall(frame, length, pcDate, m_codePage);
        m_output.deliver(action, &call, nullptr);
        return;
    }
    if (action.code == Protocol::MemoryReadData || action.code == Protocol::MemoryWriteReply) {
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(frame + 7),
                                                        static_cast<qsizetype>(length - 9));
        m_output.deliver(action, nullptr, &data);
        return;
    }
    m_output.deliver(action, nullptr, nullptr);
}

int FrameProcessor::processAll(int pcDate)
{
    int handled = 0;
    for (;;) {
        std::size_t length = 0;
        const ReceiveRing::Cut cut = cutNext(&length);
        if (cut == ReceiveRing::Cut::NeedMore)
            return handled;
        if (cut == ReceiveRing::Cut::Frame) {
            handle(length, pcDate);
            ++handled;
        }
    }
}
