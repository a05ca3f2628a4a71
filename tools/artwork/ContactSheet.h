#pragma once

#include <QImage>
#include <QList>
#include <QString>

// All pictures on one sheet for a look by eye: each picture on white, on the
// title-bar blue and on the grey of an inactive caption, small ones enlarged
// with whole pixels, labelled with its name in seven-segment digits (the
// sheet needs no fonts).
namespace ContactSheet {

struct Entry
{
    QString stem;
    QImage image;
};

QImage compose(const QList<Entry>& entries);

} // namespace ContactSheet
