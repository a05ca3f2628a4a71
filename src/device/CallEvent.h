#pragma once

#include <QString>

// One decoded call-button press. KeyCode 10 is the cancel key.
struct CALL_EVENT
{
    static constexpr int TextCapacity = 33; // 32 characters and the terminator

    quint16 Addr = 0;
    qint32 Date = 0;  // the PC's date when the frame was handled, yyyymmdd
    quint32 Time = 0; // the device's time of day in seconds
    quint8 KeyCode = 0;
    quint8 Aux = 0; // carried along, read by nobody
    QString Text;
    // Set once the event is kept in the calls journal: its number there
    // (which is also the id of the call a press opens), and the wall-clock
    // time it was kept, in milliseconds since the epoch. 0 before.
    quint64 Id = 0;
    qint64 WallMs = 0;
};
