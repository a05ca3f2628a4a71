#pragma once

#include "CommandExchange.h"
#include "MyDialog.h"

#include <QTimer>

class DeviceLink;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of an upload to the devices: one command at a time
// on the device link, the next one once the awaited reply came. A progress
// bar, a label and Cancel; no caption. It sends its first command once it
// runs, so that a failure on it still closes the window with its result.
//
// Results: Accepted when everything was sent and answered, SendFailed when
// the port refused a write, TimedOut when a reply did not come within 3 s
// (it ends at the next 1000 ms poll), Rejected when the operator cancelled.
class CUploadDlg : public CMyDialog
{
    Q_OBJECT

public:
    enum Result
    {
        SendFailed = 3,
        TimedOut = 32000,
    };

    // `dialogId` and `labelControl` give the label's first text.
    CUploadDlg(DeviceLink& link, int dialogId, int labelControl, QWidget* parent = nullptr);

    QProgressBar* progressBar() const { return m_progress; }
    QLabel* label() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }
    const CommandExchange& exchange() const { return *m_exchange; }

    // The 1000 ms timer: ends the window when the reply is overdue.
    void poll();
    // However the window ends, its timer stops; unless it ended with
    // Accepted, nothing more is sent and late replies are dropped.
    void done(int result) override;

    // Shows what an upload's result means to the operator: 119 for a failed
    // write, 118 for a time-out, nothing otherwise.
    static void reportResult(int result, QWidget* parent);

protected:
    // Sends the next command with send(), or closes the window with accept()
    // when everything has been answered. Called once at the start and again
    // after each awaited reply.
    virtual void sendNext() = 0;
    // Puts one command on the line, awaiting `replyCode`; on a failed write
    // the window ends with SendFailed and false is returned.
    bool send(const QByteArray& frame, int replyCode);
    // The progress bar counts `steps` commands.
    void setSteps(int steps);
    void setProgress(int done);
    void setLabelText(const QString& text);
    // Replies and polls go to `exchange` from now on, for a conversation
    // that keeps its exchange itself; sendNext() then reads the reply there.
    void useExchange(CommandExchange& exchange) { m_exchange = &exchange; }

    void showEvent(QShowEvent* event) override;
    // Without a caption the window has no frame of its own: a thin line
    // keeps it apart from what lies behind it.
    void paintEvent(QPaintEvent* event) override;

    DeviceLink& m_link;

private:
    void start();
    void onReply(int code, quint32 value, const QByteArray& bytes);

    CommandExchange m_ownExchange;
    CommandExchange* m_exchange = &m_ownExchange;
    QTimer m_timer;
    bool m_started = false;
    QProgressBar* m_progress;
    QLabel* m_label;
    QPushButton* m_cancel;
};
