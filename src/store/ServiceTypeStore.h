#pragma once

#include "ReferenceLists.h"

#include <QList>

#include <vector>

class Database;
class VersionCheck;

// Writes the service-type table for the service-type page, and the rules of
// its key codes.
class ServiceTypeStore
{
public:
    // Key codes run from 0 to 15; 10 is the cancel key and never gets a
    // service type.
    static constexpr int KeyCodeCount = 16;
    static constexpr quint8 CancelKey = 10;
    static constexpr int TextLimit = SERVICE_TYPE_ITEM::TypeCapacity - 1;

    // With `check`, a save first makes sure the table is as the page read
    // it (see VersionCheck).
    explicit ServiceTypeStore(Database& db, VersionCheck* check = nullptr) : m_db(db), m_check(check) {}

    // Replaces the table by `types`, in their order, in one transaction:
    // every row or none. Texts longer than 64 characters are cut. False with
    // the description in *error when the database refused; the table is
    // then as it was.
    bool replaceAll(const std::vector<SERVICE_TYPE_ITEM>& types, QString* error = nullptr);

    // The process-wide list that the table now holds: `types` (as saved) in
    // reverse order, as the loader builds it from the table, so a lookup
    // finds the same row either way.
    static ReferenceLists::List<SERVICE_TYPE_ITEM> listOf(const std::vector<SERVICE_TYPE_ITEM>& types);

    // Bit k set for every key code k that one of `types` uses.
    static quint32 usedKeys(const std::vector<SERVICE_TYPE_ITEM>& types);
    // The key codes a form offers, ascending: 0 to 15 without the cancel key
    // and without the codes in `taken`.
    static QList<int> freeKeys(quint32 taken);

    static SERVICE_TYPE_ITEM fitted(const SERVICE_TYPE_ITEM& type);

private:
    Database& m_db;
    VersionCheck* m_check;
};
