// varnick-admin: makes, fills and moves installations from the command line.
#include "BuildInfo.h"
#include "CopyDatabase.h"
#include "DemoSeeder.h"
#include "ImportRecords.h"
#include "Installation.h"
#include "OpenCalls.h"
#include "StringTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

// usage prints this for any command line that matches none of these forms.
const char kUsage[] = "usage: varnick-admin init FOLDER [--thresholds W1,W2,FINAL]\n"
                      "       varnick-admin init --postgresql CONNINFO [--thresholds W1,W2,FINAL]\n"
                      "       varnick-admin copy FROM TO\n"
                      "       varnick-admin import FOLDER [FILE]\n"
                      "       varnick-admin open-calls FOLDER\n"
                      "       varnick-admin check-pack FILE\n"
                      "       varnick-admin seed-demo FOLDER [--days D] [--calls-per-day C]\n"
                      "                                      [--thresholds W1,W2,FINAL]\n"
                      "       varnick-admin --version\n";

// Exit code 2 marks a wrong command line; error gives 1 for a command that failed.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int error(const QString& text)
{
    std::fprintf(stderr, "varnick-admin: %s\n", qPrintable(text));
    return 1;
}

// Negative numbers are refused, and *out is written even when the text is not a number.
bool number(const QString& text, int* out)
{
    bool ok = false;
    *out = text.toInt(&ok);
    return ok && *out >= 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // The demo's plans are drawn with text, which takes the fonts of a GUI
    // application; the offscreen platform has them and needs no display.
    const bool drawing = argc > 1 && qstrcmp(argv[1], "seed-demo") == 0;
    // Set before the application object is made, because that is when the platform is chosen.
    if (drawing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app(drawing ? new QGuiApplication(argc, argv)
                                                        : new QCoreApplication(argc, argv));
    // mid(1) drops the program's own name.
    const QStringList args = QCoreApplication::arguments().mid(1);
    // --version counts only when it is the sole argument.
    if (args == QStringList{QStringLiteral("--version")}) {
        std::fputs(VARNICK_VERSION_LINE("varnick-admin"), stdout);
        return 0;
    }
    // Every command takes at least one argument after its name, so args.at(1) below always exists.
    if (args.size() < 2)
        return usage();

    const QString command = args.at(0);
    // args.at(1) is FOLDER for most commands, FROM for copy, "--postgresql" for a site init and
    // FILE for check-pack.
    const QString folder = args.at(1);
    const bool init = command == QLatin1String("init");
    if (command == QLatin1String("copy")) {
        // FROM and TO: installation folders or site databases.
        if (args.size() != 3)
            return usage();
        CopySummary summary;
        QString failure;
        // Progress lines go to standard error, which keeps standard output for the row counts.
        const bool copied = copyDatabase(args.at(1), args.at(2), &summary, &failure, [](const QString& line) {
            std::fprintf(stderr, "%s\n", qPrintable(line));
        });
        if (!copied)
            return error(failure);
        for (const CopySummary::Table& table : std::as_const(summary.tables))
            std::printf("%s: %lld rows\n", qPrintable(table.name), static_cast<long long>(table.rows));
        std::printf("Copied %s to %s: %lld rows in %lld tables, checked\n", qPrintable(summary.from),
                    qPrintable(summary.to), static_cast<long long>(summary.rows),
                    static_cast<long long>(summary.tables.size()));
        return 0;
    }
    // init --postgresql CONNINFO: a site database instead of a folder.
    const bool site = init && folder == QLatin1String("--postgresql");
    // init --postgresql needs the connection string as args.at(2).
    if (site && args.size() < 3)
        return usage();
    if (command == QLatin1String("import")) {
        // Call records kept at an exit: a Pending.records file, or the log
        // lines listing them; standard input without FILE.
        if (args.size() > 3)
            return usage();
        // Without FILE, the QFile has no name and is opened on the stdin stream instead.
        QFile input(args.size() == 3 ? args.at(2) : QString());
        const bool opened =
            args.size() == 3 ? input.open(QIODevice::ReadOnly) : input.open(stdin, QIODevice::ReadOnly);
        if (!opened)
            return error(QStringLiteral("%1: %2").arg(
                args.size() == 3 ? args.at(2) : QStringLiteral("standard input"), input.errorString()));
        ImportSummary summary;
        QString failure;
        // The whole input is read into memory before importing.
        if (!importRecords(folder, input.readAll(), &summary, &failure))
            return error(failure);
        std::printf("Wrote %lld call records", static_cast<long long>(summary.rows));
        if (summary.batchesAlreadyWritten > 0)
            std::printf("; %d batches had been written before", summary.batchesAlreadyWritten);
        std::printf("\n");
        // Records were written, but damaged parts still make the exit code 1 once the count is
        // printed.
        if (!summary.damage.isEmpty())
            return error(
                QStringLiteral("parts could not be read and were not written: %1").arg(summary.damage));
        return 0;
    }

    if (command == QLatin1String("check-pack")) {
        // A language pack against the built-in English table: every text
        // there, nothing unknown, the same placeholders.
        if (args.size() != 2)
            return usage();
        QFile pack(folder);
        if (!pack.open(QIODevice::ReadOnly))
            return error(QStringLiteral("%1: %2").arg(folder, pack.errorString()));
        // One byte more than a pack may hold, so that a larger file is named.
        const QStringList problems =
            StringTable::checkPack(pack.read(StringTable::MaxPackSize + 1), StringTable::builtIn());
        for (const QString& problem : problems)
            std::printf("%s: %s\n", qPrintable(folder), qPrintable(problem));
        // Any problem makes the exit code 1, after every problem has been printed.
        if (!problems.isEmpty())
            return error(QStringLiteral("%1: %2 problems").arg(folder).arg(problems.size()));
        std::printf("%s: complete\n", qPrintable(folder));
        return 0;
    }

    if (command == QLatin1String("open-calls")) {
        // What the next start brings back; the program must not be running.
        if (args.size() != 2)
            return usage();
        QStringList lines;
        QString failure;
        if (!listOpenCalls(folder, &lines, &failure))
            return error(failure);
        for (const QString& line : std::as_const(lines))
            std::printf("%s\n", qPrintable(line));
        return 0;
    }

    // Only init and seed-demo remain, and both take the option pairs read below.
    if (!init && command != QLatin1String("seed-demo"))
        return usage();

    std::optional<Thresholds> thresholds;
    DemoOptions options;
    // Options come in name-value pairs after the positional arguments: from index 3 after "init
    // --postgresql CONNINFO", otherwise from 2. For example, "seed-demo F --days 7" reads --days
    // at 2 and 7 at 3.
    for (int i = site ? 3 : 2; i < args.size(); i += 2) {
        // An option name without a value is a usage error.
        if (i + 1 >= args.size())
            return usage();
        // Both commands accept --thresholds; giving it again replaces the earlier value.
        if (args.at(i) == QLatin1String("--thresholds")) {
            QString failure;
            thresholds = Thresholds::parse(args.at(i + 1), &failure);
            if (!thresholds)
                return error(failure);
            continue;
        }
        // init takes no option but --thresholds, so target stays null for anything else; seed-demo
        // also takes --days and --calls-per-day.
        int* target = init                                             ? nullptr
                      : args.at(i) == QLatin1String("--days")          ? &options.days
                      : args.at(i) == QLatin1String("--calls-per-day") ? &options.callsPerDay
                                                                       : nullptr;
        if (!target)
            return usage();
        if (!number(args.at(i + 1), target))
            return error(
                QStringLiteral("%1 takes a whole number, not \"%2\"").arg(args.at(i), args.at(i + 1)));
    }

    QString failure;
    // Checked before init, since every site command is also an init.
    if (site) {
        QString name;
        if (!initSiteDatabase(args.at(2), thresholds, &name, &failure))
            return error(failure);
        std::printf("Made a new site database: %s\n", qPrintable(name));
        return 0;
    }
    if (init) {
        if (!initInstallation(folder, &failure, thresholds))
            return error(failure);
        std::printf("Made a new installation in %s\n", qPrintable(folder));
        return 0;
    }

    // Only given thresholds replace what options already holds.
    if (thresholds)
        options.thresholds = *thresholds;
    QElapsedTimer timer;
    // Only the seeding is timed, and the time is printed in seconds with one decimal.
    timer.start();
    DemoSummary summary;
    if (!seedDemo(folder, options, &summary, &failure))
        return error(failure);
    std::printf("Seeded %d call buttons, %d staff accounts and %lld calls in %.1f s\n", summary.buttons,
                summary.users, static_cast<long long>(summary.calls),
                static_cast<double>(timer.elapsed()) / 1000.0);
    return 0;
}
