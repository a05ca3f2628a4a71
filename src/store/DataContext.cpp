#include "DataContext.h"

#include "DebugOutput.h"
#include "PendingRecords.h"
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
    if (!QDir().mkpath(folder.layerDir))
        debugLine(QStringLiteral("%1: the layer folder could not be created").arg(folder.layerDir));

    QString settingsError;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &settingsError))
        return fail(settingsError);
    if (!settings.problem.isEmpty())
        debugLine(settings.problem);

    QString openError;
    db = Database::open(folder.databasePath(), settings.databasePassword, &openError);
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

    // Before anything else reads or writes: the calls of the last run.
    const PendingRecords::Outcome pending = PendingRecords(folder.pendingRecordsPath()).importInto(*db);
    if (pending.status == PendingRecords::Outcome::Failed ||
        pending.status == PendingRecords::Outcome::Damaged)
        pendingProblem = pending.message;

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
