#pragma once

#include <QStringList>

class Database;

namespace Schema {

// Creates every table and index of a new installation in one transaction.
void create(Database& db);

// Adds the calls-per-day table and the triggers that keep it beside
// TB_CallRecord, filled from the records, in one transaction; returns false
// when they were all there already. Throws DbError.
bool keepDayCounts(Database& db);
// Whether the calls-per-day table and its triggers are all there.
bool dayCountsKept(Database& db);
// For a bulk load of TB_CallRecord inside the caller's transaction, where the
// triggers would cost a statement journal (and its page encryption) a row:
// pause drops the triggers; resume counts the days from the records again and
// makes them again. Throws DbError.
void pauseDayCounts(Database& db);
void resumeDayCounts(Database& db);

// The tables of a new installation that the database lacks, in the order
// they are created; empty when every one is there. Throws DbError.
QStringList missingTables(Database& db);

} // namespace Schema
