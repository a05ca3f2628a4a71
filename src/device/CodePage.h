#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

// Text to and from the devices' single-byte or multi-byte code page
// (any name iconv knows, e.g. "CP1252"). A character the code page cannot
// represent is sent as a zero byte; a control character is never sent;
// bytes that do not decode read as U+FFFD.
class CodePage
{
public:
    explicit CodePage(const QString& name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    bool isValid() const;
    QString name() const { return m_name; }

    // Control characters (C0, DEL and C1: line feeds, escapes, ...) are
    // left out; they would act on the devices' display or frames.
    QByteArray encode(const QString& text) const;
    // The same, stopping before the first character whose bytes would take
    // the text past maxBytes: a field of the devices never ends in half a
    // multi-byte character (GB18030 takes up to four bytes for one), nor
    // in a letter cut from the accent that follows it.
    QByteArray encode(const QString& text, int maxBytes) const;
    // Whether every character of `text` reaches the devices as it is: none
    // is a control character and each has an exact equivalent (none would be
    // sent as a zero byte, which ends a text on the devices).
    bool canEncode(const QString& text) const { return uncarried(text).isEmpty(); }
    // The characters of `text` that would not reach the devices as they are,
    // each once, in the order they first appear.
    QList<char32_t> uncarried(const QString& text) const;
    QString decode(const QByteArray& bytes) const;

    static bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

private:
    // One character (a surrogate pair counts as one) starting at `at`:
    // its bytes, and how many UTF-16 units it took; empty bytes when the code
    // page has no exact equivalent. Called with m_mutex held.
    QByteArray encodeOne(const QString& text, qsizetype at, qsizetype* units) const;

    struct Converters;
    QString m_name;
    std::unique_ptr<Converters> m_conv;
    mutable std::mutex m_mutex;
};
