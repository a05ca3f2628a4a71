#pragma once

#include "SqlWhere.h"

#include <QString>

#include <optional>

// What the history browser asks for. Empty texts and unset optionals add no
// condition; the dates always do. The defaults take every row.
struct HistoryFilter
{
    int dateFrom = 0; // yyyymmdd, both ends included
    int dateTo = 99991231;
    // Seconds since midnight. from > to wraps over midnight (22:00 to 02:00).
    std::optional<quint32> callTimeFrom;
    std::optional<quint32> callTimeTo;
    QString zone;                  // LayerName equals
    QString position;              // CallerName equals
    std::optional<int> serviceKey; // SERType
    // Seconds; the same five cases as the call time.
    std::optional<quint32> responseFrom;
    std::optional<quint32> responseTo;
    QString servicePerson;  // SERPersonnel equals
    QString inchargePerson; // ProcPersonnel equals
    // Rows up to this ID only: a query fixes the newest row it counted, so
    // calls recorded later neither shift its pages nor change its total.
    std::optional<qint64> newestId;

    // True when nothing but the dates (and the newest ID) narrows the rows.
    bool datesOnly() const
    {
        return !callTimeFrom && !callTimeTo && zone.isEmpty() && position.isEmpty() && !serviceKey &&
               !responseFrom && !responseTo && servicePerson.isEmpty() && inchargePerson.isEmpty();
    }

    // False for a response-time window whose "from" lies after its "to": a
    // duration does not wrap over midnight as a time of day does.
    bool responseWindowValid() const { return !(responseFrom && responseTo && *responseFrom > *responseTo); }

    // The conditions on TB_CallRecord in the order date, call time, zone,
    // position, service key, response time, service person, incharge person,
    // newest ID.
    SqlWhere where() const;
};
