/*
 * Brings up the application's data state at start-up and keeps it current while the program runs.
 * start() works in a fixed order: folder and settings, the database connection, the check for the
 * installation's tables, the schema upgrade or refusal, the table versions, then the settings
 * record, language, name, export state, reference lists, duty timetable and plan pictures. Every
 * false return goes through one fail lambda, which logs the cause, fills *error and drops the
 * connection, so db is null after a failed start. Later, reloadTable() refreshes one held table,
 * updating its version first, and then calls onReloaded with the settings record as it was before.
 */
#include "DataContext.h"

#include "DebugOutput.h"
#include "LayoutStore.h"
#include "Schema.h"
#include "StationSettings.h"
#include "Texts.h"

#include <QDir>

// Builds a RootDecision whose root and program folder are the same folder, so both overloads share
// one start-up path.
bool DataContext::start(const QString& installRoot, QString* error)
{
    InstallFolder::RootDecision decision;
    decision.root = InstallFolder::at(installRoot).root;
    decision.programDir = decision.root;
    return start(decision, error);
}

bool DataContext::start(const InstallFolder::RootDecision& decision, QString* error)
{
    // Both problems are cleared here so that nothing from an earlier start() carries into this
    // one.
    rootDecision = decision;
    folder = InstallFolder::at(decision.root);
    writeProblem.clear();
    pendingProblem.clear();
    // Adds the decision's note in parentheses when there is one, so a cause "C" with note "N"
    // becomes "C (N)". Resetting db means no half-checked connection is left open after a false
    // return.
    auto fail = [&](const QString& cause) {
        const QString note = rootDecision.note();
        const QString text = note.isEmpty() ? cause : QStringLiteral("%1 (%2)").arg(cause, note);
        debugLine(text);
        if (error)
            *error = text;
        db.reset();
        return false;
    };
    // A Layer folder that cannot be made is only logged, and start goes on.
    if (!InstallFolder::makePrivateDir(folder.layerDir))
        debugLine(QStringLiteral("%1: the layer folder could not be created").arg(folder.layerDir));

    QString settingsError;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &settingsError))
        return fail(settingsError);
    if (!settings.problem.isEmpty())
        debugLine(settings.problem);

    QString openError;
    // databaseAddress reports a bad address through openError, not through its return value, so
    // openError is checked before anything is opened.
    const DatabaseAddress address = settings.databaseAddress(folder.databasePath(), folder.root, &openError);
    if (!openError.isEmpty())
        return fail(openError);
    db = Database::open(address, &openError);
    // Files earlier runs made under a looser umask, and the -wal and -shm
    // files the connection just made beside the database.
    for (const QString& problem : folder.keepPrivate())
        debugLine(QStringLiteral("%1; other users of this computer may read it").arg(problem));
    // The open error is reported only after keepPrivate has run, so files from earlier runs are
    // still checked when this open fails.
    if (!db)
        return fail(openError);
    try {
        const QStringList missing = Schema::missingTables(*db);
        // When both of these tables are missing on a PostgreSQL server, start fails with its own
        // message instead of the list of missing tables.
        if (missing.contains(QLatin1String("TB_Config")) &&
            missing.contains(QLatin1String("TB_CallRecord")) && db->engine() == DatabaseAddress::PostgreSql)
            return fail(uiString(1118).arg(db->path()));
        if (!missing.isEmpty())
            return fail(uiString(1119).arg(db->path(), missing.join(QStringLiteral(", "))));
        // The result is not used. This call matters only because it can throw: a version that
        // cannot be read fails start here, with the path, before the write check.
        Schema::version(*db);
    } catch (const DbError& e) {
        return fail(QStringLiteral("%1: %2").arg(db->path(), e.description()));
    }
    // This value decides what comes next: the upgrade and the calls-per-day table are tried only
    // on a database that takes writes.
    writeProblem = db->writeProblem();
    if (!writeProblem.isEmpty())
        debugLine(writeProblem);
    // An older installation is brought up to date before anything reads it;
    // one that takes no writes is read as it is, and a newer one not at all.
    try {
        if (writeProblem.isEmpty()) {
            const Schema::Upgrade upgrade = Schema::upgrade(*db);
            if (upgrade.done())
                debugLine(QStringLiteral("%1: upgraded from schema version %2 to %3%4")
                              .arg(db->path())
                              .arg(upgrade.from)
                              .arg(upgrade.to)
                              .arg(upgrade.copy.isEmpty()
                                       ? QString()
                                       : QStringLiteral("; the old file is kept as %1").arg(upgrade.copy)));
        } else if (Schema::version(*db) > Schema::latestVersion()) {
            Schema::upgrade(*db); // refuses, naming the versions
        }
    } catch (const DbError& e) {
        return fail(QStringLiteral("%1: %2").arg(db->path(), e.description()));
    }
    // Without the calls-per-day table the history still works, by counting
    // the records themselves.
    if (writeProblem.isEmpty()) {
        try {
            Schema::keepDayCounts(*db);
        } catch (const DbError& e) {
            debugLine(QStringLiteral("The calls-per-day table could not be made: %1").arg(e.description()));
        }
    }

    // The versions before the rows: a change in between makes the first
    // Apply that would write over it refuse, never the other way round.
    try {
        // A failed read is only logged, and versions stays as it was.
        versions = TableVersions::read(*db, heldTables());
    } catch (const DbError& e) {
        debugLine(e.description());
    }
    ConfigStore store(*db);
    // loadConfig builds its own ConfigStore on the same connection, so it does not depend on
    // store.
    loadConfig();
    languageDll = store.LoadLanguageDll(&languageError);
    appName = store.LoadConfigText(QStringLiteral("AppName"));
    if (appName.isEmpty())
        appName = QStringLiteral("Corvelle");
    autoExportError.clear();
    // Read errors go into autoExportError for the window to show, not into start's result.
    store.LoadAutoExportState(autoExport, &autoExportError);

    // All three lists are loaded even when an earlier one fails. Their errors are only logged, and
    // start still returns true.
    for (const QString& loadError :
         {lists.loadResources(*db), lists.loadCallers(*db), lists.loadServiceTypes(*db)}) {
        if (!loadError.isEmpty())
            debugLine(loadError);
    }
    // On failure, duty keeps the entries it held before, because reload replaces them only after a
    // full read.
    if (const QString dutyError = duty.reload(*db); !dutyError.isEmpty())
        debugLine(QStringLiteral("The duty timetable could not be read: %1").arg(dutyError));
    // Runs last, so the pictures are fetched only after every earlier step has succeeded.
    fetchPictures();
    return true;
}

void DataContext::fetchPictures()
{
    // Plan pictures another station of the site set or changed.
    const LayoutStore::Fetched pictures = LayoutStore(*db, folder.layerDir).fetchPictures();
    // Both messages can appear in one call: some pictures may be written before an error is
    // reported.
    if (!pictures.written.isEmpty())
        debugLine(QStringLiteral("Plan pictures fetched from the site database: %1")
                      .arg(pictures.written.join(QStringLiteral(", "))));
    if (!pictures.error.isEmpty())
        debugLine(QStringLiteral("Plan pictures could not be fetched: %1").arg(pictures.error));
}

// The five tables whose rows are held in memory. reloadTable re-reads the version of a table only
// when it is in this list.
QStringList DataContext::heldTables()
{
    return {QStringLiteral("TB_Caller"), QStringLiteral("TB_Resource"), QStringLiteral("TB_ServiceType"),
            QStringLiteral("TB_Config"), QStringLiteral("TB_Onduty")};
}

// On a shared database, this station's values are laid over the stored record. Without a shared
// database, the stored record is used as it is.
void DataContext::loadConfig()
{
    ConfigStore(*db).LoadCommonConfig(config, derived, folder.root);
    if (settings.sharedDatabase())
        StationSettings::overlay(config, settings);
}

void DataContext::reloadConfig()
{
    // Settings the database cannot give now (a site database away for a
    // moment) stay as they were read last: never the defaults under the
    // open calls.
    COMMON_CONFIG fresh;
    CommonConfigDerived freshDerived;
    // Reading into temporaries means a failed load leaves config and derived exactly as they were.
    if (!ConfigStore(*db).LoadCommonConfig(fresh, freshDerived, folder.root))
        return;
    // A fresh read has no station values, so the overlay is laid on again before the swap.
    if (settings.sharedDatabase())
        StationSettings::overlay(fresh, settings);
    config = fresh;
    derived = freshDerived;
}

QString DataContext::reloadTable(const QString& table)
{
    QString error;
    // Copied before any reload so that onReloaded can compare the old record with the new one.
    const COMMON_CONFIG before = config;
    // The version is read before the rows, the same order start() uses.
    if (heldTables().contains(table)) {
        try {
            versions.update(TableVersions::read(*db, {table}));
        } catch (const DbError& e) {
            debugLine(e.description());
        }
    }
    // TB_Config and the two layer tables never set error, so for them this call returns an empty
    // string even when a read fails.
    if (table == QLatin1String("TB_Caller"))
        error = lists.loadCallers(*db);
    else if (table == QLatin1String("TB_Resource"))
        error = lists.loadResources(*db);
    else if (table == QLatin1String("TB_ServiceType"))
        error = lists.loadServiceTypes(*db);
    else if (table == QLatin1String("TB_Config"))
        reloadConfig();
    else if (table == QLatin1String("TB_Onduty"))
        error = duty.reload(*db);
    else if (table == QLatin1String("TB_Layer") || table == QLatin1String("TB_LayerPicture"))
        fetchPictures();
    if (!error.isEmpty())
        debugLine(QStringLiteral("%1 could not be read again: %2").arg(table, error));
    // Called for every table, including unknown ones and reads that failed.
    if (onReloaded)
        onReloaded(table, before);
    return error;
}

// The lists and timetable are released while the connection is still open, and the connection is
// closed last. The destructor calls this too, and resetting an already-null db does nothing.
void DataContext::shutdown()
{
    lists.freeAll();
    duty = DutyTimetable();
    db.reset();
}
