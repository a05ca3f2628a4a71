#pragma once

#include <QList>

class Database;
class QComboBox;

// Adds the site's zones (the layers) to `choice` in the language's order of
// their names, and the layer id of each to `ids` in the same order. Throws
// DbError when they cannot be read; what was added so far stays.
void addZoneChoices(Database& db, QComboBox* choice, QList<qint32>* ids);
