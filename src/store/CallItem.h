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
    quint64 startTick = 0;  // monotonic milliseconds when the call opened
    qint32 State = 1;       // 1 no answer, 3/4/5 warnings, 2 completed
    quint8 displayMark = 0; // bookkeeping of the display view
};
