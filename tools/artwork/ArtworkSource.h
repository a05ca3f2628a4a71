#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

// One picture of the artwork source: a line
//   stem  WxH  face  glyph  state  [key=value ...]
// stem is the file name without ".png": the resource number, optionally
// followed by "-<width>" for a further size of the same picture.
struct PictureEntry
{
    QString stem;
    int number = 0;
    QSize size;
    QString face;
    QString glyph;
    QString state;
    QHash<QString, QColor> colours;
    qreal stroke = 0; // line width in pixels; 0 leaves the face's own
    QString origin;   // "file:line", for messages

    QColor colour(const QString& key) const { return colours.value(key); }
    bool has(const QString& key) const { return colours.contains(key); }
};

namespace ArtworkSource {

// Parses the text of one source file; origin names it in messages. Blank
// lines and text after '#' are ignored. On a malformed line the result is
// empty and error says which line and why.
QList<PictureEntry> parse(const QString& text, const QString& origin, QString* error);

// Reads and parses several files; a stem given twice is an error.
QList<PictureEntry> load(const QStringList& paths, QString* error);

} // namespace ArtworkSource
