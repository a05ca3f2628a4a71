/*
 * Sends each service-type row as one key frame, each after the reply to the one before, and
 * accepts once m_next has passed the last row; an empty list accepts on the first call without
 * sending anything.
 */
#include "UploadServiceTypeDlg.h"

#include "DeviceLink.h"
#include "LanguageManager.h"
#include "Protocol.h"
#include "TextFormat.h"

CUploadServiceTypeDlg::CUploadServiceTypeDlg(DeviceLink& link, quint8 deviceAddress,
                                             std::vector<SERVICE_TYPE_ITEM> rows, QWidget* parent)
    : CUploadDlg(link, 117, 1138, parent), m_deviceAddress(deviceAddress), m_rows(std::move(rows))
{
    setObjectName(QStringLiteral("uploadServiceTypeDlg"));
    // With no rows, setSteps() still gives the bar a range of 0..1.
    setSteps(static_cast<int>(m_rows.size()));
}

void CUploadServiceTypeDlg::sendNext()
{
    if (m_next >= static_cast<int>(m_rows.size())) {
        accept();
        return;
    }
    const SERVICE_TYPE_ITEM& row = m_rows[static_cast<std::size_t>(m_next)];
    if (!send(Protocol::serviceKey(m_deviceAddress, row, m_link.communication().codePage()),
              Protocol::ServiceKeyReply))
        return;
    ++m_next;
    setProgress(m_next);
    // The label names the key code and text of the row just sent, whose reply is still awaited.
    setLabelText(formatText(uiString(607), {static_cast<int>(row.KeyCode), row.Type}));
}
