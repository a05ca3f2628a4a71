/*
 * Hands the watch memory settings to the shared memory page, which does the page's work.
 */
#include "WatchDataSetDlg.h"

CWatchDataSetDlg::CWatchDataSetDlg(DataContext& context, DeviceLink& link, DeviceMemory& memory,
                                   QWidget* parent)
    : CMemorySetPage(509, 289, MemorySettings::watch(), false, context, link, memory, parent)
{
}
