/*
 * Builds the LED and watch setting tables and converts between device-image bytes and the entries
 * the memory pages show. load keeps one shown entry and one presence flag per field, taking each
 * byte from the image where holds() finds it and from the defaults otherwise; show decides how
 * that byte appears. gather goes the other way: it writes only present, edited fields into a copy
 * of the image and commits the copy only if every edited number parses within its range.
 */
#include "MemorySettings.h"

#include "NumberField.h"

MemorySettings MemorySettings::led()
{
    // offset, control, range; a list: its items, their count and values
    return MemorySettings(
        {
            {0, 1134, 0, 255},
            {1, 1038, 0, 255},
            {2, 1045, 0, 30},
            {3, 1046, 1, 99},
            {4, 1056, 0, 15},
            {5, 1058, 0, 99},
            {6, 1059, 1, 4},
            {7, 1019, 0, 255, 642, 2, {1, 4}},
            {8, 1061, 1, 12},
            {9, 1048, 0, 255, 643, 2},
            {10, 1090, 0, 255, 644, 2},
            {11, 1062, 0, 5},
            {12, 1144, 0, 99},
            {13, 1146, 0, 99},
        },
        QByteArray::fromHex("0000000100000100010000000000"), 0);
}

MemorySettings MemorySettings::watch()
{
    // With WatchImageSize as the minimum, a 4095-byte image holds none of these fields, although
    // it reaches every offset.
    return MemorySettings(
        {
            {4078, 1192, 0, 9},
            {4079, 1194, 10, 99},
            {4080, 1190, 0, 99},
            {4082, 1171, 0, 255, 651, 2},
            {4083, 1170, 0, 255, 650, 3},
            {4084, 1188, 1, 15},
            {4085, 1186, 5, 15},
            {4086, 1166, 0, 255, 649, 10},
            {4087, 1167, 0, 255, 649, 10},
            {4088, 1168, 0, 255, 649, 10},
            {4089, 1169, 0, 255, 649, 10},
            {4090, 1184, 0, 15},
            {4091, 1176, 0, 15},
            {4092, 1178, 0, 15},
            {4093, 1182, 0, 15},
            {4094, 1183, 0, 15},
        },
        // Before any image: each number at the low end of its range, the
        // lists at their first item.
        QByteArray::fromHex("000A0000000105000000000000000000"), WatchImageSize);
}

MemorySettings::MemorySettings(std::vector<Field> fields, QByteArray defaults, qsizetype minimumImage)
    : m_fields(std::move(fields)), m_defaults(std::move(defaults)), m_minimumImage(minimumImage)
{
    // An empty image holds no field, so every entry starts from the defaults and every presence
    // flag is false; m_defaults must have a byte for each field, or at() fails.
    load({});
}

// For a list with no values the byte is the item index: with two items, byte 2 gives item -1,
// outside, text "2". For a number with range 1..99, byte 0 gives text "0", marked outside.
MemorySettings::Entry MemorySettings::show(const Field& field, quint8 stored)
{
    Entry entry;
    if (field.isList()) {
        if (field.values.isEmpty())
            entry.item = stored < field.itemCount ? stored : -1;
        else
            entry.item = static_cast<int>(field.values.indexOf(stored));
        entry.outside = entry.item < 0;
        if (entry.outside)
            entry.text = QString::number(stored);
        return entry;
    }
    entry.text = QString::number(stored);
    entry.outside = stored < field.lo || stored > field.hi;
    return entry;
}

bool MemorySettings::holds(const QByteArray& image, const Field& field) const
{
    // Both tests must pass: for the watch table, a 4096-byte image holds offset 4094, and a
    // 4000-byte image holds nothing.
    return image.size() >= m_minimumImage && field.offset < image.size();
}

void MemorySettings::load(const QByteArray& image)
{
    m_shown.clear();
    m_present.clear();
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Field& field = m_fields[i];
        const bool present = holds(image, field);
        const auto stored =
            static_cast<quint8>(present ? image.at(field.offset) : m_defaults.at(static_cast<qsizetype>(i)));
        m_shown.push_back(show(field, stored));
        m_present.push_back(present);
    }
}

// Edits a copy so that a refused number leaves the caller's image unchanged. The loop stops at the
// shorter of the fields and the entries.
int MemorySettings::gather(const QList<Entry>& entries, QByteArray* image) const
{
    QByteArray out = *image;
    for (std::size_t i = 0; i < m_fields.size() && i < static_cast<std::size_t>(entries.size()); ++i) {
        const Field& field = m_fields[i];
        const Entry& entry = entries.at(static_cast<qsizetype>(i));
        if (!holds(out, field) || !entry.edited)
            continue;
        if (field.isList()) {
            if (entry.item < 0)
                continue;
            // values.value(item, -1) gives -1 for an item past the value list, and such a value is
            // not written.
            const int value = field.values.isEmpty() ? entry.item : field.values.value(entry.item, -1);
            if (value >= 0 && value <= 255)
                out[field.offset] = static_cast<char>(value);
            continue;
        }
        // An edited "120" in a 10..99 field fails to parse here, and this field's index is
        // returned before anything is committed.
        const std::optional<int> value = NumberField::parse(entry.text, field.lo, field.hi);
        if (!value)
            return static_cast<int>(i);
        out[field.offset] = static_cast<char>(*value);
    }
    *image = out;
    return -1;
}
