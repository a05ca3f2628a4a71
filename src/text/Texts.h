#pragma once

#include "StringTable.h"

#include <QString>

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
QString errorText(int id, const QString& detail);
