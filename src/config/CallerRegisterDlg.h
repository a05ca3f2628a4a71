#pragma once

#include "CallerStore.h"
#include "CommandExchange.h"
#include "MyDialog.h"
#include "MyListRows.h"

class DeviceLink;
class QLabel;
class QProgressBar;

// Registers the selected call buttons with the receiver, one after another,
// top to bottom: it sends a button's definition and waits until the
// receiver confirms, which it does once somebody has pressed that button.
// Each confirmed row is deselected and the next selected one follows; after
// the last, or on Cancel or Escape, the end of registration is sent. The
// wait has no time-out: walking to a button takes as long as it takes. A
// write the port refuses ends the dialog with "Communications failed!" and
// sends nothing more. Registration changes neither the page nor the table.
class CCallerRegisterDlg : public CMyDialog
{
    Q_OBJECT

public:
    CCallerRegisterDlg(CMyListRows<CallerDefinition>& rows, DeviceLink& link, quint8 deviceAddress,
                       QWidget* parent = nullptr);

    // Sends the first button; done once, when the dialog is first shown.
    void start();

    // The row being registered, -1 when none.
    int currentRow() const { return m_current; }
    QLabel* buttonLabel() const { return m_button; }
    // How many buttons the receiver took.
    int registered() const { return m_done; }

public slots:
    // Cancel and Escape: the end of registration goes out, the dialog closes.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onReply(int code, quint32 value, const QByteArray& bytes);
    // Makes the first selected row current and sends it; with none left,
    // sends the end and closes.
    void next();
    void finish(bool accepted);
    void fail();

    CMyListRows<CallerDefinition>& m_rows;
    DeviceLink& m_link;
    quint8 m_deviceAddress;
    CommandExchange m_exchange;
    int m_current = -1;
    int m_total = 0;
    int m_done = 0;
    bool m_started = false;
    bool m_finished = false;
    QLabel* m_button;
    QProgressBar* m_progress;
};
