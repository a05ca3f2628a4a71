#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// The setting bytes a memory page edits, each at its offset of the device
// memory image, and the rules between a byte and its control:
//
// - Shown: a number field shows the byte itself; a list shows the item
//   whose value the byte is. A byte outside the field's range (a number
//   past its limits, a list value no item stands for) is shown as itself
//   and marked, so the screen never shows a value the device does not hold.
// - Gathered: a control the operator has not changed keeps the image's
//   byte, so what is written is what was shown; a list with no selection
//   keeps it too. A changed number must lie within the field's range.
// - A field whose byte the image does not hold is absent: its control is
//   disabled and gathering leaves it alone.
//
// Plain data: the pages copy between these values and their controls.
class MemorySettings
{
public:
    struct Field
    {
        int offset;
        int control; // the edit or the drop-down list; its label has the same number
        int lo;      // a number's accepted range
        int hi;
        int items = 0;          // a list: the string number of its items, one a line
        int itemCount = 0;      // a list: how many items that string holds
        QList<int> values = {}; // a list: the byte of each item; empty when byte = item index
        bool isList() const { return items != 0; }
    };

    // What a control holds: a number's text, or a list's item (-1 for
    // none), whether the operator changed it since it was shown, and
    // whether it shows a stored byte outside the field's range (a list then
    // has no item; its control shows the byte's number).
    struct Entry
    {
        QString text;
        int item = -1;
        bool edited = false;
        bool outside = false;
        bool operator==(const Entry&) const = default;
    };

    // The LED display's fourteen bytes at the image's start, and the
    // watches' sixteen edited bytes between 4078 and 4094.
    static MemorySettings led();
    static MemorySettings watch();

    // The watch settings sit at the end of a 4096-byte memory: a smaller
    // image holds none of them.
    static constexpr qsizetype WatchImageSize = 4096;

    // `defaults`: one byte per field, shown before any image. A field is
    // present in an image of at least `minimumImage` bytes that reaches its
    // offset.
    MemorySettings(std::vector<Field> fields, QByteArray defaults, qsizetype minimumImage);

    const std::vector<Field>& fields() const { return m_fields; }
    int count() const { return static_cast<int>(m_fields.size()); }

    // The entries shown for `image`: a field whose byte is beyond the image
    // shows the default byte.
    void load(const QByteArray& image);
    // The entry of field `index` as loaded.
    const Entry& shown(int index) const { return m_shown.at(static_cast<std::size_t>(index)); }
    // Whether the loaded image holds field `index`'s byte.
    bool present(int index) const { return m_present.at(static_cast<std::size_t>(index)); }

    // Puts the controls' entries (one per field, in order) into `image`.
    // Returns -1, or the index of the first field whose edited number is
    // out of range, and then `image` is left as it was.
    int gather(const QList<Entry>& entries, QByteArray* image) const;

    // The entry a stored byte is shown as.
    static Entry show(const Field& field, quint8 stored);

private:
    bool holds(const QByteArray& image, const Field& field) const;

    std::vector<Field> m_fields;
    QByteArray m_defaults;
    qsizetype m_minimumImage;
    std::vector<Entry> m_shown;
    std::vector<bool> m_present;
};
