#pragma once

// The history of 5,000,000 calls that varnick_bench_records has the demo
// seeder make once and keeps for later runs, for the benchmarks that read
// it. Header-only.
#include "Database.h"
#include "InstallFolder.h"
#include "InstallSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace bench {

// Ends the benchmark program with the text, after its name, on standard error.
[[noreturn]] inline void fail(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
    std::exit(1);
}

struct SeededHistory
{
    QString folder;
    DatabaseAddress address; // the folder's database, or the site database its Varnick.ini names
};

// Where the history is kept: $VARNICK_BENCH_RECORDS, by default
// varnick-bench-records in the temporary folder.
inline QString historyFolder()
{
    return qEnvironmentVariableIsSet("VARNICK_BENCH_RECORDS")
               ? qEnvironmentVariable("VARNICK_BENCH_RECORDS")
               : QDir::temp().filePath(QStringLiteral("varnick-bench-records"));
}

// The history kept in historyFolder(). Ends the program when there is none.
inline SeededHistory seededHistory()
{
    SeededHistory history;
    history.folder = historyFolder();
    const InstallFolder install = InstallFolder::at(history.folder);
    InstallSettings settings;
    if (!QFileInfo::exists(install.iniPath()) ||
        !InstallSettings::loadOrCreate(install.root, &settings, nullptr))
        fail(history.folder + QStringLiteral(": no seeded history; run varnick_bench_records first"));
    QString error;
    history.address = settings.databaseAddress(install.databasePath(), install.root, &error);
    if (!error.isEmpty())
        fail(error);
    return history;
}

} // namespace bench
