#pragma once

#include <QString>

#include <optional>

class QLineEdit;
class QWidget;

// Whole numbers typed into line edits: the edit takes digits only as they
// are typed (a stored value is shown whatever it is), and an empty field or
// a number out of range gets the range message naming the field at OK.
namespace NumberField {

// The number `text` holds when it is decimal digits only (blanks around
// them allowed) within lo..hi.
std::optional<int> parse(const QString& text, int lo, int hi);

// The edit with small up and down arrows beside it that step it within
// lo..hi; text that is no number starts at the bound the arrow points away
// from. With `wrap` a step past one end goes on at the other. The edit
// takes only digits from the keyboard. Returns the box holding both, a
// child of `parent`.
QWidget* withArrows(QLineEdit* edit, int lo, int hi, QWidget* parent, bool wrap = false);

// The name the range message gives the field: its label's text, set here
// (also its accessible name).
void setName(QLineEdit* edit, const QString& label);
// The field's name: the one set, or the text of a label whose buddy is the
// edit or its box with the arrows.
QString name(const QLineEdit* edit);

// The one range message of the program (string 880): "<field>: please
// enter a number from lo to hi." The caption it is shown with is 103.
QString rangeMessage(const QString& name, int lo, int hi);
constexpr int RangeCaption = 103;

// Tells the operator the range, naming the field, and puts the focus on the
// edit with its text selected.
void refuse(QLineEdit* edit, int lo, int hi, QWidget* parent);

} // namespace NumberField
