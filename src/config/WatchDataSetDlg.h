#pragma once

#include "MemorySetPage.h"

// The watch data page: what the watches' buttons A to D mean and send, and
// how a watch prompts, lights and clears, at the end of a 4096-byte device
// memory (4078 to 4094; 4081 and 4095 are not edited and stay as read). A
// smaller image holds none of them: the controls stay disabled. Its number
// arrows stop at the ends of their ranges.
class CWatchDataSetDlg : public CMemorySetPage
{
    Q_OBJECT

public:
    CWatchDataSetDlg(DataContext& context, DeviceLink& link, DeviceMemory& memory, QWidget* parent = nullptr);
};
