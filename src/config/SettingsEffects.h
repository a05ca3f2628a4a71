#pragma once

// What an applied setting changes in the running program beyond the settings
// record itself. The settings pages call it after they changed a value; the
// application implements it (the link, the call list, the main window), so
// no page reaches the main window directly. Each call is made only for a
// value that actually changed.
class SettingsEffects
{
public:
    virtual ~SettingsEffects() = default;

    // Closes the serial link and opens COM<n> instead; stores the number in
    // the settings record.
    virtual void changeComPort(int comPort) = 0;
    // The sort order changed: the open calls are reversed and the views
    // re-sorted.
    virtual void reorderCalls() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setTrayIconShown(bool shown) = 0;
    // Adds or removes the desktop autostart entry; whether that worked.
    virtual bool setAutorun(bool enabled) = 0;
    // After a successful save: the title, the tray tooltip and the live views
    // take the new values (names, colours, grid, date format).
    virtual void settingsApplied() = 0;
    // [Web] of the installation settings changed: the web view follows.
    virtual void webViewChanged() {}
};
