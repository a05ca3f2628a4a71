#pragma once

#include "CallEvent.h"

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>

class CodePage;
struct CALLER_ITEM;
struct LED_MESSAGE_ITEM;
struct SERVICE_TYPE_ITEM;

// The receiver protocol above the frame format: the command frames the PC
// sends, and what a received frame asks for.
namespace Protocol {

// Command bytes.
constexpr std::uint8_t Register = 0x21;
constexpr std::uint8_t RegisterReply = 0x22;
constexpr std::uint8_t LedMessage = 0x53;
constexpr std::uint8_t Clock = 0x55;
constexpr std::uint8_t MemoryWrite = 0x66;
constexpr std::uint8_t MemoryRead = 0x67;
constexpr std::uint8_t MemorySize = 0x68;
constexpr std::uint8_t MemorySizeReply = 0x69;
constexpr std::uint8_t MemoryReadReply = 0x6A;
constexpr std::uint8_t Call = 0x81;
constexpr std::uint8_t ServiceKey = 0x85;

// Delivery codes of the events that reach the main window.
enum EventCode
{
    Tick = 1,
    CallEventCode = 2,
    LedMessageReply = 3,
    ServiceKeyReply = 4,
    RegistrationReply = 5,
    MemorySizeReplyCode = 6,
    MemoryReadData = 7,
    MemoryWriteReply = 8,
};

constexpr int MemoryBlock = 32;
constexpr int RegisterNameBytes = 16;
constexpr int ServiceTextBytes = 7;
constexpr int LedTextBytes = 86;

// Encoders: each returns one whole command frame.
QByteArray registerButton(std::uint8_t deviceAddress, const CALLER_ITEM* button, const CodePage& codePage);
QByteArray memorySize(std::uint8_t deviceAddress);
QByteArray memoryRead(std::uint8_t deviceAddress, std::uint32_t memoryAddress);
// `block` holds the 32 bytes of the image that start at memoryAddress.
QByteArray memoryWrite(std::uint8_t deviceAddress, std::uint32_t memoryAddress, const std::uint8_t* block);
QByteArray serviceKey(std::uint8_t deviceAddress, const SERVICE_TYPE_ITEM& type, const CodePage& codePage);
// Without a message: the end of an upload of `number` messages.
QByteArray ledMessage(std::uint8_t deviceAddress, std::uint8_t number, const LED_MESSAGE_ITEM* message,
                      const CodePage& codePage);
QByteArray clock(const QDateTime& now);

std::uint8_t toBcd(int value);
int fromBcd(std::uint8_t bcd);

// What a checked frame asks the PC to do.
struct Action
{
    bool acknowledge = false;
    int code = 0;             // event for the main window, 0 for none
    bool synchronous = false; // codes 7 and 8 wait for their handling
    std::uint32_t value = 0;  // code 6: the memory size
};
Action actionFor(const std::uint8_t* frame, std::size_t length);

// The call event of a call frame (command 0x81), with the PC's date.
CALL_EVENT decodeCall(const std::uint8_t* frame, std::size_t length, int pcDate, const CodePage& codePage);

} // namespace Protocol
