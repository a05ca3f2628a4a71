#pragma once

#include <QString>

#include <optional>

class QLineEdit;
class QWidget;

// Whole numbers typed into line edits: the edit takes any text, so letters
// and empty fields reach the check and get the range message instead of
// being dropped silently.
namespace NumberField {

// The number `text` holds when it is decimal digits only (blanks around
// them allowed) within lo..hi.
std::optional<int> parse(const QString& text, int lo, int hi);

// The edit with small up and down arrows beside it that step it within
// lo..hi; text that is no number starts at the bound the arrow points away
// from. With `wrap` a step past one end goes on at the other. Returns the
// box holding both, a child of `parent`.
QWidget* withArrows(QLineEdit* edit, int lo, int hi, QWidget* parent, bool wrap = false);

// Tells the operator the range (string 577, caption 103) and puts the
// focus on the edit with its text selected.
void refuse(QLineEdit* edit, int lo, int hi, QWidget* parent);

} // namespace NumberField
