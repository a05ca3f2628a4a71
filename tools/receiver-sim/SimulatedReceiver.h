#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>

#include <cstdint>

// What the receiver does with the frames the PC sends, and the frames it
// starts itself. No I/O: the simulator feeds it whole, checked frames.
//
// Replies are data frames (type 0xC1) that carry header bytes 2 to 4 of the
// command they answer, so byte 4 is the device address the PC used. Frames
// the receiver starts carry 0x01, 0x03 and its own device address.
class SimulatedReceiver
{
public:
    struct Faults
    {
        bool silent = false;      // never reply
        bool badChecksum = false; // replies carry checksum + 1
        int dropEvery = 0;        // leave every n-th command unanswered; 0 for none
        int dropAt = 0;           // leave the dropAt-th command from now unanswered, once; 0 for none
    };

    SimulatedReceiver(std::uint8_t deviceAddress, QByteArray memory, Faults faults);

    // The faults can be switched while the receiver runs.
    Faults& faults() { return m_faults; }

    struct Answer
    {
        QByteArray reply; // the reply frame, empty when the frame asks for none
        QString withheld; // when a fault option keeps the reply back: which one
    };
    // The answer to one frame from the PC whose end byte and checksum are good.
    Answer answer(const QByteArray& frame);

    // A button press (command 0x81): address, key, BCD time, two zero bytes,
    // aux 0, four zero bytes, then the text bytes.
    QByteArray call(quint16 button, std::uint8_t key, const QTime& time, const QByteArray& text);
    // A 9-byte short frame (type 0x01, command 0x01) and a 17-byte medium
    // frame (type 0x41, command 0x02, data 0x01 to 0x08).
    QByteArray shortFrame();
    QByteArray mediumFrame();

    // The frame that `ack` acknowledges, among those started and not yet
    // acknowledged (it is then forgotten); empty when there is none.
    QByteArray acknowledged(const QByteArray& ack);

    const QByteArray& memory() const { return m_memory; }
    // Sets bytes of the memory from `address`; those beyond its end are lost.
    // Returns how many were set.
    qsizetype poke(qint64 address, const QByteArray& bytes);

    // What the devices keep, each as the whole frame that set it: the text
    // of each key code, the banner messages by number and the clock as last
    // set. An upload of banner messages takes effect with its end frame,
    // which keeps the messages numbered below its count; without an end
    // frame the messages shown before stay.
    const QMap<int, QByteArray>& keyTexts() const { return m_keyTexts; }
    const QMap<int, QByteArray>& ledMessages() const { return m_ledMessages; }
    const QByteArray& clock() const { return m_clock; }

private:
    void keep(const QByteArray& frame);

    QByteArray started(QByteArray frame);

    std::uint8_t m_deviceAddress;
    QByteArray m_memory;
    Faults m_faults;
    int m_commandsAnswered = 0;
    QMap<int, QByteArray> m_keyTexts;
    QMap<int, QByteArray> m_ledMessages;
    QMap<int, QByteArray> m_ledUpload; // messages of an upload not yet ended
    QByteArray m_clock;
    QList<QByteArray> m_unacknowledged;
};
