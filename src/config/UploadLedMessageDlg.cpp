/*
 * Sends the banner messages one frame at a time. While m_next is below the row count, sendNext()
 * sends that message; it then sends the end frame numbered with the count, and accepts on the
 * reply to that frame.
 */
#include "UploadLedMessageDlg.h"

#include "DeviceLink.h"
#include "LanguageManager.h"
#include "LedMessageStore.h"
#include "Protocol.h"
#include "TextFormat.h"

CUploadLedMessageDlg::CUploadLedMessageDlg(DeviceLink& link, quint8 deviceAddress,
                                           std::vector<LED_MESSAGE_ITEM> rows, QWidget* parent)
    : CUploadDlg(link, 120, 1130, parent), m_deviceAddress(deviceAddress), m_rows(std::move(rows))
{
    setObjectName(QStringLiteral("uploadLedMessageDlg"));
    // Rows past MaxMessages are dropped.
    if (m_rows.size() > LedMessageStore::MaxMessages)
        m_rows.resize(LedMessageStore::MaxMessages);
    // The messages and the end frame.
    setSteps(static_cast<int>(m_rows.size()) + 1);
}

void CUploadLedMessageDlg::sendNext()
{
    const int count = static_cast<int>(m_rows.size());
    // With 2 rows, frames go at m_next 0 and 1, the end frame at 2 carries number 2, and the call
    // at 3 accepts.
    if (m_next > count) { // the end frame has been answered
        accept();
        return;
    }
    const LED_MESSAGE_ITEM* row = m_next < count ? &m_rows[static_cast<std::size_t>(m_next)] : nullptr;
    const auto number = static_cast<std::uint8_t>(row ? m_next : count);
    if (!send(Protocol::ledMessage(m_deviceAddress, number, row, m_link.communication().codePage()),
              Protocol::LedMessageReply))
        return;
    ++m_next;
    setProgress(m_next);
    setLabelText(row ? formatText(uiString(594), {m_next, row->Content}) : uiString(595));
}
