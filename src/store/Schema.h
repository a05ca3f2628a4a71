#pragma once

#include <QStringList>

class Database;

namespace Schema {

// Creates every table and index of a new installation in one transaction.
void create(Database& db);

// The tables of a new installation that the database lacks, in the order
// they are created; empty when every one is there. Throws DbError.
QStringList missingTables(Database& db);

} // namespace Schema
