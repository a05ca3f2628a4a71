#pragma once

#include <QByteArray>
#include <QString>

class CodePage;

// One-line descriptions of frames for the simulator's trace.
namespace FrameText {

enum class Direction
{
    FromPc,
    ToPc
};

// "AA C1 01 ..."
QString hex(const QByteArray& bytes);

// The command's name and fields as key=value pairs, e.g.
// "memory read device=1 address=0x00000020". `frame` is one whole frame.
QString describe(const QByteArray& frame, Direction direction, const CodePage& codePage);

// Why a frame fails its check: "bad end byte" or "bad checksum ...".
QString problem(const QByteArray& frame);

} // namespace FrameText
