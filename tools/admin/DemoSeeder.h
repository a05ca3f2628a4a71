#pragma once

#include "Thresholds.h"

#include <QDate>
#include <QString>

struct DemoOptions
{
    int days = 30;
    int callsPerDay = 200;
    QDate lastDay = QDate::currentDate().addDays(-1); // the history ends here
    quint32 seed = 1216;
    Thresholds thresholds{60, 120, 180};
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
