/*
 * Sends diagnostic lines to a replaceable sink, or else to standard error, with one mutex guarding
 * the sink.
 */
#include "DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_sinkMutex;
std::function<void(const QString&)> g_sink;

} // namespace

void debugLine(const QString& line)
{
    std::lock_guard lock(g_sinkMutex);
    if (g_sink) {
        g_sink(line);
        return;
    }
    // A line break is appended unless the line already ends with one.
    const QByteArray text =
        line.endsWith(QLatin1Char('\n')) ? line.toLocal8Bit() : (line + QLatin1Char('\n')).toLocal8Bit();
    std::fputs(text.constData(), stderr);
}

void setDebugSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}
