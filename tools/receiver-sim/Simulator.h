#pragma once

#include "CodePage.h"
#include "ReceiveRing.h"
#include "Scenario.h"
#include "ScriptCommand.h"
#include "SimOptions.h"
#include "SimPort.h"
#include "SimulatedReceiver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class QSocketNotifier;

// The running simulator: reads the line, cuts frames out of it as the PC
// does, answers them through SimulatedReceiver, runs the commands read from
// standard input, and traces every frame on standard output.
class Simulator : public QObject
{
    Q_OBJECT

public:
    Simulator(const SimOptions& options, QByteArray memory, QObject* parent = nullptr);
    // Plays the scenario from start() on (see Scenario).
    void setScenario(const QString& name, const ScenarioSettings& settings);
    ~Simulator() override;

    // Opens the line, prints "PORT <path>" and starts reading; false with
    // `error` when the line cannot be opened.
    bool start(QString* error);

signals:
    // The simulator is done (quit, end of input with --exit-on-eof, or a
    // line that failed); the program ends with `exitCode`.
    void finished(int exitCode);

private:
    void readPort();
    void feed(const char* bytes, qsizetype count);
    void feedDue();
    void writePort();
    void peek(qint64 address, qint64 length);
    void save(const QString& path);
    void readInput();
    void runScript();
    void run(const ScriptCommand& command);
    void cutFrames();
    void handleFrame(const QByteArray& frame);
    void sendDueReplies();
    void sendReply(const QByteArray& reply, bool garbled);
    void switchFault(const ScriptCommand& command);
    void printState();
    void send(const QByteArray& bytes, const QString& description);
    void sendFrame(const QByteArray& frame);
    void finish(int exitCode);
    void flushSkipped();
    bool openLine(QString* error);
    bool pointLink(QString* error);
    void removeLink();
    void unplug(int ms);
    void replug();
    void playScenario();
    void play(const ScenarioEvent& event);
    void noteAcknowledged(const QByteArray& frame);
    void logScenario(const QString& line);

    SimOptions m_options;
    CodePage m_codePage;
    SimPort m_port;
    SimulatedReceiver m_receiver;

    // Received bytes: the ring cuts frames exactly as the PC's parser does;
    // m_unparsed mirrors its content so that skipped bytes can be shown.
    ReceiveRing m_ring;
    QByteArray m_unparsed;
    QByteArray m_skipped;
    std::array<std::uint8_t, 1024> m_frame{};

    QByteArray m_outgoing; // bytes the line did not take yet
    // With pacing: the sizes of the frames (and other pieces) in
    // m_outgoing, and how many bytes at its front may go out now.
    QList<qsizetype> m_chunks;
    qint64 m_released = 0;

    // Pacing (--baud): the time a byte takes on the line, 0 for none. A byte
    // goes out once its whole time on the line has passed; received bytes
    // reach the frame cutter when they would have arrived in full.
    qint64 m_byteNs = 0;
    qint64 m_sentUntilNs = 0;     // when the last byte sent has left
    qint64 m_receivedUntilNs = 0; // when the last byte read has arrived
    QList<std::pair<qint64, QByteArray>> m_arriving;
    QTimer m_sendTimer;
    QTimer m_arriveTimer;
    QSocketNotifier* m_portRead = nullptr;
    QSocketNotifier* m_portWrite = nullptr;

    // Replies held back by a delay: when they are due, the frame, and
    // whether garbage of its length goes out in its place.
    struct Delayed
    {
        qint64 due = 0;
        QByteArray reply;
        bool garbled = false;
    };
    QElapsedTimer m_clock;
    QList<Delayed> m_delayed;
    // Replies go out as garbage that starts no frame.
    bool m_garble = false;
    QTimer m_delayTimer;

    // Standard input: bytes of an unfinished line, and lines not yet run.
    QSocketNotifier* m_input = nullptr;
    QByteArray m_inputBuffer;
    QList<std::pair<int, QString>> m_script;
    int m_lineNumber = 0;
    bool m_inputEnded = false;
    QTimer m_sleep;
    bool m_finished = false;

    // The line dropped out (a scenario's unplug): nothing goes out until it
    // is back.
    bool m_unplugged = false;

    // The scenario being played: its next event, when it started, the
    // frames sent that wait for their acknowledgement (when they went out),
    // and what was done so far.
    QString m_scenarioName;
    std::unique_ptr<Scenario> m_scenario;
    std::optional<ScenarioEvent> m_nextEvent;
    qint64 m_scenarioStartMs = 0;
    QTimer m_scenarioTimer;
    std::unique_ptr<QFile> m_scenarioLog;
    QHash<QByteArray, QList<std::pair<qint64, QString>>> m_awaitingAck; // by the acknowledgement awaited
    struct Played
    {
        qint64 presses = 0;
        qint64 cancels = 0;
        qint64 acknowledged = 0;
        qint64 longestAckMs = 0;
        qint64 noise = 0;
        qint64 stray = 0;
        qint64 unplugs = 0;
    } m_played;
};
