#pragma once

#include "StringTable.h"

#include <QCollator>
#include <QString>
#include <QStringList>

#include <algorithm>

// The interface texts of the current language, for every layer: the
// language manager puts the chosen pack in place, and the windows, the store,
// the devices and the exports read their texts here. A number the pack
// leaves out shows the built-in English text. Safe to read from any thread.
namespace Texts {

// The pack in use; an empty table means the built-in English alone.
void setPack(const StringTable& pack);

QString string(int id);
QString menuText(const QString& key);
QString dialogText(int dialog, int control = 0);

// The string that names the language's locale ("zh_CN", "de"): Qt's own
// dialogs and the order of names follow it. Empty in English.
constexpr int LocaleId = 1160;

// The order of names (staff, zones, call buttons, service types, users) in
// the current language: Chinese names by their reading, numbers in a name by
// their value ("Table 2" before "Table 10"), letter case aside.
QCollator nameCollator();
void sortNames(QStringList* names);
// Sorts records by the name nameOf(record) gives them, in the same order.
template <typename Records, typename NameOf> void sortByName(Records* records, NameOf nameOf)
{
    const QCollator collator = nameCollator();
    std::stable_sort(records->begin(), records->end(), [&](const auto& a, const auto& b) {
        return collator.compare(nameOf(a), nameOf(b)) < 0;
    });
}

} // namespace Texts

// Text of a string number in the current language.
QString uiString(int id);
// Text of a dialog's caption (control 0) or control in the current language.
QString dialogString(int dialog, int control = 0);

// A message for the operator from below the windows: the headline in the
// current language, the technical detail (a path, the system's own error)
// beneath it as it came. No detail, no second line.
QString withDetail(const QString& headline, const QString& detail);
// The same with the headline of a string number.
QString operatorError(int id, const QString& detail);
