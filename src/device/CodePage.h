#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

// Text to and from the devices' single-byte or multi-byte code page
// (any name iconv knows, e.g. "CP1252"). A character the code page cannot
// represent is sent as a zero byte; bytes that do not decode read as U+FFFD.
class CodePage
{
public:
    explicit CodePage(const QString& name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    bool isValid() const;
    QString name() const { return m_name; }

    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& bytes) const;

private:
    struct Converters;
    QString m_name;
    std::unique_ptr<Converters> m_conv;
    mutable std::mutex m_mutex;
};
