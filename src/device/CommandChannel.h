#pragma once

#include <QByteArray>

// Where a command exchange puts its frames: the device link, or a fake in
// the tests.
class CommandChannel
{
public:
    virtual ~CommandChannel() = default;
    // Writes one whole frame; false when the port did not take it.
    virtual bool sendFrame(const QByteArray& frame) = 0;
};
