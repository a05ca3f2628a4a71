#pragma once

#include "CallItem.h"

#include <QJsonObject>
#include <QObject>

class CallBoard;
class Clock;
class Database;
class ReferenceLists;
struct COMMON_CONFIG;

// The call board as the web view sees it, on the window thread: follows the
// board's signals and hands the server copies, first the whole floor
// (snapshot()) and then every change (changed()), as JSON objects that the
// server forwards to the phones. Takes the calls the phones take.
//
// A call is {id, addr, state, time, zone, position, service, staff,
// elapsed}: `id` the board's CallId as text, `elapsed` milliseconds open
// when it was sent. Changes are {type: "open"|"change", call},
// {type: "close", id}, {type: "button", addr, stage}, {type: "tonight", ...}
// and {type: "order", newestFirst}.
class WebFeed : public QObject
{
    Q_OBJECT

public:
    WebFeed(CallBoard& board, const COMMON_CONFIG& config, const ReferenceLists& lists, Database& db,
            const Clock& clock, QObject* parent = nullptr);

    // Follows the board from now on and sends the snapshot.
    void start();
    // The whole floor now: {type: "snapshot", calls, buttons, plans,
    // tonight, newestFirst, colours, texts}.
    QJsonObject snapshotNow() const;
    QJsonObject callJson(const CALL_ITEM& call) const;

    // The texts of the page in the operator's language, by name.
    static QJsonObject texts();

public slots:
    // A phone's "I'm on it": `person` takes the open call `callId`.
    void take(quint64 callId, const QString& person);
    // The settings or the language changed: a new snapshot.
    void refresh();

signals:
    void snapshot(const QJsonObject& floor);
    void changed(const QJsonObject& change);

private:
    QJsonObject tonightJson() const;
    // Counts a call that closed today into tonight's line.
    void countClosed(const CALL_ITEM& call);
    void readTonight();

    CallBoard& m_board;
    const COMMON_CONFIG& m_config;
    const ReferenceLists& m_lists;
    Database& m_db;
    const Clock& m_clock;
    struct Tonight
    {
        qint32 date = 0;
        qint64 calls = 0;
        qint64 responseSum = 0; // seconds, over the calls that have a response
        qint64 responded = 0;
        qint64 longest = 0;
    } m_tonight;
};
