#pragma once

#include "ReferenceItems.h"
#include "ReferenceLists.h"

#include <vector>

class Database;
class VersionCheck;

// What the call-button page edits of a button: address, name, tone, alarm
// output and colour, copied and compared as one unit. Placement and call
// state stay with the button in the process-wide list.
struct CallerDefinition
{
    static constexpr int ToneMin = 1;
    static constexpr int ToneMax = 12;
    static constexpr int NameLimit = 16; // characters the form takes

    quint16 Addr = 0;
    QString SName;
    quint8 WarningTone = 0;
    qint32 AlarmOut = 0; // 0 or 1
    quint8 Colour = 0;

    static CallerDefinition of(const CALLER_ITEM& item);
    void copyTo(CALLER_ITEM& item) const;
    bool operator==(const CallerDefinition& other) const;
    bool operator!=(const CallerDefinition& other) const { return !(*this == other); }
};

// Writes the call-button page to TB_Caller and the process-wide list.
class CallerStore
{
public:
    // With `check`, a save first makes sure the table is as the page read
    // it (see VersionCheck).
    explicit CallerStore(Database& db, VersionCheck* check = nullptr) : m_db(db), m_check(check) {}

    // `rows` are the page's buttons in page order, with distinct addresses.
    // In one transaction: a row whose definition equals its listed button
    // writes nothing, a changed one updates its table row, a new one is
    // inserted (or updates the table row that already has its address, whose
    // placement it takes), and
    // the listed buttons no row has are deleted. Only after the commit is
    // `lists`' call-button list replaced, in one step: reused buttons keep
    // their address in memory, placement and call state; the others are
    // freed. On a database error nothing changes, in the table or the list,
    // and false comes back with the error.
    bool save(const std::vector<CallerDefinition>& rows, ReferenceLists& lists, QString* error);

    // Addresses go into one DELETE statement at most this many at a time.
    static constexpr int DeleteBatch = 22;

private:
    PLACEMENT placementOf(quint16 address);

    Database& m_db;
    VersionCheck* m_check;
};
