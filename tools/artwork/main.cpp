// varnick-artwork: draws every picture listed in the artwork source files as
// a PNG file with alpha and writes the resource collection that compiles
// them in under the prefix /artwork.
//
//   varnick-artwork --out DIR SOURCE...      pictures and DIR/artwork.qrc
//   varnick-artwork --sheet FILE SOURCE...   all pictures on one sheet

#include "ArtworkSource.h"
#include "ContactSheet.h"
#include "Renderer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

// Prints the message to stderr behind the tool's prefix and gives 1 as the exit status for main to
// return.
int fail(const QString& message)
{
    std::fprintf(stderr, "varnick-artwork: %s\n", qPrintable(message));
    return 1;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves any earlier file as it was.
    QSaveFile file(path);
    // A short write also counts as a failure. error must point to a string.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray collection(const QList<PictureEntry>& entries)
{
    // Lists each stem as a PNG under the /artwork prefix, in the entries' order. The qrc goes into
    // the same folder as the pictures, so the file names are relative to it.
    QByteArray qrc("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/artwork\">\n");
    for (const PictureEntry& entry : entries)
        qrc += "  <file>" + entry.stem.toUtf8() + ".png</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    return qrc;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws the program's pictures from the artwork source."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("Folder for the pictures and artwork.qrc."),
                                       QStringLiteral("dir"));
    const QCommandLineOption sheetOption(
        QStringLiteral("sheet"), QStringLiteral("Write a contact sheet to file."), QStringLiteral("file"));
    parser.addOption(outOption);
    parser.addOption(sheetOption);
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Artwork source files."),
                                 QStringLiteral("source..."));
    parser.process(app);
    const QStringList sources = parser.positionalArguments();
    // Needs at least one source file and at least one of --out and --sheet; both may be given.
    // showHelp ends the process with status 2.
    if (sources.isEmpty() || (!parser.isSet(outOption) && !parser.isSet(sheetOption)))
        parser.showHelp(2);

    QString error;
    const QList<PictureEntry> entries = ArtworkSource::load(sources, &error);
    if (!error.isEmpty())
        return fail(error);

    QList<ContactSheet::Entry> drawn;
    // Every entry is checked and rendered before anything is written, so a bad entry in any source
    // leaves no output at all.
    for (const PictureEntry& entry : entries) {
        const QString problem = Renderer::check(entry);
        if (!problem.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(entry.origin, problem));
        drawn.append({entry.stem, Renderer::render(entry)});
    }

    if (parser.isSet(outOption)) {
        const QDir out(parser.value(outOption));
        // mkpath creates the folder together with any missing parents, and succeeds if it already
        // exists.
        if (!out.mkpath(QStringLiteral(".")))
            return fail(QStringLiteral("cannot create %1").arg(out.path()));
        for (const ContactSheet::Entry& entry : drawn) {
            const QString path = out.filePath(entry.stem + QStringLiteral(".png"));
            // Stops at the first picture that cannot be saved; pictures saved before it remain on
            // disk.
            if (!entry.image.save(path, "PNG"))
                return fail(QStringLiteral("cannot write %1").arg(path));
        }
        // The collection comes from entries, which holds the same stems in the same order as
        // drawn, and is written only after every picture was saved.
        if (!writeFile(out.filePath(QStringLiteral("artwork.qrc")), collection(entries), &error))
            return fail(error);
    }
    if (parser.isSet(sheetOption)) {
        const QString path = parser.value(sheetOption);
        // The sheet is composed from the pictures already rendered, in source order.
        if (!ContactSheet::compose(drawn).save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    return 0;
}
