/*
 * Reads printf-style texts one conversion at a time. readConversion() parses the flags, width,
 * precision and letter after a '%' into a Conversion. formatText() fills each Conversion from its
 * values, and formatPlaceholders() lists each one as written. readNumber() caps every width and
 * precision at MaxFormatField, and formatText() stops appending at MaxFormattedText, so a
 * translated text cannot make the output grow without bound. placeholderMismatch() compares the
 * placeholder lists of an English text and its translation.
 */
#include "TextFormat.h"

#include <algorithm>

namespace {

// One conversion as formatText() reads it, starting at a '%'.
struct Conversion
{
    // Callers resume scanning just after end, so a conversion cut off by the end of the text still
    // uses up every character up to that end.
    int end = 0; // index of the conversion letter, or of the last character read
    bool known = false;
    bool percent = false; // "%%"
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    // -1 means no precision was written: %s is then not cut, %f gets 6 decimals and integers get
    // no minimum digit count.
    int precision = -1;
    QChar letter;
};

bool isConversionLetter(QChar c)
{
    switch (c.unicode()) {
    case 's':
    case 'd':
    case 'u':
    case 'x':
    case 'X':
    case 'f':
        return true;
    default:
        return false;
    }
}

// Digits from `j` on, saturating at MaxFormatField, so that no width can
// overflow or ask for more than the cap.
int readNumber(const QString& format, int* j)
{
    int value = 0;
    const int n = static_cast<int>(format.size());
    for (; *j < n && format.at(*j).isDigit(); ++*j)
        value = std::min(value * 10 + format.at(*j).digitValue(), MaxFormatField);
    return value;
}

// `at` is a '%' with at least one character after it. A conversion running
// into the end of the text is no conversion (end = last index).
Conversion readConversion(const QString& format, int at)
{
    Conversion c;
    const int n = static_cast<int>(format.size());
    int j = at + 1;
    // The caller guarantees a character after the '%', so j needs no bounds check here.
    if (format.at(j) == QLatin1Char('%')) {
        c.end = j;
        c.percent = true;
        c.known = true;
        return c;
    }
    // The '-' and '0' flags may repeat and come in any order; "%-05d" sets both, and formatText()
    // then lets '-' win over zero padding.
    for (; j < n && (format.at(j) == QLatin1Char('-') || format.at(j) == QLatin1Char('0')); ++j)
        (format.at(j) == QLatin1Char('-') ? c.leftAlign : c.zeroPad) = true;
    c.width = readNumber(format, &j);
    if (j < n && format.at(j) == QLatin1Char('.')) {
        ++j;
        c.precision = readNumber(format, &j);
    }
    // For example, "%-5" at the end of the text has no letter, so known stays false and
    // formatText() copies "%-5" unchanged.
    if (j >= n) {
        c.end = n - 1;
        return c;
    }
    c.end = j;
    c.letter = format.at(j);
    c.known = isConversionLetter(c.letter);
    return c;
}

} // namespace

QString formatText(const QString& format, std::initializer_list<QVariant> values)
{
    QString out;
    auto next = values.begin();
    const int n = static_cast<int>(format.size());
    for (int i = 0; i < n && out.size() < MaxFormattedText; ++i) {
        const QChar c = format.at(i);
        // A '%' as the last character is copied as it is, which also keeps readConversion()'s
        // precondition of a character after the '%'.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        const Conversion conv = readConversion(format, i);
        if (conv.percent) {
            out += QLatin1Char('%');
            i = conv.end;
            continue;
        }
        if (!conv.known) {
            // Not a conversion we know: keep the text as it stands.
            out += QStringView(format).mid(i, conv.end - i + 1);
            i = conv.end;
            continue;
        }
        QString piece;
        // Once the values run out, each later conversion is still parsed, but its piece is emptied
        // below and the value iterator never moves past the end.
        const bool haveValue = next != values.end();
        switch (conv.letter.unicode()) {
        case 's':
            piece = haveValue ? next->toString() : QString();
            if (conv.precision >= 0)
                piece.truncate(conv.precision);
            break;
        case 'f':
            piece = QString::number(haveValue ? next->toDouble() : 0.0, 'f',
                                    conv.precision < 0 ? 6 : conv.precision);
            break;
        default: {
            const qlonglong value = haveValue ? next->toLongLong() : 0;
            const bool hex = conv.letter == QLatin1Char('x') || conv.letter == QLatin1Char('X');
            // The magnitude comes first and the sign after it: for -42 with "%.4d", "42" is
            // zero-filled to "0042" and then becomes "-0042". %u and %x take the same path, so a
            // negative value also prints with a minus.
            piece = QString::number(value < 0 ? -value : value, hex ? 16 : 10);
            if (conv.letter == QLatin1Char('X'))
                piece = piece.toUpper();
            if (conv.precision > piece.size())
                piece = QString(conv.precision - piece.size(), QLatin1Char('0')) + piece;
            if (value < 0)
                piece.prepend(QLatin1Char('-'));
            break;
        }
        }
        // The value iterator advances only past a value that was used, so the conversions read the
        // values in order.
        if (haveValue)
            ++next;
        else
            piece.clear();
        if (piece.size() < conv.width) {
            // Zero padding needs '0' without '-' and never applies to %s. With "ab" and "%05s" the
            // result is "   ab"; with 7, "%05d" gives "00007" and "%-05d" gives "7    ".
            const bool zeros = conv.zeroPad && !conv.leftAlign && conv.letter != QLatin1Char('s');
            const QString padding(conv.width - piece.size(), zeros ? QLatin1Char('0') : QLatin1Char(' '));
            piece = conv.leftAlign ? piece + padding : padding + piece;
        }
        // The piece is cut to the room left under the cap, so out never grows past
        // MaxFormattedText.
        out += QStringView(piece).left(MaxFormattedText - out.size());
        i = conv.end;
    }
    // A text cut at the cap never keeps half of a character outside the
    // basic plane.
    if (out.size() >= MaxFormattedText && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

QStringList formatPlaceholders(const QString& text)
{
    QStringList printf;
    QStringList numbered;
    const int n = static_cast<int>(text.size());
    // The condition i + 1 < n keeps readConversion()'s precondition, so a '%' at the end of the
    // text is no placeholder.
    for (int i = 0; i + 1 < n; ++i) {
        if (text.at(i) != QLatin1Char('%'))
            continue;
        const Conversion conv = readConversion(text, i);
        if (conv.percent) {
            i = conv.end;
        } else if (conv.known) {
            // A conversion is kept as written, flags included, so "%-10s" and "%10s" count as
            // different placeholders.
            printf.append(text.mid(i, conv.end - i + 1));
            i = conv.end;
        } else if (text.at(i + 1).isDigit()) {
            // QString::arg's %1 to %99.
            int j = i + 1;
            // At most two digits are read, so in "%123" the placeholder is "%12" and the "3" is
            // plain text.
            while (j < n && j < i + 3 && text.at(j).isDigit())
                ++j;
            numbered.append(text.mid(i, j - i));
            i = j - 1;
        }
    }
    // The sort is plain string order, so "%10" comes before "%2". Both texts are sorted the same
    // way, which is all the comparison needs.
    std::sort(numbered.begin(), numbered.end());
    return printf + numbered;
}

QString placeholderMismatch(const QString& english, const QString& translated)
{
    const QStringList expected = formatPlaceholders(english);
    const QStringList found = formatPlaceholders(translated);
    // Count and order must both match, so an extra "%s", or "%d %s" swapped to "%s %d", is a
    // mismatch. "%2 %1" in place of "%1 %2" matches.
    if (found == expected)
        return {};
    const auto listed = [](const QStringList& placeholders) {
        return placeholders.isEmpty() ? QStringLiteral("none") : placeholders.join(QLatin1Char(' '));
    };
    return QStringLiteral("the placeholders are %1 where the English text has %2")
        .arg(listed(found), listed(expected));
}
