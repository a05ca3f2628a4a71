/*
 * A strip, hidden at first, with a moving busy bar, a label and a cancel button. start() takes the
 * start time from the Clock, shows the strip and starts a 250 ms ticker that rewrites the label
 * with the elapsed whole seconds; stop() stops the ticker and hides it. The cancel button only
 * emits cancelRequested. fillMarks() and groupedNumber() are free text helpers.
 */
#include "BusyBar.h"

#include "Clock.h"
#include "LanguageManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// "%s (%d s)": what is being done and the whole seconds it has taken.
constexpr int kElapsedText = 864;

} // namespace

BusyBar::BusyBar(const Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_bar(new QProgressBar(this)), m_label(new QLabel(this)),
      m_cancel(new QPushButton(uiString(107), this))
{
    setObjectName(QStringLiteral("busyBar"));
    m_bar->setObjectName(QStringLiteral("busyIndicator"));
    m_bar->setRange(0, 0); // no scale: the bar moves to and fro
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(120, 16);
    m_label->setObjectName(QStringLiteral("busyText"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_bar);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &BusyBar::cancelRequested);
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, &BusyBar::refresh);
    hide();
}

void BusyBar::start(const QString& what)
{
    // The label is filled before the ticker starts, so the first text does not wait 250 ms.
    m_started = m_clock.elapsedMs();
    m_what = what;
    m_running = true;
    refresh();
    m_ticker.start();
    show();
}

void BusyBar::setWhat(const QString& what)
{
    m_what = what;
    refresh();
}

void BusyBar::stop()
{
    m_running = false;
    m_ticker.stop();
    hide();
}

QString BusyBar::text() const
{
    const quint64 now = m_clock.elapsedMs();
    // max() keeps the unsigned difference from wrapping if the clock reads earlier than the start;
    // 12 345 ms gives 12.
    const quint64 seconds = (std::max(now, m_started) - m_started) / 1000;
    return fillMarks(uiString(kElapsedText), {m_what, QString::number(seconds)});
}

void BusyBar::refresh()
{
    m_label->setText(text());
    // The text is never cut: the bar takes the room it needs from what
    // stretches beside it.
    m_label->setMinimumWidth(m_label->sizeHint().width());
}

QString fillMarks(QString pattern, const QStringList& values)
{
    // Each value replaces the first "%s" or "%d" after the previous replacement, so marks inside a
    // value are not filled: "%s (%d s)" with "Export" and "12" gives "Export (12 s)". Spare values
    // are ignored, and marks without a value stay.
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype s = pattern.indexOf(QLatin1String("%s"), from);
        const qsizetype d = pattern.indexOf(QLatin1String("%d"), from);
        const qsizetype at = s < 0 ? d : (d < 0 ? s : std::min(s, d));
        if (at < 0)
            break;
        pattern.replace(at, 2, value);
        from = at + value.size();
    }
    return pattern;
}

QString groupedNumber(qint64 value)
{
    // A fixed locale, so 1234567 always gives "1,234,567", whatever the system's locale.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}
