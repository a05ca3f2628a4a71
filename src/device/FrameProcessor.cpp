/*
 * Turns the bytes in the receive ring into handled frames. cutNext asks the ring for the next cut
 * and checks a cut frame with Frame::check. On a failed check it puts back all but the first byte,
 * so the search starts again one byte later. When the ring needs more bytes but some bytes were
 * already there at lineQuiet(), giveUpStale drops one of them instead. handle maps a good frame to
 * a Protocol action and calls the Output callbacks. m_stale counts those marked front bytes and
 * shrinks by whatever each step takes from the ring.
 */
#include "FrameProcessor.h"

#include "DebugOutput.h"

#include <algorithm>

namespace {

// The frame length a header announces, 0 while too little of it is there
// or for a type byte of no known class.
std::size_t announcedLength(const std::uint8_t* head, std::size_t have)
{
    // The type byte is byte 1, so one byte alone cannot tell a length.
    if (have < 2)
        return 0;
    // The class is the type's high nibble: class 0x0 frames are 9 bytes and class 0x4 frames are
    // 17. A class 0xC frame is N plus 9, so N = 32 gives 41.
    switch (head[1] >> 4) {
    case 0x0:
        return Frame::ShortLength;
    case 0x4:
        return Frame::MediumLength;
    case 0xC:
        // N sits in byte 6, so the length is unknown until 7 bytes are there; the largest is 255 +
        // 9 = 264.
        return have >= 7 ? head[6] + Frame::Overhead : 0;
    default:
        return 0;
    }
}

QString hexOf(const std::uint8_t* bytes, std::size_t count)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count))
            .toHex(' ')
            .toUpper());
}

} // namespace

FrameProcessor::FrameProcessor(const CodePage& codePage, Output output)
    : m_codePage(codePage), m_output(std::move(output))
{
}

FrameProcessor::Step FrameProcessor::cutNext(std::size_t* length)
{
    // The count before the step lets the end of this method measure what the step removed, after
    // any bytes were put back.
    const std::size_t before = m_ring.buffered();
    Step step = Step::NeedMore;
    switch (m_ring.cut(m_frame.data(), length)) {
    case ReceiveRing::Cut::Skipped:
        ++m_skipped;
        ++m_unreported;
        step = Step::Skipped;
        break;
    case ReceiveRing::Cut::Frame: {
        const Frame::Check check = Frame::check(m_frame.data(), *length);
        if (check == Frame::Check::Ok) {
            step = Step::Frame;
            break;
        }
        // Only the head byte goes: the header that announced this length may
        // be a stray one, with real frames inside its span.
        m_ring.unread(*length - 1);
        const QString why =
            check == Frame::Check::BadEnd ? QStringLiteral("bad end byte") : QStringLiteral("bad checksum");
        // The debug line shows at most 7 bytes: the head through N.
        step = dropped(QStringLiteral("%1, %2 bytes").arg(why).arg(*length), m_frame.data(),
                       std::min<std::size_t>(*length, 7));
        break;
    }
    case ReceiveRing::Cut::NeedMore:
        // With stale bytes at the front, the missing rest is not coming, so one byte is given up
        // instead of waiting.
        if (m_stale > 0)
            step = giveUpStale();
        break;
    }
    const std::size_t taken = before - m_ring.buffered();
    // Clamped so it cannot wrap: with m_stale 3 and 5 bytes taken it becomes 0, and the bytes
    // after that are treated as fresh.
    m_stale -= std::min(m_stale, taken);
    return step;
}

// An incomplete frame waits at the front, and the line fell quiet after its
// bytes: its rest is not coming.
FrameProcessor::Step FrameProcessor::giveUpStale()
{
    // Seven bytes reach byte 6, where a class 0xC frame holds N.
    std::array<std::uint8_t, 7> head{};
    const std::size_t have = m_ring.buffered();
    const std::size_t shown = m_ring.peek(head.data(), head.size());
    // One byte goes in every case, whether or not it was a frame head.
    m_ring.discard(1);
    // A front byte that is not 0xAA starts no frame, so it counts as a skipped byte rather than a
    // dropped frame.
    if (head[0] != Frame::Head) {
        ++m_skipped;
        ++m_unreported;
        return Step::Skipped;
    }
    const std::size_t announced = announcedLength(head.data(), shown);
    // For example, 20 bytes buffered of a frame announcing 41 give "20 of 41 bytes"; with no known
    // length only the buffered count is shown.
    const QString what = announced > 0
                             ? QStringLiteral("incomplete when the line fell quiet, %1 of %2 bytes")
                                   .arg(std::min(have, announced))
                                   .arg(announced)
                             : QStringLiteral("incomplete when the line fell quiet, %1 bytes").arg(have);
    return dropped(what, head.data(), shown);
}

FrameProcessor::Step FrameProcessor::dropped(const QString& what, const std::uint8_t* head, std::size_t shown)
{
    ++m_dropped;
    debugLine(QStringLiteral("Frame dropped (%1): %2").arg(what, hexOf(head, shown)));
    return Step::Dropped;
}

void FrameProcessor::lineQuiet()
{
    // Marks every byte now buffered as stale; bytes that arrive after this call are not counted.
    m_stale = m_ring.buffered();
}

void FrameProcessor::reportSkipped()
{
    // Nothing is written when no bytes were skipped since the last report.
    if (m_unreported == 0)
        return;
    debugLine(QStringLiteral("Found not head.: %1 bytes skipped").arg(m_unreported));
    m_unreported = 0;
}

void FrameProcessor::handle(std::size_t length, int pcDate)
{
    const std::uint8_t* frame = m_frame.data();
    const Protocol::Action action = Protocol::actionFor(frame, length);
    if (action.code == Protocol::CallEventCode) {
        // Kept before it is acknowledged: a guest's press that the button
        // shows as received is never lost.
        CALL_EVENT call = Protocol::decodeCall(frame, length, pcDate, m_codePage);
        // Each callback is optional, and a missing one is passed over.
        if (m_output.keep)
            m_output.keep(call);
        if (m_output.send)
            m_output.send(Frame::acknowledgement(frame, length));
        if (m_output.deliver)
            m_output.deliver(action, &call, nullptr);
        return;
    }
    // Other frames are acknowledged before delivery, and only when their action asks for it.
    if (action.acknowledge && m_output.send)
        m_output.send(Frame::acknowledgement(frame, length));
    // Code 0 means there is nothing to deliver.
    if (action.code == 0 || !m_output.deliver)
        return;
    if (action.code == Protocol::MemoryReadData || action.code == Protocol::MemoryWriteReply) {
        // The data is the N bytes from byte 7 up to the checksum (length minus 9). fromRawData
        // does not copy, so it points into m_frame and is valid only during the call.
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(frame + 7),
                                                        static_cast<qsizetype>(length - 9));
        m_output.deliver(action, nullptr, &data);
        return;
    }
    m_output.deliver(action, nullptr, nullptr);
}

// A dropped frame counts as handled and a skipped byte does not. The loop ends at the first
// NeedMore.
int FrameProcessor::processAll(int pcDate)
{
    int handled = 0;
    for (;;) {
        std::size_t length = 0;
        switch (cutNext(&length)) {
        case Step::NeedMore:
            return handled;
        case Step::Frame:
            handle(length, pcDate);
            ++handled;
            break;
        case Step::Dropped:
            ++handled;
            break;
        case Step::Skipped:
            break;
        }
    }
}
