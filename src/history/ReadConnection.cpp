#include "ReadConnection.h"

#include "DataContext.h"
#include "OffThread.h"

ReadConnection::ReadConnection(DataContext& data) : m_data(data) {}

ReadConnection::~ReadConnection() = default;

bool ReadConnection::open()
{
    if (!m_tried) {
        m_tried = true;
        m_db = Database::openReadOnly(m_data.db->path(), m_data.settings.databasePassword);
    }
    return m_db != nullptr;
}

void ReadConnection::run(const std::function<void(Database&)>& read)
{
    if (!open()) {
        read(*m_data.db);
        return;
    }
    Database& db = *m_db;
    runOffThread([&] { read(db); });
}
