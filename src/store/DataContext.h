#pragma once

#include "Accounts.h"
#include "CommonConfig.h"
#include "ConfigStore.h"
#include "Database.h"
#include "DutyTimetable.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "ReferenceLists.h"
#include "TableVersions.h"

#include <functional>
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

    // The start-up data path: Layer folder, installation settings, database
    // (its files made the user's alone), settings record, language choice,
    // application name, automatic export state, reference lists, duty
    // timetable. The call records kept at the last exit are written later,
    // while the program runs (PendingImport).
    // Only a database that cannot serve stops it: false, with the cause and
    // the path in *error (a missing, empty or unreadable file, a wrong key,
    // a database without the installation's tables). A database that opens
    // but takes no writes lets it go on, with writeProblem set.
    bool start(const QString& installRoot, QString* error = nullptr);
    // The same in the folder decideRoot() chose; a cause also tells what was
    // passed over ("/usr/bin is read-only; looked in ...").
    bool start(const InstallFolder::RootDecision& decision, QString* error = nullptr);

    // Frees the lists and closes the database.
    void shutdown();

    InstallFolder folder;
    InstallFolder::RootDecision rootDecision;
    InstallSettings settings;
    std::unique_ptr<Database> db;
    // Why the database takes no writes (a read-only file or folder), for the
    // window's warning; empty when it does.
    QString writeProblem;
    // Why call records kept at the last exit are not written yet (they wait
    // for the next start), or where a damaged part of them was set aside;
    // empty when none waited or all were written. Set by the window once
    // the import of those records ended.
    QString pendingProblem;
    COMMON_CONFIG config;
    CommonConfigDerived derived;
    QString languageDll;   // stored language pack name, lower case
    QString languageError; // database error while reading it, for the window to show
    QString appName;       // "AppName", or "Corvelle" when empty
    // What the automatic export has written so far, one key per period kind.
    AUTO_EXPORT_STATE autoExport;
    QString autoExportError; // database error while reading it, for the window to show
    ReferenceLists lists;
    // The duty timetable the call board answers from; the timetable page
    // reloads it after saving.
    DutyTimetable duty;
    LoginState login;
    // The versions of the configuration tables that the lists, the settings
    // record and the duty timetable in memory were read at (heldTables()).
    TableVersions versions;
    // The tables held in memory: the call buttons, icons, service types, the
    // settings record and the duty timetable.
    static QStringList heldTables();
    // Reads what the program holds of `table` from the database again, its
    // version first; for a table held nowhere in memory only onReloaded
    // follows. The settings record comes with this station's [Station]
    // values over it. Returns the database error, empty when none.
    QString reloadTable(const QString& table);
    // On a site database: writes into this station's Layer folder the plan
    // pictures the site holds that it lacks or holds otherwise (a change of
    // TB_Layer or TB_LayerPicture does this first too).
    void fetchPictures();
    // Told after reloadTable(), so that the views showing the table follow;
    // `before` is the settings record as it was before the reload.
    std::function<void(const QString& table, const COMMON_CONFIG& before)> onReloaded;
    // The settings record as stored, this station's [Station] values over it
    // beside a site database, and what its load fixes for the run.
    void loadConfig();
    // The same again while running: when the record cannot be read, the one
    // held stays.
    void reloadConfig();
    // Failed logins of this run, which slow the next attempt.
    LoginThrottle loginThrottle;

    // The end of a piece of work the operator asked for (an upload, a
    // registration, a password change, an export), told to whoever shows it:
    // the main window puts `text` on its status line and, when `toOpen` (a
    // folder) is given, offers to open it. Nobody listening: nothing happens.
    std::function<void(const QString& text, const QString& toOpen)> onDone;
    void reportDone(const QString& text, const QString& toOpen = QString()) const
    {
        if (onDone)
            onDone(text, toOpen);
    }

    ConfigStore configStore() { return ConfigStore(*db); }
};
