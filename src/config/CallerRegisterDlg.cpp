/*
 * Runs call-button registration from a modal dialog. On the first show, start() is queued; it
 * fixes the progress range from the selection count and calls next(). next() always takes the
 * lowest selected row, sends it through m_exchange and waits. Each reply that onReply accepts
 * deselects that row, counts it and calls next() again, so the list's selection itself is the work
 * queue. m_current and m_finished keep late replies and a second close from acting; only finish()
 * and fail() set m_finished.
 */
#include "CallerRegisterDlg.h"

#include "DeviceLink.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "Protocol.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int DialogId = 127;

} // namespace

CCallerRegisterDlg::CCallerRegisterDlg(CMyListRows<CallerDefinition>& rows, DeviceLink& link,
                                       quint8 deviceAddress, QWidget* parent)
    : CMyDialog(parent), m_rows(rows), m_link(link), m_deviceAddress(deviceAddress), m_exchange(link)
{
    setObjectName(QStringLiteral("callerRegisterDlg"));
    // A caption, so that the window reads as one on the desktop; no close
    // button: Cancel ends a registration.
    setWindowTitle(dialogString(DialogId));
    setFrameStyle(true, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 18);
    layout->setSpacing(12);

    auto* prompt = new QLabel(dialogString(DialogId, 1164), this);
    prompt->setObjectName(QStringLiteral("promptLabel"));
    QFont bold = prompt->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    prompt->setFont(bold);
    layout->addWidget(prompt);
    auto* hint = new QLabel(dialogString(DialogId, 1166), this);
    hint->setObjectName(QStringLiteral("hintLabel"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    m_button = new QLabel(this);
    m_button->setObjectName(QStringLiteral("buttonLabel"));
    m_button->setMinimumWidth(360);
    QFont large = m_button->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    m_button->setFont(large);
    layout->addWidget(m_button);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    layout->addWidget(m_progress);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(uiString(107), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &CCallerRegisterDlg::reject);
    layout->addWidget(buttons);

    // Replies reach this dialog only while it exists; a confirmation that
    // comes when no registration runs is dropped by the link.
    connect(&m_link, &DeviceLink::reply, this, &CCallerRegisterDlg::onReply);
}

void CCallerRegisterDlg::showEvent(QShowEvent* event)
{
    CMyDialog::showEvent(event);
    // The zero timer runs start() from the event loop after showEvent returns; once started, a
    // later show queues nothing.
    if (!m_started)
        QTimer::singleShot(0, this, &CCallerRegisterDlg::start);
}

void CCallerRegisterDlg::start()
{
    // start() is public, so this guard also covers a direct call racing the queued one.
    if (m_started)
        return;
    m_started = true;
    m_total = m_rows.list()->selectedCount();
    // max(1, …) keeps the bar's range non-empty: with 0 selected the range is 0..1, and next()
    // goes straight to the end of registration.
    m_progress->setRange(0, std::max(1, m_total));
    m_progress->setValue(0);
    next();
}

void CCallerRegisterDlg::next()
{
    const QList<int> selected = m_rows.list()->selectedRows();
    // The end frame, with no definition, goes straight through the link because no confirmation is
    // awaited for it. cancel() first drops any wait still pending, and a refused write takes the
    // fail() path instead of accepting.
    if (selected.isEmpty()) {
        m_current = -1;
        m_exchange.cancel();
        if (!m_link.sendFrame(
                Protocol::registerButton(m_deviceAddress, nullptr, m_link.communication().codePage()))) {
            fail();
            return;
        }
        finish(true);
        return;
    }
    // The lowest index is the top row, so registration runs top to bottom whatever order the rows
    // were selected in.
    m_current = *std::min_element(selected.begin(), selected.end());
    const CallerDefinition* definition = m_rows.at(m_current);
    CALLER_ITEM button;
    definition->copyTo(button);
    // "%s (%.4X)": the name and the address in four hexadecimal digits.
    m_button->setText(QStringLiteral("%1 (%2)").arg(
        definition->SName, QStringLiteral("%1").arg(definition->Addr, 4, 16, QLatin1Char('0')).toUpper()));
    // send() returns false when the port refuses the write. Otherwise m_exchange waits for a
    // RegistrationReply, and onReply lets handleReply decide whether an incoming reply is that
    // one.
    if (!m_exchange.send(
            Protocol::registerButton(m_deviceAddress, &button, m_link.communication().codePage()),
            Protocol::RegistrationReply))
        fail();
}

void CCallerRegisterDlg::onReply(int code, quint32 value, const QByteArray& bytes)
{
    // A reply is ignored after the dialog has finished, while no row is current, or when the
    // exchange does not take it as the awaited confirmation.
    if (m_finished || m_current < 0 || !m_exchange.handleReply(code, value, bytes))
        return;
    // Deselecting is what moves registration on: next() picks the lowest selected row, so without
    // this the same button would be sent again.
    m_rows.list()->setRowSelected(m_current, false);
    // m_done is the count the page reports after an Accepted close.
    m_progress->setValue(++m_done);
    next();
}

void CCallerRegisterDlg::reject()
{
    // After finish() or fail(), a later Escape or Cancel sends no second end frame.
    if (m_finished)
        return;
    m_exchange.cancel();
    m_current = -1;
    // The receiver leaves registration whatever happens to this write.
    m_link.sendFrame(Protocol::registerButton(m_deviceAddress, nullptr, m_link.communication().codePage()));
    finish(false);
}

void CCallerRegisterDlg::fail()
{
    m_exchange.cancel();
    m_current = -1;
    m_finished = true;
    ShowMessage(CommandExchange::FailedMessage, 104, CMsgDlg::MB_OK, this);
    // This calls QDialog::reject directly, so the override above, which would send the end of
    // registration over the port that just refused a write, does not run.
    QDialog::reject();
}

void CCallerRegisterDlg::finish(bool accepted)
{
    m_finished = true;
    // These are QDialog's slots, not this class's reject(), so nothing more is sent.
    if (accepted)
        QDialog::accept();
    else
        QDialog::reject();
}
