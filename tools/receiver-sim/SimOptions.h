#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// The simulator's command line.
struct SimOptions
{
    static constexpr qint64 MaxMemorySize = 16 * 1024 * 1024;

    QString device;           // empty: a new pseudo-terminal
    quint8 deviceAddress = 1; // byte 4 of the frames the receiver starts
    std::optional<qint64> memorySize;
    QString memoryFile;
    std::optional<QTime> fixedTime; // time of day in call frames, else the clock
    QString codePage = QStringLiteral("CP1252");
    bool exitOnEof = false;
    // The line's speed in bits per second (10 bits a byte, as 8N1): bytes
    // take that long to arrive and to leave. 0: as fast as the line goes.
    int baud = 0;

    // Faults, so that the PC's time-outs can be exercised.
    bool silent = false;
    int delayMs = 0;
    // How long a person takes to press a button being registered: its
    // registration reply waits this much longer.
    int pressDelayMs = 0;
    bool badChecksum = false;
    int dropEvery = 0;

    // A scenario to play: a name of one that comes with the simulator, or a
    // file; its events are drawn from the seed.
    QString scenario;
    quint32 seed = 1;
    std::optional<int> durationSeconds; // in place of the scenario's own
    QList<quint16> buttons;             // pressed in place of the scenario's own
    QString scenarioLog;                // a file that gets every event played
    // A symbolic link kept pointing at the line, so that the program finds
    // it again after the receiver dropped out.
    QString link;
};

enum class OptionsResult
{
    Run,
    Help,
    Error
};

// Reads the arguments (without the program name). Help: `text` is the
// usage; Error: `text` says what is wrong.
OptionsResult parseOptions(const QStringList& arguments, SimOptions* options, QString* text);

// A whole number written in decimal or, with 0x in front, in hexadecimal.
bool parseNumber(const QString& text, qint64 min, qint64 max, qint64* value);
