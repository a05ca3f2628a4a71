#pragma once

#include <QString>

#include <functional>

// Diagnostics: one plain line on standard error, without level or time stamp.
void debugLine(const QString& line);

// Replaces where the lines go (nullptr restores standard error); tests use it
// to read what was reported.
void setDebugSink(std::function<void(const QString&)> sink);
