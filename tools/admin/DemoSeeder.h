#pragma once

#include <QDate>
#include <QString>

struct DemoOptions
{
    int days = 30;
    int callsPerDay = 200;
    QDate lastDay = QDate::currentDate().addDays(-1); // the history ends here
    quint32 seed = 1216;
    // Seconds to the first and second warning and to the final stage.
    quint32 warning1 = 60;
    quint32 warning2 = 120;
    quint32 final = 180;
};

struct DemoSummary
{
    qint64 calls = 0;
    int buttons = 0;
    int users = 0;
};

// Fills an installation made by initInstallation with a believable demo
// configuration and options.days days of finished calls. Refuses an
// installation that already has call buttons or call records.
bool seedDemo(const QString& folder, const DemoOptions& options, DemoSummary* summary, QString* error);
