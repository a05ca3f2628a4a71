#pragma once

#include <QString>

#include <vector>

class Database;
class VersionCheck;

// One timetable entry: who serves which area (or one button of it) in which
// part of the day.
struct ONDUTY_ITEM
{
    static constexpr int UNameCapacity = 33;
    static constexpr int AllButtons = 65535;

    qint64 ID = 0; // 0 for an entry added since the page was loaded
    QString UName;
    qint32 LayerID = 0;
    qint32 CallerAddr = AllButtons;
    qint32 STime = 0; // seconds since midnight
    qint32 ETime = 0;
    QString LayerName; // of the area, for display; empty when it is gone
};

// One service area to choose from.
struct AreaChoice
{
    qint32 id = 0;
    QString name;
};

// TB_Onduty and the lists its form chooses from.
class OndutyStore
{
public:
    // With `check`, a save first makes sure the table is as the page read
    // it (see VersionCheck).
    explicit OndutyStore(Database& db, VersionCheck* check = nullptr) : m_db(db), m_check(check) {}

    // The entries in the order they were entered, each with its area's name.
    std::vector<ONDUTY_ITEM> load(QString* error = nullptr) const;
    // Replaces the table by `entries`, in their order, in one transaction;
    // on a database error the table stays as it was and false comes back
    // with the error.
    bool replaceAll(const std::vector<ONDUTY_ITEM>& entries, QString* error = nullptr);

    // Every account name, by name.
    QStringList userNames(QString* error = nullptr) const;
    // Every layer, by name.
    std::vector<AreaChoice> areas(QString* error = nullptr) const;

private:
    Database& m_db;
    VersionCheck* m_check;
};
