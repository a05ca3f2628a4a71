#pragma once

#include <QByteArray>
#include <QString>

// Fixed-capacity UTF-16 text fields, as the records and the settings record
// hold them. A capacity counts the terminator, so a field keeps at most
// capacity - 1 characters.
namespace TextField {

// Cuts text to fit a field of the given capacity. A surrogate pair is never
// split: a high surrogate left alone at the cut is dropped as well.
QString fit(const QString& text, int capacity);

// Writes text as NUL-terminated UTF-16LE into a field of `capacity`
// characters starting at `offset`; the rest of the field becomes zero.
void write(QByteArray& record, int offset, int capacity, const QString& text);

// Reads a NUL-terminated UTF-16LE field; without a terminator it stops at
// capacity - 1 characters.
QString read(const QByteArray& record, int offset, int capacity);

// Text of a stored UTF-16LE value: up to the first NUL or the end of the
// value; an odd last byte is ignored.
QString fromUtf16Value(const QByteArray& value);
QByteArray toUtf16Value(const QString& text);

} // namespace TextField
