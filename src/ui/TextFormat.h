#pragma once

#include <QString>
#include <QVariant>

#include <initializer_list>

// Fills a printf-style text from the string table ("Logout %s",
// "COM%d open failure", "%s(%.4d)") with the given values. Only %s, %d,
// %u, %x, %X, %f and %% are understood, with flags, width and precision.
// A translated text can never read more values than were given: a
// conversion without a value is left out.
QString formatText(const QString& format, std::initializer_list<QVariant> values);
