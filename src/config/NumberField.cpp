/*
 * Parses, steps and names whole numbers in line edits; refuse combines name() and rangeMessage()
 * into the message shown to the operator.
 */
#include "NumberField.h"

#include "LanguageManager.h"
#include "MsgDlg.h"
#include "TextFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

std::optional<int> NumberField::parse(const QString& text, int lo, int hi)
{
    // Trims the text, then rejects any character other than a digit.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // This rejects "-3" and "+3", which toInt would accept; toInt's flag still catches overflow
    // such as "99999999999". Example: " 42 " within 0..99 gives 42.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value < lo || value > hi)
        return std::nullopt;
    return value;
}

QWidget* NumberField::withArrows(QLineEdit* edit, int lo, int hi, QWidget* parent, bool wrap)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    row->addWidget(edit);
    row->addLayout(arrows);
    // The validator allows empty text, so parse must still refuse an empty field.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    for (const int step : {1, -1}) {
        auto* arrow = new QToolButton(box);
        arrow->setObjectName(edit->objectName() + (step > 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
        arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFixedSize(16, 12);
        arrow->setAutoRepeat(true);
        arrows->addWidget(arrow);
        QObject::connect(arrow, &QToolButton::clicked, edit, [edit, lo, hi, step, wrap] {
            bool ok = false;
            const int shown = edit->text().trimmed().toInt(&ok);
            // With range 1..12 and 12 shown, up gives 12, or 1 with wrap. Empty text gives 1 on up
            // and 12 on down.
            int next = ok ? std::clamp(shown + step, lo, hi) : (step > 0 ? lo : hi);
            if (ok && wrap && shown + step > hi)
                next = lo;
            else if (ok && wrap && shown + step < lo)
                next = hi;
            edit->setText(QString::number(next));
        });
    }
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

void NumberField::setName(QLineEdit* edit, const QString& label)
{
    edit->setAccessibleName(label);
}

// Checks the accessible name first, then a label whose buddy is the edit or its parent (the arrow
// box). Strips '&' and trailing colons and spaces: "&Volume: " becomes "Volume".
QString NumberField::name(const QLineEdit* edit)
{
    QString found = edit->accessibleName();
    if (found.isEmpty()) {
        for (const QLabel* label : edit->window()->findChildren<QLabel*>()) {
            if (label->buddy() && (label->buddy() == edit || label->buddy() == edit->parentWidget())) {
                found = label->text();
                break;
            }
        }
    }
    found.remove(QLatin1Char('&'));
    while (found.endsWith(QLatin1Char(':')) || found.endsWith(QLatin1Char(' ')))
        found.chop(1);
    return found;
}

QString NumberField::rangeMessage(const QString& name, int lo, int hi)
{
    return formatText(uiString(880), {name, lo, hi});
}

void NumberField::refuse(QLineEdit* edit, int lo, int hi, QWidget* parent)
{
    ShowMessageText(rangeMessage(name(edit), lo, hi), uiString(RangeCaption), CMsgDlg::MB_OK, parent);
    edit->setFocus();
    edit->selectAll();
}
