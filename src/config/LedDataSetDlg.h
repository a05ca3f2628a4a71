#pragma once

#include "MemorySetPage.h"

// The LED data page: the fourteen setting bytes at the start of the device
// memory (addresses, rolling text, volume, display, alert sound and
// output). Its number arrows go round at the ends of their ranges.
class CLedDataSetDlg : public CMemorySetPage
{
    Q_OBJECT

public:
    CLedDataSetDlg(DataContext& context, DeviceLink& link, DeviceMemory& memory, QWidget* parent = nullptr);
};
