#include "DataContext.h"

#include "DebugOutput.h"
#include "Schema.h"

#include <QDir>

bool DataContext::start(const QString& installRoot, QString* error)
{
    InstallFolder::RootDecision decision;
    decision.root = InstallFolder::at(installRoot).root;
    decision.programDir = decision.root;
    return start(decision, error);
}

bool DataContext::start(const InstallFolder::RootDecision& decision, QString* error)
{
    rootDecision = decision;
    folder = InstallFolder::at(decision.root);
    writeProblem.clear();
    pendingProblem.clear();
    auto fail = [&](const QString& cause) {
        const QString note = rootDecision.note();
        const QString text = note.isEmpty() ? cause : QStringLiteral("%1 (%2)").arg(cause, note);
        debugLine(text);
        if (error)
            *error = text;
        db.reset();
        return false;
    };
    if (!InstallFolder::makePrivateDir(folder.layerDir))
        debugLine(QStringLiteral("%1: the layer folder could not be created").arg(folder.layerDir));

    QString settingsError;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &settingsError))
        return fail(settingsError);
    if (!settings.problem.isEmpty())
        debugLine(settings.problem);

    QString openError;
    db = Database::open(folder.databasePath(), settings.databasePassword, &openError);
    // Files earlier runs made under a looser umask, and the -wal and -shm
    // files the connection just made beside the database.
    for (const QString& problem : folder.keepPrivate())
        debugLine(QStringLiteral("%1; other users of this computer may read it").arg(problem));
    if (!db)
        return fail(openError);
    try {
        const QStringList missing = Schema::missingTables(*db);
        if (!missing.isEmpty())
            return fail(QStringLiteral("%1: not a Varnick database, the tables %2 are missing")
                            .arg(folder.databasePath(), missing.join(QStringLiteral(", "))));
    } catch (const DbError& e) {
        return fail(QStringLiteral("%1: %2").arg(folder.databasePath(), e.description()));
    }
    writeProblem = db->writeProblem();
    if (!writeProblem.isEmpty())
        debugLine(writeProblem);
    // Without the calls-per-day table the history still works, by counting
    // the records themselves.
    if (writeProblem.isEmpty()) {
        try {
            Schema::keepDayCounts(*db);
        } catch (const DbError& e) {
            debugLine(QStringLiteral("The calls-per-day table could not be made: %1").arg(e.description()));
        }
    }

    ConfigStore store(*db);
    store.LoadCommonConfig(config, derived, folder.root);
    languageDll = store.LoadLanguageDll(&languageError);
    appName = store.LoadConfigText(QStringLiteral("AppName"));
    if (appName.isEmpty())
        appName = QStringLiteral("Corvelle");
    autoExportError.clear();
    store.LoadAutoExportState(autoExport, &autoExportError);

    for (const QString& loadError :
         {lists.loadResources(*db), lists.loadCallers(*db), lists.loadServiceTypes(*db)}) {
        if (!loadError.isEmpty())
            debugLine(loadError);
    }
    if (const QString dutyError = duty.reload(*db); !dutyError.isEmpty())
        debugLine(QStringLiteral("The duty timetable could not be read: %1").arg(dutyError));
    return true;
}

void DataContext::shutdown()
{
    lists.freeAll();
    duty = DutyTimetable();
    db.reset();
}
