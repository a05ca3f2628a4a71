#pragma once

#include "ReferenceItems.h"
#include "UploadDlg.h"

#include <vector>

// Sends the banner messages to the LED display: message k as frame 0x53
// with number k, each after the reply (code 3) to the one before, then the
// end frame with the count, which makes them the display's new set (an
// empty list sends only the end frame, which clears the banner). Closes
// with Accepted on the reply to the end frame; cancelled or failed before
// it, no end frame is sent and the display keeps its set.
class CUploadLedMessageDlg : public CUploadDlg
{
    Q_OBJECT

public:
    // At most 255 messages are sent: the number and the count are a byte.
    CUploadLedMessageDlg(DeviceLink& link, quint8 deviceAddress, std::vector<LED_MESSAGE_ITEM> rows,
                         QWidget* parent = nullptr);

    // The number of frames sent so far, the end frame included.
    int sent() const { return m_next; }

protected:
    void sendNext() override;

private:
    quint8 m_deviceAddress;
    std::vector<LED_MESSAGE_ITEM> m_rows;
    int m_next = 0;
};
