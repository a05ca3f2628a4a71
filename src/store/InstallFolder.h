#pragma once

#include <QString>

// Where an installation keeps its database, settings and pictures. All paths
// end with '/'.
struct InstallFolder
{
    QString root;        // Varnick.db, Varnick.ini
    QString layerDir;    // floor-plan pictures
    QString exportDir;   // default folder of exported workbooks
    QString languageDir; // language packs

    static InstallFolder at(const QString& root);

    // The executable's own folder when the program may write there (a portable
    // copy, the build tree), otherwise ~/.local/share/Varnick/. Decided once.
    static QString resolveRoot(const QString& executableDir);

    QString databasePath() const { return root + QStringLiteral("Varnick.db"); }
    QString iniPath() const { return root + QStringLiteral("Varnick.ini"); }
};
