/*
 * Walks the format once, copying plain characters and expanding each conversion into a padded
 * piece. Values are consumed in order, one per known conversion; %% and unknown conversions
 * consume none.
 */
#include "TextFormat.h"

QString formatText(const QString& format, std::initializer_list<QVariant> values)
{
    QString out;
    auto next = values.begin();
    const int n = static_cast<int>(format.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A '%' that is the last character is copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        int j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        bool leftAlign = false;
        bool zeroPad = false;
        // '-' and '0' may appear in any order and number; for example "%-05d" sets both.
        for (; j < n && (format.at(j) == QLatin1Char('-') || format.at(j) == QLatin1Char('0')); ++j)
            (format.at(j) == QLatin1Char('-') ? leftAlign : zeroPad) = true;
        int width = 0;
        for (; j < n && format.at(j).isDigit(); ++j)
            width = width * 10 + format.at(j).digitValue();
        int precision = -1;
        // A '.' with no digits after it gives precision 0.
        if (j < n && format.at(j) == QLatin1Char('.')) {
            precision = 0;
            for (++j; j < n && format.at(j).isDigit(); ++j)
                precision = precision * 10 + format.at(j).digitValue();
        }
        // The format ended inside a specifier, so the rest is copied unchanged: "50%-" stays
        // "50%-".
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar conversion = format.at(j);
        QString piece;
        const bool haveValue = next != values.end();
        switch (conversion.unicode()) {
        case 's':
            piece = haveValue ? next->toString() : QString();
            if (precision >= 0)
                piece.truncate(precision);
            break;
        case 'd':
        case 'u':
        case 'x':
        case 'X': {
            const qlonglong value = haveValue ? next->toLongLong() : 0;
            const int base = (conversion == QLatin1Char('x') || conversion == QLatin1Char('X')) ? 16 : 10;
            // The magnitude is formatted first, then zero-filled to the precision, then given its
            // sign: -42 with "%.4d" gives "0042" and then "-0042". %u and %x print negatives with
            // a minus sign the same way.
            piece = QString::number(value < 0 ? -value : value, base);
            if (conversion == QLatin1Char('X'))
                piece = piece.toUpper();
            if (precision > piece.size())
                piece = QString(precision - piece.size(), QLatin1Char('0')) + piece;
            if (value < 0)
                piece.prepend(QLatin1Char('-'));
            break;
        }
        case 'f':
            // With no precision, six decimals are used, as in printf.
            piece = QString::number(haveValue ? next->toDouble() : 0.0, 'f', precision < 0 ? 6 : precision);
            break;
        // An unknown conversion consumes no value, so the values after it stay lined up with the
        // conversions that follow.
        default:
            // Not a conversion we know: keep the text as it stands.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (haveValue)
            ++next;
        else
            piece.clear();
        if (piece.size() < width) {
            // Zero fill applies only to numbers that are right-aligned, and '-' wins over '0': 42
            // gives "00042" with "%05d" and "42   " with "%-5d".
            const QChar fill = (zeroPad && !leftAlign && conversion != QLatin1Char('s')) ? QLatin1Char('0')
                                                                                         : QLatin1Char(' ');
            const QString padding(width - piece.size(), fill);
            piece = leftAlign ? piece + padding : padding + piece;
        }
        out += piece;
        i = j;
    }
    return out;
}
