/*
 * Writes the service types the page edits and derives lists and key sets from them. replaceAll
 * swaps the whole table in one transaction, and listOf builds the shared list in reverse, the
 * order the loader gives. usedKeys turns key codes into a bit mask, and freeKeys turns a mask back
 * into the keys still offered.
 */
#include "ServiceTypeStore.h"

#include "Database.h"
#include "TextField.h"

bool ServiceTypeStore::replaceAll(const std::vector<SERVICE_TYPE_ITEM>& types, QString* error)
{
    try {
        Transaction transaction(m_db, m_check);
        // The table is emptied and refilled, so the rows the page dropped are gone after the
        // commit.
        m_db.exec(QStringLiteral("DELETE FROM TB_ServiceType"));
        Statement insert =
            m_db.prepare(QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (?1, ?2)"));
        for (const SERVICE_TYPE_ITEM& type : types) {
            insert.reset();
            // Each name is cut to TypeCapacity by fitted before it is written.
            insert.bind(1, static_cast<int>(type.KeyCode)).bind(2, fitted(type).Type).run();
        }
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return false;
    }
}

ReferenceLists::List<SERVICE_TYPE_ITEM> ServiceTypeStore::listOf(const std::vector<SERVICE_TYPE_ITEM>& types)
{
    ReferenceLists::List<SERVICE_TYPE_ITEM> list;
    list.reserve(types.size());
    // Walked backwards: types 1, 2, 3 give the list 3, 2, 1.
    for (auto it = types.rbegin(); it != types.rend(); ++it)
        list.push_back(std::make_unique<SERVICE_TYPE_ITEM>(fitted(*it)));
    return list;
}

quint32 ServiceTypeStore::usedKeys(const std::vector<SERVICE_TYPE_ITEM>& types)
{
    quint32 mask = 0;
    for (const SERVICE_TYPE_ITEM& type : types) {
        // Keys 32 and above have no bit and are left out; keys 0 and 3 give mask 9.
        if (type.KeyCode < 32)
            mask |= 1u << type.KeyCode;
    }
    return mask;
}

QList<int> ServiceTypeStore::freeKeys(quint32 taken)
{
    QList<int> keys;
    for (int key = 0; key < KeyCodeCount; ++key) {
        // CancelKey is never offered, taken or not.
        if (key != CancelKey && !(taken & (1u << key)))
            keys.append(key);
    }
    return keys;
}

SERVICE_TYPE_ITEM ServiceTypeStore::fitted(const SERVICE_TYPE_ITEM& type)
{
    SERVICE_TYPE_ITEM result = type;
    result.Type = TextField::fit(type.Type, SERVICE_TYPE_ITEM::TypeCapacity);
    return result;
}
