#include "ArtworkSource.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

const QRegularExpression& stemPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]*)(-[1-9][0-9]*)?$"));
    return pattern;
}

const QRegularExpression& sizePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]*)x([1-9][0-9]*)$"));
    return pattern;
}

} // namespace

QList<PictureSpec> ArtworkSource::parse(const QString& text, const QString& origin, QString* error)
{
    QList<PictureSpec> specs;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        // '#' starts a comment unless it begins a colour value.
        if (hash == 0 || (hash > 0 && line[hash - 1].isSpace()))
            line.truncate(hash);
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;

        const QString where = QStringLiteral("%1:%2").arg(origin).arg(i + 1);
        auto fail = [&](const QString& why) {
            *error = QStringLiteral("%1: %2").arg(where, why);
            return QList<PictureSpec>();
        };
        if (fields.size() < 5)
            return fail(QStringLiteral("expected: stem WxH face glyph state [key=value ...]"));

        PictureSpec spec;
        spec.origin = where;
        spec.stem = fields[0];
        const auto stem = stemPattern().match(spec.stem);
        if (!stem.hasMatch())
            return fail(QStringLiteral("bad stem \"%1\"").arg(spec.stem));
        spec.number = stem.captured(1).toInt();
        const auto size = sizePattern().match(fields[1]);
        if (!size.hasMatch())
            return fail(QStringLiteral("bad size \"%1\"").arg(fields[1]));
        spec.size = QSize(size.captured(1).toInt(), size.captured(2).toInt());
        spec.face = fields[2];
        spec.glyph = fields[3];
        spec.state = fields[4];

        for (qsizetype f = 5; f < fields.size(); ++f) {
            const qsizetype eq = fields[f].indexOf(QLatin1Char('='));
            if (eq <= 0)
                return fail(QStringLiteral("bad setting \"%1\"").arg(fields[f]));
            const QString key = fields[f].left(eq);
            const QString value = fields[f].mid(eq + 1);
            if (key == QLatin1String("stroke")) {
                bool ok = false;
                spec.stroke = value.toDouble(&ok);
                if (!ok || spec.stroke <= 0)
                    return fail(QStringLiteral("bad stroke \"%1\"").arg(value));
                continue;
            }
            const QColor colour = QColor::fromString(value);
            if (!value.startsWith(QLatin1Char('#')) || !colour.isValid())
                return fail(QStringLiteral("bad colour \"%1\" (#rrggbb or #aarrggbb)").arg(value));
            if (spec.colours.contains(key))
                return fail(QStringLiteral("\"%1\" given twice").arg(key));
            spec.colours.insert(key, colour);
        }
        specs.append(spec);
    }
    return specs;
}

QList<PictureSpec> ArtworkSource::load(const QStringList& paths, QString* error)
{
    QList<PictureSpec> all;
    QSet<QString> stems;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return {};
        }
        error->clear();
        const QList<PictureSpec> specs = parse(QString::fromUtf8(file.readAll()), path, error);
        if (!error->isEmpty())
            return {};
        for (const PictureSpec& spec : specs) {
            if (stems.contains(spec.stem)) {
                *error = QStringLiteral("%1: picture %2 is given twice").arg(spec.origin, spec.stem);
                return {};
            }
            stems.insert(spec.stem);
            all.append(spec);
        }
    }
    return all;
}
