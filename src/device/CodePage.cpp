/*
 * Converts between Qt text and a device code page through two iconv descriptors, one per
 * direction, opened in the constructor and closed in the destructor. encode() walks the text one
 * grapheme at a time and, inside each, one code point at a time through encodeOne(). An unmapped
 * character thus becomes a zero byte, and a byte limit cuts only between graphemes. uncarried()
 * runs the same per-character test to list what would be lost. Each conversion holds m_mutex,
 * because an iconv descriptor keeps shift state between calls.
 */
#include "CodePage.h"

#include <QTextBoundaryFinder>

#include <iconv.h>

#include <cerrno>

// The descriptors sit in a private struct, so the header does not need iconv.h.
struct CodePage::Converters
{
    // iconv_open returns (iconv_t)-1 on failure, so both descriptors start as failed.
    iconv_t toDevice = reinterpret_cast<iconv_t>(-1);
    iconv_t fromDevice = reinterpret_cast<iconv_t>(-1);
};

namespace {

const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

} // namespace

CodePage::CodePage(const QString& name) : m_name(name), m_conv(std::make_unique<Converters>())
{
    // A name iconv does not know leaves its descriptor at -1, and isValid() is then false.
    const QByteArray code = name.toLatin1();
    m_conv->toDevice = iconv_open(code.constData(), "UTF-8");
    m_conv->fromDevice = iconv_open("UTF-8", code.constData());
}

CodePage::~CodePage()
{
    if (m_conv->toDevice != kInvalid)
        iconv_close(m_conv->toDevice);
    if (m_conv->fromDevice != kInvalid)
        iconv_close(m_conv->fromDevice);
}

bool CodePage::isValid() const
{
    return m_conv->toDevice != kInvalid && m_conv->fromDevice != kInvalid;
}

QByteArray CodePage::encodeOne(const QString& text, qsizetype at, qsizetype* units) const
{
    *units = (text.at(at).isHighSurrogate() && at + 1 < text.size()) ? 2 : 1;
    QByteArray utf8 = text.mid(at, *units).toUtf8();
    // One character's bytes must fit here; output that does not fit makes iconv fail, and the
    // character counts as having no equivalent.
    char buffer[16];
    char* in = utf8.data();
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // The reset starts each character from the initial shift state, with nothing left over from an
    // earlier call.
    iconv(m_conv->toDevice, nullptr, nullptr, nullptr, nullptr);
    const size_t rc = iconv(m_conv->toDevice, &in, &inLeft, &outPtr, &outLeft);
    // rc > 0 counts irreversible (approximated) conversions.
    if (rc == static_cast<size_t>(-1) || inLeft != 0 || rc > 0)
        return {};
    // Flush any shift state.
    iconv(m_conv->toDevice, nullptr, nullptr, &outPtr, &outLeft);
    // The length is what iconv wrote, including any closing shift sequence.
    return QByteArray(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
}

QByteArray CodePage::encode(const QString& text) const
{
    return encode(text, -1);
}

QByteArray CodePage::encode(const QString& text, int maxBytes) const
{
    QByteArray out;
    // A code page that did not open gives empty bytes for any text.
    if (!isValid())
        return out;
    std::lock_guard lock(m_mutex);
    // Whole characters as the reader sees them: a letter and the accents
    // that follow it stay together, so a cut never leaves a bare letter
    // (or half of a multi-byte one) at the end of a field.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        // toNextBoundary() returns -1 past the end; a boundary that does not advance makes the
        // rest of the text one cluster, so the loop always ends.
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start)
            end = text.size();
        // One character at a time, so that one without an equivalent
        // becomes a zero byte and the rest still converts.
        QByteArray cluster;
        qsizetype units = 1;
        for (qsizetype i = start; i < end; i += units) {
            // A control character adds no byte at all, not even a zero.
            if (isControl(text.at(i).unicode())) {
                units = 1;
                continue;
            }
            QByteArray bytes = encodeOne(text, i, &units);
            // For example, a letter the code page lacks is sent as one zero byte in its place.
            cluster.append(bytes.isEmpty() ? QByteArray(1, '\0') : bytes);
        }
        // The whole cluster must fit. With 4 bytes out, maxBytes 5 and a 2-byte cluster, encoding
        // stops at 4 bytes, and no later, shorter cluster is tried.
        if (maxBytes >= 0 && out.size() + cluster.size() > maxBytes)
            break;
        out.append(cluster);
        start = end;
    }
    return out;
}

QList<char32_t> CodePage::uncarried(const QString& text) const
{
    QList<char32_t> found;
    std::lock_guard lock(m_mutex);
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const QChar c = text.at(i);
        bool carried = false;
        // Control characters and, when the code page did not open, every character count as not
        // carried.
        if (isControl(c.unicode()))
            units = 1;
        else if (isValid())
            carried = !encodeOne(text, i, &units).isEmpty();
        else
            units = (c.isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        // A complete surrogate pair gives its combined code point; any other unit gives its own
        // value.
        const char32_t code = units == 2 && text.at(i + 1).isLowSurrogate()
                                  ? QChar::surrogateToUcs4(c, text.at(i + 1))
                                  : c.unicode();
        // The linear search keeps each character once, in the order it first appears.
        if (!carried && !found.contains(code))
            found.append(code);
    }
    return found;
}

QString CodePage::decode(const QByteArray& bytes) const
{
    // An invalid code page or empty input gives an empty string.
    if (!isValid() || bytes.isEmpty())
        return {};
    std::lock_guard lock(m_mutex);
    QByteArray utf8;
    // Four output bytes per input byte cover both the longest UTF-8 character and one three-byte
    // replacement for each bad byte.
    utf8.resize(bytes.size() * 4 + 8);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* outPtr = utf8.data();
    size_t outLeft = static_cast<size_t>(utf8.size());
    iconv(m_conv->fromDevice, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        // A successful call has consumed all input; only failures go round again.
        if (iconv(m_conv->fromDevice, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        // E2BIG means the output is full: the text converted so far is kept.
        if (errno == E2BIG)
            break;
        // An invalid or cut-off sequence: mark it and go on after it.
        static const char replacement[] = "\xEF\xBF\xBD";
        // No room for a replacement: stop with what has been written.
        if (outLeft < 3)
            break;
        std::copy(replacement, replacement + 3, outPtr);
        outPtr += 3;
        outLeft -= 3;
        // Exactly one byte is skipped per failure, so conversion resumes at the very next byte.
        ++in;
        --inLeft;
    }
    // Drops the unused tail of the buffer.
    utf8.resize(utf8.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(utf8);
}
