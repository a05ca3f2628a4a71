#pragma once

#include <QString>

// Where an installation keeps its database, settings and pictures. All paths
// end with '/'.
struct InstallFolder
{
    // How resolveRoot() chose the folder.
    struct RootDecision
    {
        QString root;       // the installation folder, ends with '/'
        QString programDir; // the executable's own folder, ends with '/'
        // The program's folder was passed over because the program may not
        // write there.
        bool programDirSkipped = false;

        // "/usr/bin is read-only; looked in /home/ana/.local/share/Varnick/"
        // when the program's folder was passed over, else empty.
        QString note() const;
    };

    QString root;        // Varnick.db, Varnick.ini
    QString layerDir;    // floor-plan pictures
    QString exportDir;   // default folder of exported workbooks
    QString languageDir; // language packs

    static InstallFolder at(const QString& root);

    // The executable's own folder when the program may write there (a portable
    // copy, the build tree), otherwise ~/.local/share/Varnick/. Decided once.
    static QString resolveRoot(const QString& executableDir) { return decideRoot(executableDir).root; }
    // The same choice, with what was passed over on the way.
    static RootDecision decideRoot(const QString& executableDir);

    QString databasePath() const { return root + QStringLiteral("Varnick.db"); }
    QString iniPath() const { return root + QStringLiteral("Varnick.ini"); }
    // Call records the database refused at the last exit.
    QString pendingRecordsPath() const { return root + QStringLiteral("Pending.records"); }
};
