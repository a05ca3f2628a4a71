#pragma once

// Header-only: the support library links the store alone, so a target that
// includes this links varnick_monitor itself.
#include "CallMonitor.h"

#include <QList>
#include <QString>

// Live views that only record what the monitor asked of them. Layer n is
// called "Hall n"; navigating to it makes it the shown layer.
struct TestViews : CallViews
{
    QList<CALL_ITEM*> rows;
    QList<qint32> navigated;
    QString status;
    int fronts = 0;
    int blinks = 0;
    qint32 shown = -1;

    void addReportRow(CALL_ITEM* call) override { rows << call; }
    void removeReportRow(CALL_ITEM* call) override { rows.removeOne(call); }
    QString navigateToLayer(qint32 layerId) override
    {
        navigated << layerId;
        shown = layerId;
        return QStringLiteral("Hall %1").arg(layerId);
    }
    qint32 shownLayer() const override { return shown; }
    void blinkToggle() override { ++blinks; }
    void bringToFront() override { ++fronts; }
    void setStatusText(const QString& text) override { status = text; }
};
