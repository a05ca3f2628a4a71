/*
 * Fills a zone selector from the layer table, keeping each entry's layer id at the same index in
 * `ids` so a selected row maps back to its layer.
 */
#include "ZoneChoice.h"

#include "Database.h"
#include "Statement.h"
#include "Texts.h"

#include <QComboBox>

#include <utility>
#include <vector>

void addZoneChoices(Database& db, QComboBox* choice, QList<qint32>* ids)
{
    Statement layers = db.prepare(QStringLiteral("SELECT ID, LayerName FROM TB_Layer ORDER BY LayerName"));
    std::vector<std::pair<int, QString>> zones;
    // The rows are gathered first because the query's own ordering is replaced by the
    // language-aware sort below.
    while (layers.next())
        zones.emplace_back(layers.integer(0), layers.text(1));
    Texts::sortByName(&zones, [](const auto& zone) { return zone.second; });
    for (const auto& [id, name] : zones) {
        ids->append(id);
        choice->addItem(name);
    }
}
