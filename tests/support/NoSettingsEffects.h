#pragma once

#include "SettingsEffects.h"

// Settings effects that change nothing, for windows under test whose
// effects on the running program do not matter.
class NoSettingsEffects : public SettingsEffects
{
public:
    void changeComPort(int) override {}
    void reorderCalls() override {}
    void setAlwaysOnTop(bool) override {}
    void setTrayIconShown(bool) override {}
    bool setAutorun(bool) override { return true; }
    void settingsApplied() override {}
};
