/*
 * Holds the service type form: a key code, chosen from the codes not yet taken, and the text for
 * the button. While the text is typed, a note shows how the device will display text that is
 * longer than Protocol::ServiceTextBytes once encoded. accept() refuses a form with no key, no
 * text, or a text that checkDeviceText rejects. item() returns just the key code and the text.
 */
#include "ServiceTypeEditDlg.h"

#include "CodePage.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "ServiceTypeStore.h"

#include "Protocol.h"
#include "TextFormat.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kOnDeviceId = 841;

} // namespace

CServiceTypeEditDlg::CServiceTypeEditDlg(const SERVICE_TYPE_ITEM* item, quint32 taken,
                                         const CodePage& codePage, QWidget* parent)
    : CFormDialog(116, parent), m_codePage(codePage)
{
    setObjectName(QStringLiteral("serviceTypeEditDlg"));
    m_key = new QComboBox(this);
    m_key->setObjectName(QStringLiteral("keyCodeCombo"));
    for (const int key : ServiceTypeStore::freeKeys(taken))
        m_key->addItem(QString::number(key, 16).toUpper(), key);
    addRow(1128, m_key);
    m_text = addEdit(1014, QStringLiteral("serviceTypeEdit"), ServiceTypeStore::TextLimit, false);
    m_onDevice = new QLabel(this);
    m_onDevice->setObjectName(QStringLiteral("onDeviceLabel"));
    m_onDevice->setWordWrap(true);
    addWideRow(m_onDevice);
    connect(m_text, &QLineEdit::textChanged, this, &CServiceTypeEditDlg::showOnDevice);

    if (item) {
        setWindowTitle(uiString(604));
        // A stored key code the list does not offer (the cancel key, or one
        // beyond 15 in an old table) is shown and kept.
        if (m_key->findData(item->KeyCode) < 0)
            m_key->addItem(QString::number(item->KeyCode, 16).toUpper(), item->KeyCode);
        // The stored key is selected; it is always in the list now, because a missing key was
        // added above.
        m_key->setCurrentIndex(m_key->findData(item->KeyCode));
        // The stored text is put through ServiceTypeStore::fitted() before it is shown.
        m_text->setText(ServiceTypeStore::fitted(*item).Type);
    } else {
        // When every key is taken, nothing is selected, and accept() then refuses the form.
        m_key->setCurrentIndex(m_key->count() > 0 ? 0 : -1);
    }
    showOnDevice();
    m_text->setFocus();
}

QString CServiceTypeEditDlg::onDeviceText(const QString& text, const CodePage& codePage)
{
    // The note is empty while the encoded text fits into ServiceTextBytes. Longer text shows what
    // is left after encoding it cut to that many bytes and decoding it back.
    if (codePage.encode(text).size() <= Protocol::ServiceTextBytes)
        return {};
    return formatText(
        uiString(kOnDeviceId),
        {Protocol::ServiceTextBytes, codePage.decode(codePage.encode(text, Protocol::ServiceTextBytes))});
}

void CServiceTypeEditDlg::showOnDevice()
{
    const QString note = onDeviceText(m_text->text(), m_codePage);
    m_onDevice->setText(note);
    m_onDevice->setVisible(!note.isEmpty());
}

SERVICE_TYPE_ITEM CServiceTypeEditDlg::item() const
{
    SERVICE_TYPE_ITEM type;
    // The key goes into 8 bits, and the item carries no ID; only the key and the text come from
    // the form.
    type.KeyCode = static_cast<quint8>(m_key->currentData().toInt());
    type.Type = m_text->text();
    return type;
}

void CServiceTypeEditDlg::accept()
{
    if (m_key->currentIndex() < 0) {
        ShowMessage(609, 103, CMsgDlg::MB_OK, this);
        return;
    }
    const QString text = m_text->text();
    if (text.isEmpty()) {
        ShowMessage(605, 103, CMsgDlg::MB_OK, this);
        m_text->setFocus();
        return;
    }
    // checkDeviceText() has the last word on the text once the key and the empty check have
    // passed.
    if (!checkDeviceText(m_text, m_codePage))
        return;
    CFormDialog::accept();
}
