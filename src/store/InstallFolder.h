#pragma once

#include <QString>
#include <QStringList>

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
    // The language packs that come with an installed program
    // (<prefix>/share/varnick/Language/ beside <prefix>/bin), or empty when
    // the program has none there (a portable copy keeps its packs in its
    // own Language/ folder).
    static QString sharedLanguageDir(const QString& executableDir);

    // Makes the files and folders the program keeps here the user's alone
    // (files 0600, folders 0700), as earlier runs under any umask may have
    // left them: the database and its -wal, -shm and -journal files, the
    // settings, the lock file, the call records kept at exit and the Layer,
    // Export and Language folders. Entries of other users are left alone.
    // Returns what could not be changed, one text each.
    QStringList keepPrivate() const;
    // Takes group and other access from a file or folder of this user;
    // false when it could not (a missing path is no failure).
    static bool makePrivate(const QString& path);
    // Makes a folder (and its missing parents) the user's alone; an existing
    // one is made so. false when it cannot be made.
    static bool makePrivateDir(const QString& path);

    QString databasePath() const { return root + QStringLiteral("Varnick.db"); }
    QString iniPath() const { return root + QStringLiteral("Varnick.ini"); }
    // Call records the database refused at the last exit.
    QString pendingRecordsPath() const { return root + QStringLiteral("Pending.records"); }
};
