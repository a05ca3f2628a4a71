#include "NumberField.h"

#include "LanguageManager.h"
#include "MsgDlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

std::optional<int> NumberField::parse(const QString& text, int lo, int hi)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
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

void NumberField::refuse(QLineEdit* edit, int lo, int hi, QWidget* parent)
{
    ShowMessageText(uiString(577).arg(lo).arg(hi), uiString(103), CMsgDlg::MB_OK, parent);
    edit->setFocus();
    edit->selectAll();
}
