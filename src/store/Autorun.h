#pragma once

#include <QString>

// Starting Varnick when the user logs in to the desktop, through an XDG
// autostart entry.
namespace Autorun {

// ~/.config/autostart/Varnick.desktop ($XDG_CONFIG_HOME respected).
QString entryPath();
// Enable writes the entry pointing at `program` (the running program when
// empty); disable removes it. Returns whether that worked.
bool set(bool enable, const QString& program = QString());
bool isEnabled();

} // namespace Autorun
