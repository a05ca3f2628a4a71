#pragma once

#include <QStringList>

class Database;

// The tables of an installation, made and upgraded by numbered steps, one
// set for each engine (resources/schema/<engine>/NNN.sql). TB_Schema holds
// the number of the last step taken; an installation made before that
// table existed is at step 1.
namespace Schema {

// The version this program makes and reads.
int latestVersion();
// The version of an opened database (1 without TB_Schema). Throws DbError.
int version(Database& db);

// Creates every table and index of a new installation in one transaction.
void create(Database& db);
// The same within the caller's transaction.
void make(Database& db);

// What upgrade() did.
struct Upgrade
{
    int from = 0;
    int to = 0;
    QString copy; // where the encrypted file was copied first; empty on a server
    bool done() const { return to > from; }
};
// Takes the steps from the database's version to the latest in one
// transaction; an encrypted file is first copied aside as <file>.schema-<old
// version> (mode 0600). A database of a newer version is refused: DbError
// naming both versions; so is an upgrade whose copy could not be made.
Upgrade upgrade(Database& db);

// Adds the calls-per-day table and the triggers that keep it beside
// TB_CallRecord, filled from the records, in one transaction; returns false
// when they were all there already. Throws DbError.
bool keepDayCounts(Database& db);
// Whether the calls-per-day table and its triggers are all there.
bool dayCountsKept(Database& db);
// Whether the calls per day of each zone and of each position are kept.
bool placeCountsKept(Database& db);
// For a bulk load of TB_CallRecord inside the caller's transaction, where the
// triggers would cost work a row: pause stops every count kept beside the
// records; resume counts them from the records again and starts them again.
// Throws DbError.
void pauseDayCounts(Database& db);
void resumeDayCounts(Database& db);

// Rows written with their ids given (a copy, a test's rows): on the server
// the ids handed out next follow the highest one written; nothing to do on
// the file, whose next id always does. Throws DbError.
void idsFollowRows(Database& db);

// The tables of a new installation that the database lacks, in the order
// they are created; empty when every one is there. Throws DbError.
QStringList missingTables(Database& db);
// The tables of an installation, in the order they are created.
QStringList tables();
// Those of them the database holds, in that order. Throws DbError.
QStringList presentTables(Database& db);

} // namespace Schema
