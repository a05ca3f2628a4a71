#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// One line of the simulator's standard input.
struct ScriptCommand
{
    enum class Kind
    {
        Nothing, // a blank line or a comment (# ...)
        Press,   // press ADDR KEY [TEXT], cancel ADDR
        Garbage, // garbage N
        Raw,     // raw HEX...
        Short,
        Medium,
        Sleep, // sleep MS
        Quit,
        State,  // state: print what the devices keep
        Fault,  // silent|bad-checksum|garble on|off, delay MS, drop-every N, drop K
        Poke,   // poke ADDR BYTES...: set memory bytes
        Peek,   // peek ADDR LEN: print memory bytes
        Save,   // save FILE: write the memory as a device-memory file
        Unplug, // unplug MS: the line drops out and comes back on a new pseudo-terminal
    };

    static constexpr std::uint8_t CancelKey = 10;
    static constexpr int MaxGarbage = 1 << 20;

    Kind kind = Kind::Nothing;
    quint16 button = 0;
    std::uint8_t key = 0;
    QString text;       // press: everything after KEY; fault: its name
    int count = 0;      // garbage: bytes; sleep: milliseconds; fault: 1 on, 0 off, or its number
    QByteArray bytes;   // raw, poke
    qint64 address = 0; // poke, peek
    qint64 length = 0;  // peek

    // Reads one line; false with `error` when the line is not a command.
    static bool parse(const QString& line, ScriptCommand* command, QString* error);
};
