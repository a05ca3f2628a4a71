#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

// The longest text formatText() returns, and the largest width or precision
// it reads: a translated text can never make it build more than this.
constexpr int MaxFormattedText = 4096;
constexpr int MaxFormatField = 255;

// Fills a printf-style text from the string table ("Logout %s",
// "COM%d open failure", "%s(%.4d)") with the given values. Only %s, %d,
// %u, %x, %X, %f and %% are understood, with flags, width and precision.
// A translated text can never read more values than were given: a
// conversion without a value is left out. Widths and precisions count up to
// MaxFormatField; the result is cut at MaxFormattedText characters.
QString formatText(const QString& format, std::initializer_list<QVariant> values);

// The placeholders of a text: the conversions formatText() reads, as
// written ("%d", "%-10s", "%.4X"), in their order, then the numbered ones of
// QString::arg ("%1", "%2"), sorted, as their order in the text is free.
// "%%" is a percent sign, no placeholder.
QStringList formatPlaceholders(const QString& text);

// The rule for a translated text: it holds exactly the placeholders of the
// English one. Empty when it does, otherwise what differs.
QString placeholderMismatch(const QString& english, const QString& translated);
