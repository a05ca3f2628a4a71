#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the program in order (the window closes,
// waiting records are kept) instead of killing it: the handler only writes a
// byte to a pipe, and the window thread hears of it through a notifier.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    // One of the signals arrived (its number).
    void stopRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};
