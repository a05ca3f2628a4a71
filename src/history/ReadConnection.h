#pragma once

#include "Database.h"

#include <functional>
#include <memory>

class DataContext;

// The second, read-only connection of a window that reads much (counts over
// millions of rows, statistics, exports). Its reads run on a worker thread
// while the window thread goes on serving the live monitor, which writes
// on the main connection meanwhile. Where no second connection can be
// opened, the reads run on the main connection on the window thread.
class ReadConnection
{
public:
    explicit ReadConnection(DataContext& data);
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    // Runs `read` with a connection and returns when it is done; DbError
    // from it comes through.
    void run(const std::function<void(Database&)>& read);

    // Opens the connection if it is not open yet; false when it cannot be.
    bool open();

private:
    DataContext& m_data;
    std::unique_ptr<Database> m_db;
    bool m_tried = false;
};
