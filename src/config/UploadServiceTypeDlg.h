#pragma once

#include "ReferenceItems.h"
#include "UploadDlg.h"

#include <vector>

// Sends every service key with its text to the receiver, one frame (0x85)
// per row in the order given, each after the reply (code 4) to the one
// before; closes with Accepted after the last reply, at once when there is
// nothing to send.
class CUploadServiceTypeDlg : public CUploadDlg
{
    Q_OBJECT

public:
    CUploadServiceTypeDlg(DeviceLink& link, quint8 deviceAddress, std::vector<SERVICE_TYPE_ITEM> rows,
                          QWidget* parent = nullptr);

    // The number of rows sent so far.
    int sent() const { return m_next; }

protected:
    void sendNext() override;

private:
    quint8 m_deviceAddress;
    std::vector<SERVICE_TYPE_ITEM> m_rows;
    int m_next = 0;
};
