#pragma once

#include "MemoryTransfer.h"
#include "UploadDlg.h"

// Reads or writes the device's whole memory: the size first (string 646),
// then one 32-byte block after the other, the label counting the address
// (647 while reading, 648 while writing) and the bar the bytes. Accepted
// once the last block was answered; TimedOut, SendFailed (also for a size
// the device cannot have) and Rejected as any upload window.
class CLedDataProgressDlg : public CUploadDlg
{
    Q_OBJECT

public:
    // `image`: what a write sends; a read ignores it.
    CLedDataProgressDlg(DeviceLink& link, quint8 deviceAddress, MemoryTransfer::Mode mode,
                        const QByteArray& image = {}, QWidget* parent = nullptr);

    const MemoryTransfer& transfer() const { return m_transfer; }
    // A read's image, whole once the window was accepted.
    const QByteArray& image() const { return m_transfer.image(); }

protected:
    void sendNext() override;

private:
    MemoryTransfer m_transfer;
    bool m_begun = false;
};
