#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// varnick-receiver-sim run by a test: a receiver on a new pseudo-terminal
// whose peer path the code under test opens as its serial port. Commands go
// to the simulator's standard input; its trace lines ("RX ...", "TX ...",
// "RX-BAD ...", "DROP ...") are collected from its standard output.
class ReceiverSim
{
public:
    // The program beside the test executable (every program of the build
    // lands in one folder); a test target should depend on
    // varnick-receiver-sim.
    ReceiverSim();
    explicit ReceiverSim(const QString& program);
    ~ReceiverSim();
    ReceiverSim(const ReceiverSim&) = delete;
    ReceiverSim& operator=(const ReceiverSim&) = delete;

    // Starts the simulator and returns once it has printed its PORT line;
    // false (see error()) when it did not within timeoutMs.
    bool start(const QStringList& extraArgs = {}, int timeoutMs = 5000);
    QString peerPath() const { return m_peerPath; }

    // Sends one command line ("press 12 3", "sleep 100", ...).
    void command(const QString& line);

    // Every line of standard output so far, the PORT line included.
    QStringList lines();
    // The next line after the last one this returned that matches, waiting
    // up to timeoutMs; an empty string when none came.
    QString waitForLine(const QRegularExpression& pattern, int timeoutMs = 3000);

    // What the devices keep, as the `state` command prints it: the lines
    // between STATE and END STATE ("KEY 11 AA C1 ... | service key ...",
    // "LED 0 ...", "CLOCK ..."); empty when they did not come within
    // timeoutMs. Trace lines before them are passed over.
    QStringList state(int timeoutMs = 3000);

    // Ends the simulator (SIGTERM, then SIGKILL after 3 s) and returns its
    // exit code, -1 when it did not end normally.
    int stop();

    // Why start() failed, and what the simulator wrote to standard error.
    QString error() const { return m_error; }
    QString errorOutput();

private:
    void collect();

    QString m_program;
    QProcess m_process;
    QString m_peerPath;
    QString m_error;
    QByteArray m_partial;
    QStringList m_lines;
    qsizetype m_next = 0;
    QByteArray m_stderr;
};
