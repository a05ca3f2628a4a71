#pragma once

// Header-only: the support library links the store alone, so a target that
// includes this links varnick_calls itself.
#include "CallBoard.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Watches a call board as the live views do and records what it told. Layer
// n is called "Hall n"; asking a layer's name notes it in `named`.
struct TestViews
{
    QList<CALL_ITEM> rows; // the open calls, as copies
    QList<qint32> named;
    QString status;
    int events = 0; // call events seen (each brings the window to the front)
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    void watch(CallBoard& board)
    {
        board.setLayerNames([this](qint32 layerId) {
            named << layerId;
            return QStringLiteral("Hall %1").arg(layerId);
        });
        QObject* c = context.get();
        QObject::connect(&board, &CallBoard::callEvent, c, [this] { ++events; });
        QObject::connect(&board, &CallBoard::callOpened, c, [this](const CALL_ITEM& call) { rows << call; });
        QObject::connect(&board, &CallBoard::callChanged, c, [this](const CALL_ITEM& call) {
            for (CALL_ITEM& row : rows) {
                if (row.CallId == call.CallId)
                    row = call;
            }
        });
        QObject::connect(&board, &CallBoard::callClosed, c, [this](const CALL_ITEM& call) {
            rows.removeIf([&call](const CALL_ITEM& row) { return row.CallId == call.CallId; });
        });
        QObject::connect(&board, &CallBoard::statusTextChanged, c,
                         [this](const QString& text) { status = text; });
    }
};
