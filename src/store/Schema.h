#pragma once

class Database;

namespace Schema {

// Creates every table and index of a new installation in one transaction.
void create(Database& db);

} // namespace Schema
