/*
 * Fills the process-wide reference lists from TB_Caller, TB_Resource and TB_ServiceType, and
 * answers lookups on them. Each loader passes its query and a row reader to loadList. loadList
 * builds a fresh list, reverses it and only then replaces the held one, so a failing query leaves
 * the previous list in place. Lookups walk a list from its front and return the first match; among
 * rows sharing a key, that is the one the query gave last.
 */
#include "ReferenceLists.h"

#include "Database.h"
#include "Picture.h"
#include "TextField.h"
#include "Texts.h"

#include <algorithm>

namespace {

// The type shown for a key no service type stands for.
constexpr int UnknownServiceTypeId = 1100;

// Reads every row of `sql` into `list` through `read`, then turns the list
// into list order (reverse of the query order). On a database error the rows
// read so far are kept and the error is returned.
template <typename T, typename ReadRow>
QString loadList(Database& db, const char* sql, ReferenceLists::List<T>& list, ReadRow read)
{
    // A list the database cannot give (a site database away for a moment)
    // stays as it was read last.
    ReferenceLists::List<T> fresh;
    // A DbError thrown by prepare or next ends the read; fresh is dropped and the member list is
    // not touched.
    try {
        Statement query = db.prepare(QString::fromLatin1(sql));
        while (query.next())
            fresh.push_back(read(query));
    } catch (const DbError& e) {
        return e.description();
    }
    // Query order Addr 1, 2, 3 becomes list order 3, 2, 1, the order a list built by prepending
    // holds.
    std::reverse(fresh.begin(), fresh.end());
    list = std::move(fresh);
    return {};
}

} // namespace

QString ReferenceLists::loadCallers(Database& db)
{
    return loadList(db, "SELECT * FROM TB_Caller ORDER BY Addr", m_callers, [](const Statement& q) {
        auto item = std::make_unique<CALLER_ITEM>();
        item->Addr = static_cast<quint16>(q.int64(q.column("Addr")));
        item->SName = TextField::fit(q.text(q.column("SName")), CALLER_ITEM::SNameCapacity);
        item->WarningTone = static_cast<quint8>(q.int64(q.column("WarningTone")));
        // Any nonzero stored value reads as 1, so AlarmOut stays 0 or 1.
        item->AlarmOut = q.int64(q.column("AlarmOut")) != 0 ? 1 : 0;
        item->Colour = static_cast<quint8>(q.int64(q.column("Colour")));
        const int layer = q.column("LayerID");
        // A NULL LayerID reads as 0, PLACEMENT::NotPlaced, the same as a stored 0.
        item->LayerID = q.isNull(layer) ? 0 : q.integer(layer);
        item->ResID = q.integer(q.column("ResID"));
        item->x = q.integer(q.column("x"));
        item->y = q.integer(q.column("y"));
        item->w = q.integer(q.column("w"));
        item->h = q.integer(q.column("h"));
        return item;
    });
}

QString ReferenceLists::loadResources(Database& db)
{
    return loadList(db, "SELECT * FROM TB_Resource ORDER BY ID", m_resources, [](const Statement& q) {
        auto item = std::make_unique<RESOURCE_ITEM>();
        item->ID = q.integer(q.column("ID"));
        item->ResName = TextField::fit(q.text(q.column("ResName")), RESOURCE_ITEM::ResNameCapacity);
        item->Width = q.integer(q.column("Width"));
        item->Height = q.integer(q.column("Height"));
        // A row with no Image blob keeps a null image, as does one whose bytes do not decode.
        if (const auto bytes = q.blob(q.column("Image")))
            item->image = decodePicture(*bytes);
        return item;
    });
}

QString ReferenceLists::loadServiceTypes(Database& db)
{
    return loadList(
        db, "SELECT * FROM TB_ServiceType ORDER BY KeyCode", m_serviceTypes, [](const Statement& q) {
            auto item = std::make_unique<SERVICE_TYPE_ITEM>();
            item->KeyCode = static_cast<quint8>(q.int64(q.column("KeyCode")));
            item->Type = TextField::fit(q.text(q.column("Type")), SERVICE_TYPE_ITEM::TypeCapacity);
            return item;
        });
}

void ReferenceLists::freeAll()
{
    freeResources();
    freeCallers();
    freeServiceTypes();
}

CALLER_ITEM* ReferenceLists::findCaller(quint16 addr) const
{
    for (const auto& item : m_callers) {
        if (item->Addr == addr)
            return item.get();
    }
    return nullptr;
}

RESOURCE_ITEM* ReferenceLists::findResource(qint32 id) const
{
    for (const auto& item : m_resources) {
        if (item->ID == id)
            return item.get();
    }
    return nullptr;
}

const QImage* ReferenceLists::findResourceImage(qint32 id) const
{
    const RESOURCE_ITEM* item = findResource(id);
    // Null both for an unknown ID and for an icon whose picture did not decode, so callers need
    // only one check.
    return item && !item->image.isNull() ? &item->image : nullptr;
}

QString ReferenceLists::serviceTypeText(quint8 keyCode) const
{
    for (const auto& item : m_serviceTypes) {
        if (item->KeyCode == keyCode)
            return item->Type;
    }
    // Key codes with no row show UI string 1100.
    return uiString(UnknownServiceTypeId);
}
