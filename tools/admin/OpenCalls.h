#pragma once

#include <QString>
#include <QStringList>

// The calls open on an installation that is not running, as its next start
// brings them back from the calls journal: one line each, "ADDR KEY
// HH:MM:SS STATE", oldest first. Closed calls the journal holds that the
// database has not recorded yet are written, as a start would write them.
// false with *error when the installation cannot be opened.
bool listOpenCalls(const QString& folder, QStringList* lines, QString* error);
