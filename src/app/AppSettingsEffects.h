#pragma once

#include <functional>

#include "SettingsEffects.h"

class CallBoard;
class CVarnickDlg;
class DeviceLink;
struct COMMON_CONFIG;

// What an applied setting changes in the running program: the serial link,
// the open calls, the main window and the desktop's autostart entry.
class AppSettingsEffects : public SettingsEffects
{
public:
    AppSettingsEffects(CVarnickDlg& window, COMMON_CONFIG& config, DeviceLink& link, CallBoard& board)
        : m_window(window), m_config(config), m_link(link), m_board(board)
    {
    }

    void changeComPort(int comPort) override;
    void reorderCalls() override;
    void setAlwaysOnTop(bool onTop) override;
    void setTrayIconShown(bool shown) override;
    bool setAutorun(bool enabled) override;
    void settingsApplied() override;
    void webViewChanged() override;

    // Called after every applied setting and when [Web] changed: the web
    // view takes the new values.
    std::function<void()> webFollows;

private:
    CVarnickDlg& m_window;
    COMMON_CONFIG& m_config;
    DeviceLink& m_link;
    CallBoard& m_board;
};
