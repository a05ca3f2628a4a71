/*
 * Runs the receiver simulator as a child process and talks to it line by line. Commands go to its
 * standard input, and its standard output is split into lines kept in order. start() waits for the
 * PORT line that names the peer, and state() asks for a state block. waitForLine() consumes lines
 * from a read position, so each line is found only once.
 */
#include "ReceiverSim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

// The simulator is looked for in the test executable's folder.
ReceiverSim::ReceiverSim()
    : ReceiverSim(QCoreApplication::applicationDirPath() + QStringLiteral("/varnick-receiver-sim"))
{
}

ReceiverSim::ReceiverSim(const QString& program) : m_program(program) {}

ReceiverSim::~ReceiverSim()
{
    stop();
}

bool ReceiverSim::start(const QStringList& extraArgs, int timeoutMs)
{
    m_process.start(m_program, extraArgs);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }
    // The text after "PORT " is kept as the peer path. waitForStarted and this wait each get the
    // full timeoutMs.
    static const QRegularExpression port(QStringLiteral("^PORT (.+)$"));
    const QString line = waitForLine(port, timeoutMs);
    if (line.isEmpty()) {
        m_error = QStringLiteral("no PORT line from %1: %2").arg(m_program, errorOutput());
        return false;
    }
    m_peerPath = port.match(line).captured(1);
    return true;
}

void ReceiverSim::command(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

QStringList ReceiverSim::state(int timeoutMs)
{
    // The lines after STATE share whatever is left of this deadline.
    QDeadlineTimer deadline(timeoutMs);
    command(QStringLiteral("state"));
    if (waitForLine(QRegularExpression(QStringLiteral("^STATE$")), timeoutMs).isEmpty())
        return {};
    QStringList state;
    static const QRegularExpression anyLine(QStringLiteral("^"));
    for (;;) {
        const QString line =
            waitForLine(anyLine, static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        // Returns empty on timeout or exit. A state with no lines also comes back empty.
        if (line.isEmpty())
            return {};
        if (line == QLatin1String("END STATE"))
            return state;
        state.append(line);
    }
}

void ReceiverSim::collect()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    // A line whose newline has not arrived yet stays in m_partial until the rest comes.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

QStringList ReceiverSim::lines()
{
    // A zero wait only picks up output that is already there; it does not block.
    if (m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(0);
    collect();
    return m_lines;
}

QString ReceiverSim::waitForLine(const QRegularExpression& pattern, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        // m_next also moves past lines that do not match, so a later wait never sees them again.
        for (; m_next < m_lines.size(); ++m_next) {
            if (pattern.match(m_lines.at(m_next)).hasMatch())
                return m_lines.at(m_next++);
        }
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return {};
        // The wait is at least 1 ms, so a remaining time of -1, which QProcess takes as no limit,
        // is never passed.
        m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

int ReceiverSim::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    // terminate asks the process to end; kill follows after 3 s if it has not.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Output written before the end is still split into lines.
    collect();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString ReceiverSim::errorOutput()
{
    // Standard error is kept across calls, so the returned message shows all of it.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}
