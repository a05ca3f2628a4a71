#pragma once

#include "ReferenceItems.h"

#include <vector>

class Database;
class VersionCheck;

// Reads and writes the LED banner message table for the banner page. A
// message's number is its position: the first row is stored with ID 1 and
// sent as message 0.
class LedMessageStore
{
public:
    // The number of a message and the count of an upload are one byte each.
    static constexpr int MaxMessages = 255;
    static constexpr int ContentLimit = LED_MESSAGE_ITEM::ContentCapacity - 1;

    // With `check`, a save first makes sure the table is as the page read
    // it (see VersionCheck).
    explicit LedMessageStore(Database& db, VersionCheck* check = nullptr) : m_db(db), m_check(check) {}

    // Every message, ordered by ID. A NULL text reads as empty, a longer
    // text is cut to 31 characters, and a number too large for its byte
    // keeps its low byte. A database error ends the read, with the rows read
    // so far and the description in *error.
    std::vector<LED_MESSAGE_ITEM> load(QString* error = nullptr) const;

    // Replaces the table by `messages`, numbered from 1 in their order, in
    // one transaction: every row or none. False with the description in
    // *error when the database refused; the table is then as it was.
    bool replaceAll(const std::vector<LED_MESSAGE_ITEM>& messages, QString* error = nullptr);

private:
    Database& m_db;
    VersionCheck* m_check;
};
