#pragma once

#include <QString>

// One call: open in the active call list, or a row of TB_CallRecord in the
// history (same fields, same names as the columns).
struct CALL_ITEM
{
    static constexpr int NameCapacity = 64;
    static constexpr int RemarkCapacity = 128;

    qint32 ID = 0; // record identifier; 0 for a live call
    qint32 CallDate = 0;
    quint32 CallTime = 0;
    quint16 Addr = 0;
    QString CallerName;
    QString LayerName;
    quint8 SERType = 0;
    QString SERPersonnel;
    quint32 ProcTime = 0;
    quint32 ResponseTime = 0;
    QString ProcPersonnel;
    QString Remark;
    // An open call's id on the call board (the journal's number of the press
    // that opened it), when it opened on the wall clock (milliseconds since
    // the epoch), and when on the monotonic clock of this run (earlier than
    // the run's start for a call carried over from an earlier run).
    quint64 CallId = 0;
    qint64 OpenedWallMs = 0;
    qint64 startTick = 0;
    // On a site database: the call's key in TB_ActiveCall, which every
    // station shares (0 until the site knows the call), and whether another
    // station's receiver heard it (it is then in no journal of this one).
    qint64 SiteKey = 0;
    bool Remote = false;
    qint32 State = 1;       // 1 no answer, 3/4/5 warnings, 2 completed
    quint8 displayMark = 0; // bookkeeping of the display view
};
