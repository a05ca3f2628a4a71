/*
 * Reads the artwork source: text files with one picture per line, giving a stem, a size, a face, a
 * glyph and a state, followed by optional key=value settings. parse turns one file's text into
 * entries and gives up at the first malformed line. load parses the files in order and refuses a
 * stem already seen in any of them.
 */
#include "ArtworkSource.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

const QRegularExpression& stemPattern()
{
    // A resource number without leading zeros, optionally followed by "-" and a second such
    // number: "12" and "12-64" match, while "012" and "12-0" do not.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]*)(-[1-9][0-9]*)?$"));
    return pattern;
}

const QRegularExpression& sizePattern()
{
    // Width and height must both be positive: "48x48" matches, "0x48" does not.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]*)x([1-9][0-9]*)$"));
    return pattern;
}

} // namespace

QList<PictureEntry> ArtworkSource::parse(const QString& text, const QString& origin, QString* error)
{
    QList<PictureEntry> entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // In "7 16x16 round dot on fill=#ff0000 # note", the '#' after '=' stays, while the one
        // after a space cuts the line.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        // '#' starts a comment unless it begins a colour value.
        if (hash == 0 || (hash > 0 && line[hash - 1].isSpace()))
            line.truncate(hash);
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;

        // Lines are counted from 1, with blank and comment lines included, so the origin matches
        // the line in an editor.
        const QString where = QStringLiteral("%1:%2").arg(origin).arg(i + 1);
        // Any failure drops the entries of earlier lines too, because the result is then empty.
        auto fail = [&](const QString& why) {
            *error = QStringLiteral("%1: %2").arg(where, why);
            return QList<PictureEntry>();
        };
        if (fields.size() < 5)
            return fail(QStringLiteral("expected: stem WxH face glyph state [key=value ...]"));

        PictureEntry entry;
        entry.origin = where;
        entry.stem = fields[0];
        const auto stem = stemPattern().match(entry.stem);
        if (!stem.hasMatch())
            return fail(QStringLiteral("bad stem \"%1\"").arg(entry.stem));
        // Only the resource number is kept, so "12-64" gives 12.
        entry.number = stem.captured(1).toInt();
        const auto size = sizePattern().match(fields[1]);
        if (!size.hasMatch())
            return fail(QStringLiteral("bad size \"%1\"").arg(fields[1]));
        entry.size = QSize(size.captured(1).toInt(), size.captured(2).toInt());
        entry.face = fields[2];
        entry.glyph = fields[3];
        entry.state = fields[4];

        for (qsizetype f = 5; f < fields.size(); ++f) {
            const qsizetype eq = fields[f].indexOf(QLatin1Char('='));
            // A field without '=', or with nothing before it, is refused.
            if (eq <= 0)
                return fail(QStringLiteral("bad setting \"%1\"").arg(fields[f]));
            const QString key = fields[f].left(eq);
            const QString value = fields[f].mid(eq + 1);
            if (key == QLatin1String("stroke")) {
                bool ok = false;
                entry.stroke = value.toDouble(&ok);
                if (!ok || entry.stroke <= 0)
                    return fail(QStringLiteral("bad stroke \"%1\"").arg(value));
                continue;
            }
            // Every key other than stroke is a colour. QColor::fromString also accepts colour
            // names, so the leading '#' is required separately.
            const QColor colour = QColor::fromString(value);
            if (!value.startsWith(QLatin1Char('#')) || !colour.isValid())
                return fail(QStringLiteral("bad colour \"%1\" (#rrggbb or #aarrggbb)").arg(value));
            if (entry.colours.contains(key))
                return fail(QStringLiteral("\"%1\" given twice").arg(key));
            entry.colours.insert(key, colour);
        }
        entries.append(entry);
    }
    return entries;
}

QList<PictureEntry> ArtworkSource::load(const QStringList& paths, QString* error)
{
    QList<PictureEntry> all;
    QSet<QString> stems;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return {};
        }
        // parse signals failure only through error, since an empty list also comes from an empty
        // file, so error must start out empty.
        error->clear();
        const QList<PictureEntry> entries = parse(QString::fromUtf8(file.readAll()), path, error);
        if (!error->isEmpty())
            return {};
        for (const PictureEntry& entry : entries) {
            // Each stem is checked against every stem seen so far, so stems must be unique within
            // one file as well as across files.
            if (stems.contains(entry.stem)) {
                *error = QStringLiteral("%1: picture %2 is given twice").arg(entry.origin, entry.stem);
                return {};
            }
            stems.insert(entry.stem);
            all.append(entry);
        }
    }
    return all;
}
