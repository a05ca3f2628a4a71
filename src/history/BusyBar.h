#pragma once

#include <QTimer>
#include <QWidget>

class Clock;
class QLabel;
class QProgressBar;
class QPushButton;

// What a window is doing while a long read or an export runs: a moving
// bar, what is being done with the time it has taken so far ("Counting the
// calls (12 s)") and Cancel. Hidden while nothing runs.
class BusyBar : public QWidget
{
    Q_OBJECT

public:
    explicit BusyBar(const Clock& clock, QWidget* parent = nullptr);

    // Shows the bar for new work; the elapsed time starts at 0.
    void start(const QString& what);
    // What is being done now, the elapsed time going on.
    void setWhat(const QString& what);
    void stop();
    bool running() const { return m_running; }
    // The text shown: what is being done and the elapsed time.
    QString text() const;

signals:
    void cancelRequested();

private:
    void refresh();

    const Clock& m_clock;
    quint64 m_started = 0;
    QString m_what;
    bool m_running = false;
    QProgressBar* m_bar;
    QLabel* m_label;
    QPushButton* m_cancel;
    QTimer m_ticker;
};

// A string's "%s" and "%d" marks filled in order.
QString fillMarks(QString pattern, const QStringList& values);
// A count with its thousands grouped: "12,345".
QString groupedNumber(qint64 value);
