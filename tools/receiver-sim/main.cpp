// varnick-receiver-sim: plays the call-button receiver on a serial line, for
// tests, demonstrations and installations without the hardware.
#include "MemoryImage.h"
#include "SimOptions.h"
#include "Simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Parses the command line, builds the receiver's memory from a file or a generated pattern,
// optionally loads a scenario with command-line overrides, and runs a Simulator on the Qt event
// loop. The loop ends when the simulator emits finished, whose value becomes the exit code, or
// with 0 on SIGTERM or SIGINT. Signals travel through a self-pipe: the handler writes one byte to
// the write end, and a socket notifier on the read end ends the loop, so no Qt call runs inside
// the handler.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    if (::write(g_signalPipe[1], &byte, 1) < 0) {
        // Nothing to do in a signal handler; the pipe is only full when a
        // signal is already pending.
    }
}

// Prints the message to stderr with the program name in front and returns code, so callers can
// write return fail(...).
int fail(const QString& text, int code)
{
    std::fprintf(stderr, "varnick-receiver-sim: %s\n", qPrintable(text));
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    SimOptions options;
    QString text;
    // Gets the arguments after the program name; for both Help and Error, the text to print is
    // left in text.
    switch (parseOptions(QCoreApplication::arguments().mid(1), &options, &text)) {
    case OptionsResult::Help:
        std::fputs(qPrintable(text), stdout);
        return 0;
    case OptionsResult::Error:
        // Usage errors exit with 2, while runtime failures below exit with 1.
        return fail(text + QStringLiteral(" (see --help)"), 2);
    case OptionsResult::Run:
        break;
    }

    QByteArray memory;
    if (!options.memoryFile.isEmpty()) {
        // Refuses files larger than SimOptions::MaxMemorySize; an explicit size then resizes the
        // loaded image.
        if (!MemoryImage::load(options.memoryFile, SimOptions::MaxMemorySize, &memory, &text))
            return fail(text, 1);
        if (options.memorySize)
            memory = MemoryImage::resized(memory, *options.memorySize);
    } else {
        // Without a file, a generated pattern of the given size is used, 65536 bytes by default.
        memory = MemoryImage::pattern(options.memorySize.value_or(65536));
    }

    // SIGTERM and SIGINT end the event loop, so that the line is closed
    // (and a device's settings restored) on the way out. A reader that went
    // away must not end the simulator either.
    std::signal(SIGPIPE, SIG_IGN);
    // With O_NONBLOCK, the handler's write fails instead of blocking, and O_CLOEXEC keeps both
    // ends out of any program started with exec.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("cannot make the signal pipe"), 1);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // System calls interrupted by these signals are resumed instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&app] { app.exit(0); });

    ScenarioSettings scenario;
    if (!options.scenario.isEmpty()) {
        // An empty result means the name is not built in, so it is tried as a file path, of which
        // at most 1 MiB is read.
        QString scenarioText = ScenarioSettings::builtInText(options.scenario);
        if (scenarioText.isEmpty()) {
            QFile file(options.scenario);
            if (!file.open(QIODevice::ReadOnly))
                return fail(
                    QStringLiteral("%1: not a scenario that comes with the simulator (%2) and no file: %3")
                        .arg(options.scenario, ScenarioSettings::builtInNames().join(QStringLiteral(", ")),
                             file.errorString()),
                    1);
            scenarioText = QString::fromUtf8(file.read(1 << 20));
        }
        if (!ScenarioSettings::parse(scenarioText, &scenario, &text))
            return fail(QStringLiteral("%1: %2").arg(options.scenario, text), 1);
        // These options override the scenario's own values and so are applied after parsing.
        if (options.durationSeconds)
            scenario.durationSeconds = *options.durationSeconds;
        if (!options.buttons.isEmpty())
            scenario.buttons = options.buttons;
        if (scenario.unplugEvery > 0 && options.link.isEmpty())
            return fail(
                QStringLiteral("%1 unplugs the receiver: give --link PATH and let the program open that path")
                    .arg(options.scenario),
                2);
    }

    Simulator simulator(options, std::move(memory));
    if (!options.scenario.isEmpty())
        simulator.setScenario(options.scenario, scenario);
    // Queued, so the loop still ends when finished is emitted before exec() is running.
    QObject::connect(&simulator, &Simulator::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    if (!simulator.start(&text))
        return fail(text, 1);
    return app.exec();
}
