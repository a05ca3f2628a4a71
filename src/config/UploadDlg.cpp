/*
 * Runs the window every upload uses. After its first show it starts the poll timer and asks the
 * subclass for the first command. send() hands each command to the current CommandExchange, and
 * each reply from the device link goes to that exchange; when the exchange takes it as the awaited
 * reply, sendNext() runs again. A failed write or an overdue reply ends the window, and done()
 * stops the timer and, unless the result is Accepted, cancels the exchange.
 */
#include "UploadDlg.h"

#include "DeviceLink.h"
#include "LanguageManager.h"
#include "MsgDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CUploadDlg::CUploadDlg(DeviceLink& link, int dialogId, int labelControl, QWidget* parent)
    : CMyDialog(parent), m_link(link), m_ownExchange(link, link.clock())
{
    setFrameStyle(false, false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setTextVisible(false);
    // Range 0..1 until setSteps(), so the bar never shows as busy.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_label = new QLabel(dialogString(dialogId, labelControl), this);
    m_label->setObjectName(QStringLiteral("progressLabel"));
    m_label->setMinimumWidth(360);
    m_cancel = new QPushButton(uiString(107), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    // Cancel ends the window through done() with Rejected, which cancels the exchange.
    connect(m_cancel, &QPushButton::clicked, this, &CUploadDlg::reject);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);

    // Replies reach this window only while it exists.
    connect(&m_link, &DeviceLink::reply, this, &CUploadDlg::onReply);
    m_timer.setInterval(static_cast<int>(CommandExchange::PollIntervalMs));
    connect(&m_timer, &QTimer::timeout, this, &CUploadDlg::poll);
}

void CUploadDlg::showEvent(QShowEvent* event)
{
    CMyDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Only the first show starts the upload; the zero-delay timer runs start() from the event loop
    // after the window is up.
    QTimer::singleShot(0, this, &CUploadDlg::start);
}

void CUploadDlg::paintEvent(QPaintEvent* event)
{
    CMyDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CUploadDlg::start()
{
    // A window already closed sends nothing.
    if (!isVisible())
        return;
    m_timer.start();
    sendNext();
}

bool CUploadDlg::send(const QByteArray& frame, int replyCode)
{
    if (m_exchange->send(frame, replyCode))
        return true;
    // A refused send that leaves the exchange in any other state returns false and keeps the
    // window open.
    if (m_exchange->state() == CommandExchange::State::Failed)
        done(SendFailed);
    return false;
}

void CUploadDlg::onReply(int code, quint32 value, const QByteArray& bytes)
{
    // The next command goes out only when the exchange takes this reply as the one awaited.
    if (m_exchange->handleReply(code, value, bytes))
        sendNext();
}

void CUploadDlg::poll()
{
    if (m_exchange->poll())
        done(TimedOut);
}

void CUploadDlg::done(int result)
{
    if (result != Accepted)
        m_exchange->cancel();
    m_timer.stop();
    CMyDialog::done(result);
}

void CUploadDlg::setSteps(int steps)
{
    // A range of 0..0 would show a busy bar.
    m_progress->setRange(0, qMax(1, steps));
}

void CUploadDlg::setProgress(int done)
{
    // Clamped: with 3 steps, a call with 5 shows 3.
    m_progress->setValue(qMin(done, m_progress->maximum()));
}

void CUploadDlg::setLabelText(const QString& text)
{
    m_label->setText(text);
}

void CUploadDlg::reportResult(int result, QWidget* parent)
{
    if (result == SendFailed)
        ShowMessage(CommandExchange::FailedMessage, 104, CMsgDlg::MB_OK, parent);
    else if (result == TimedOut)
        ShowMessage(CommandExchange::TimedOutMessage, 104, CMsgDlg::MB_OK, parent);
}
