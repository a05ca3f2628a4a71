#pragma once

#include "CommandExchange.h"

#include <QByteArray>

class CommandChannel;

// Reads or writes a device's whole memory, one 32-byte block at a time, on
// a command exchange: first the size request (0x68, reply code 6 with the
// size), then a read (0x67, code 7: the block address and its 32 bytes) or
// a write (0x66 with the block, code 8: the block address) for each block
// from address 0 up. Only the reply for the current block's address moves
// the transfer on; any other reply is ignored and the wait goes on until
// the exchange times out.
//
// A read fills an image of the reported size; a write sends the given
// image, cut to the reported size when it is longer. A size that is not a
// multiple of 32 ends with a short last block: a read copies only the bytes
// that exist. A write's short last block is filled up with what the device
// holds there (read first), or with 0xFF past the device's end. A reported
// size of 0 or over 16 MiB ends the transfer as failed (string 119).
class MemoryTransfer
{
public:
    enum class Mode
    {
        Read,
        Write
    };

    static constexpr quint32 MaxSize = 16 * 1024 * 1024;

    // `image` is what a write sends; a read ignores it.
    MemoryTransfer(CommandChannel& channel, const Clock& clock, quint8 deviceAddress, Mode mode,
                   QByteArray image = {});

    // Sends the size request. False when the write failed.
    bool start();
    // A reply from the link: true when it was the awaited one and the
    // transfer moved on (the next command sent, or finished).
    bool handleReply(int code, quint32 value, const QByteArray& data);
    // Moves on after the exchange has taken the awaited reply: for an owner
    // that feeds the exchange itself.
    void advance();
    // The owner's 1000 ms timer; true when this poll ended the transfer.
    bool poll() { return m_exchange.poll(); }
    void cancel() { m_exchange.cancel(); }

    CommandExchange& exchange() { return m_exchange; }
    Mode mode() const { return m_mode; }
    bool isFinished() const { return m_finished; }
    // Ended without finishing: timed out, failed or cancelled.
    bool hasEnded() const { return m_badSize || m_exchange.hasEnded(); }
    // The string that tells how it ended: 118, 119, or 0.
    int messageId() const;
    // Whether the size reply has come.
    bool sizeKnown() const { return m_sizeKnown; }
    // The bytes to move, known once the size reply came.
    quint32 size() const { return m_size; }
    // The next block's address; equals size() once finished.
    quint32 address() const { return m_address; }
    // A read's image (whole once finished), or the image being written.
    const QByteArray& image() const { return m_image; }

private:
    void sendBlock();
    void sendWrite(const QByteArray& rest);

    CommandExchange m_exchange;
    quint8 m_deviceAddress;
    Mode m_mode;
    QByteArray m_image;
    quint32 m_size = 0;
    quint32 m_reported = 0;
    bool m_fetchingTail = false; // a write reads the device's bytes behind a short last block
    quint32 m_address = 0;
    bool m_sizeKnown = false;
    bool m_finished = false;
    bool m_badSize = false;
};
