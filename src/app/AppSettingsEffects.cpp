/*
 * Carries out each applied setting on the live objects. The new port is stored in the shared
 * config and then handed to the link. webFollows runs after settingsApplied and after
 * webViewChanged, but only once its owner has set it.
 */
#include "AppSettingsEffects.h"

#include "Autorun.h"
#include "CallBoard.h"
#include "CommonConfig.h"
#include "DeviceLink.h"
#include "VarnickDlg.h"

void AppSettingsEffects::changeComPort(int comPort)
{
    m_config.ComPort = comPort;
    m_link.changeComPort(comPort);
}

void AppSettingsEffects::reorderCalls()
{
    m_board.reorder();
}

void AppSettingsEffects::setAlwaysOnTop(bool onTop)
{
    m_window.setAlwaysOnTop(onTop);
}

void AppSettingsEffects::setTrayIconShown(bool shown)
{
    m_window.setTrayIconShown(shown);
}

bool AppSettingsEffects::setAutorun(bool enabled)
{
    return Autorun::set(enabled);
}

void AppSettingsEffects::settingsApplied()
{
    m_window.applySettings();
    if (webFollows)
        webFollows();
}

void AppSettingsEffects::webViewChanged()
{
    if (webFollows)
        webFollows();
}
