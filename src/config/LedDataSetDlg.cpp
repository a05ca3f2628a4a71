/*
 * A memory settings page over the LED fields, whose number arrows wrap at their range ends.
 */
#include "LedDataSetDlg.h"

CLedDataSetDlg::CLedDataSetDlg(DataContext& context, DeviceLink& link, DeviceMemory& memory, QWidget* parent)
    : CMemorySetPage(508, 121, MemorySettings::led(), true, context, link, memory, parent)
{
}
