/*
 * Drives a MemoryTransfer from the upload window's step callback. Each sendNext call either starts
 * or advances the transfer, then ends the window or updates the bar and label from the transfer's
 * address and size. The constructor hands the transfer's own exchange to the base window.
 */
#include "LedDataProgressDlg.h"

#include "DeviceLink.h"
#include "LanguageManager.h"
#include "TextFormat.h"

CLedDataProgressDlg::CLedDataProgressDlg(DeviceLink& link, quint8 deviceAddress, MemoryTransfer::Mode mode,
                                         const QByteArray& image, QWidget* parent)
    : CUploadDlg(link, 122, 1139, parent), m_transfer(link, link.clock(), deviceAddress, mode, image)
{
    setObjectName(QStringLiteral("ledDataProgressDlg"));
    useExchange(m_transfer.exchange());
    setLabelText(uiString(646));
}

void CLedDataProgressDlg::sendNext()
{
    // The first call starts the transfer with the size request, and every later call moves it one
    // step on.
    if (!m_begun) {
        m_begun = true;
        m_transfer.start();
    } else {
        m_transfer.advance();
    }
    if (m_transfer.hasEnded()) {
        // A timeout of the command exchange ends the window as TimedOut. Any other early end, such
        // as a size the device cannot have, ends it as SendFailed.
        done(m_transfer.messageId() == CommandExchange::TimedOutMessage ? TimedOut : SendFailed);
        return;
    }
    if (m_transfer.isFinished()) {
        setProgress(static_cast<int>(m_transfer.size()));
        accept();
        return;
    }
    // Until the size is known there are no steps to count, so the label keeps its start text.
    if (!m_transfer.sizeKnown())
        return;
    setSteps(static_cast<int>(m_transfer.size()));
    setProgress(static_cast<int>(m_transfer.address()));
    const int format = m_transfer.mode() == MemoryTransfer::Mode::Read ? 647 : 648;
    setLabelText(formatText(uiString(format), {m_transfer.address(), m_transfer.size()}));
}
