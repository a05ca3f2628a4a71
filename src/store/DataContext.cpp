#include "DataContext.h"

#include "DebugOutput.h"

#include <QDir>

bool DataContext::start(const QString& installRoot, QString* error)
{
    folder = InstallFolder::at(installRoot);
    if (!QDir().mkpath(folder.layerDir))
        debugLine(QStringLiteral("%1: the layer folder could not be created").arg(folder.layerDir));

    QString settingsError;
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &settingsError)) {
        if (error)
            *error = settingsError;
        return false;
    }

    QString openError;
    db = Database::open(folder.databasePath(), settings.databasePassword, &openError);
    if (!db) {
        debugLine(openError);
        if (error)
            *error = openError;
        return false;
    }

    ConfigStore store(*db);
    store.LoadCommonConfig(config, derived, folder.root);
    languageDll = store.LoadLanguageDll(&languageError);
    appName = store.LoadConfigText(QStringLiteral("AppName"));
    if (appName.isEmpty())
        appName = QStringLiteral("Corvelle");

    for (const QString& loadError :
         {lists.loadResources(*db), lists.loadCallers(*db), lists.loadServiceTypes(*db)}) {
        if (!loadError.isEmpty())
            debugLine(loadError);
    }
    return true;
}

void DataContext::shutdown()
{
    lists.freeAll();
    db.reset();
}
