#pragma once

#include "CallEvent.h"

#include <QString>

// A receiver's call frame as the board takes it: key `key` of button `addr`
// pressed at `time` (seconds of the day) on `date` (yyyymmdd).
inline CALL_EVENT press(quint16 addr, quint8 key, quint32 time, const QString& text = {},
                        qint32 date = 20261216)
{
    CALL_EVENT e;
    e.Addr = addr;
    e.KeyCode = key;
    e.Time = time;
    e.Date = date;
    e.Text = text;
    return e;
}
