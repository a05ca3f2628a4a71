#pragma once

#include "CommonConfig.h"
#include "ConfigStore.h"
#include "Database.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "ReferenceLists.h"

#include <memory>

// Who is logged in: nobody (empty name, access type -1) at start-up.
struct LoginState
{
    QString userName;
    int accessType = -1; // 0 Admin, 1 Edit, 2 View only

    bool loggedIn() const { return accessType >= 0; }
    void logout() { *this = LoginState{}; }
};

// The data half of the application's process-wide state: installation
// folder and settings, the open database, the settings record, the reference
// lists and the login state. Windows receive it from the application; it
// reaches no window itself.
class DataContext
{
public:
    DataContext() = default;
    DataContext(const DataContext&) = delete;
    DataContext& operator=(const DataContext&) = delete;
    ~DataContext() { shutdown(); }

    // The start-up data path: Layer folder, installation settings, database,
    // settings record, language choice, application name, reference lists.
    // Only a database that cannot be opened stops it (false, with *error).
    bool start(const QString& installRoot, QString* error = nullptr);

    // Frees the lists and closes the database.
    void shutdown();

    InstallFolder folder;
    InstallSettings settings;
    std::unique_ptr<Database> db;
    COMMON_CONFIG config;
    CommonConfigDerived derived;
    QString languageDll;   // stored language pack name, lower case
    QString languageError; // database error while reading it, for the window to show
    QString appName;       // "AppName", or "Corvelle" when empty
    ReferenceLists lists;
    LoginState login;

    ConfigStore configStore() { return ConfigStore(*db); }
};
