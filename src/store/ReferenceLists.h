#pragma once

#include "ReferenceItems.h"

#include <memory>
#include <vector>

class Database;

// The process-wide lists of call buttons, icons and service types. Each list
// holds its rows in the reverse of the query order, as a list built by
// prepending would, and a lookup finds the first match in list order. Items
// stay at their address until their list is reloaded or freed.
class ReferenceLists
{
public:
    template <typename T> using List = std::vector<std::unique_ptr<T>>;

    // Each load frees its list first. A database error stops the load: the
    // rows read so far stay listed, and the error is returned.
    QString loadCallers(Database& db);
    QString loadResources(Database& db);
    QString loadServiceTypes(Database& db);

    void freeCallers() { m_callers.clear(); }
    void freeResources() { m_resources.clear(); }
    void freeServiceTypes() { m_serviceTypes.clear(); }
    void freeAll();

    CALLER_ITEM* findCaller(quint16 addr) const;
    const QImage* findResourceImage(qint32 id) const;
    RESOURCE_ITEM* findResource(qint32 id) const;
    // "Unknow" when no service type has that key code.
    QString serviceTypeText(quint8 keyCode) const;

    const List<CALLER_ITEM>& callers() const { return m_callers; }
    const List<RESOURCE_ITEM>& resources() const { return m_resources; }
    const List<SERVICE_TYPE_ITEM>& serviceTypes() const { return m_serviceTypes; }

    // For the pages that rebuild a list after saving their table.
    List<CALLER_ITEM>& callers() { return m_callers; }
    List<RESOURCE_ITEM>& resources() { return m_resources; }
    List<SERVICE_TYPE_ITEM>& serviceTypes() { return m_serviceTypes; }

private:
    List<CALLER_ITEM> m_callers;
    List<RESOURCE_ITEM> m_resources;
    List<SERVICE_TYPE_ITEM> m_serviceTypes;
};
