/*
 * Converts between QString and fixed-size little-endian UTF-16 storage, one 16-bit unit per QChar.
 * fit trims text to a field, write and read handle terminated fields inside a record, and the
 * Utf16Value pair handles whole values without a terminator.
 */
#include "TextField.h"

#include <QtEndian>

QString TextField::fit(const QString& text, int capacity)
{
    // Example: capacity 5 keeps 4 units, but only 3 if the fourth is a high surrogate. A capacity
    // of 1 or less gives empty text.
    const int limit = capacity - 1;
    if (limit <= 0)
        return {};
    if (text.size() <= limit)
        return text;
    int cut = limit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

void TextField::write(QByteArray& record, int offset, int capacity, const QString& text)
{
    const QString fitted = fit(text, capacity);
    char* field = record.data() + offset;
    // The record must hold offset + capacity * 2 bytes. Zeroing first leaves the unit after the
    // text as its terminator.
    std::fill(field, field + capacity * 2, '\0');
    for (int i = 0; i < fitted.size(); ++i)
        qToLittleEndian<quint16>(fitted.at(i).unicode(), field + i * 2);
}

QString TextField::read(const QByteArray& record, int offset, int capacity)
{
    QString text;
    const char* field = record.constData() + offset;
    for (int i = 0; i < capacity - 1; ++i) {
        const quint16 unit = qFromLittleEndian<quint16>(field + i * 2);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QString TextField::fromUtf16Value(const QByteArray& value)
{
    QString text;
    // Integer division drops an odd last byte: 5 bytes give 2 units.
    const int units = static_cast<int>(value.size() / 2);
    text.reserve(units);
    for (int i = 0; i < units; ++i) {
        const quint16 unit = qFromLittleEndian<quint16>(value.constData() + i * 2);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QByteArray TextField::toUtf16Value(const QString& text)
{
    // No terminator is added: 3 characters give 6 bytes.
    QByteArray value(text.size() * 2, '\0');
    for (int i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), value.data() + i * 2);
    return value;
}
