#pragma once

#include "Communication.h"
#include "MyDialog.h"

#include <QImage>
#include <QPointer>
#include <QSet>

#include <array>
#include <functional>
#include <map>
#include <memory>

class CallMonitor;
class CBlockViewDlg;
class CLayoutViewDlg;
class CMyButton;
class CReportViewDlg;
class LiveViews;
struct CALL_EVENT;
class DataContext;
class LanguageManager;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

// The main window: a borderless, resizable window with its own title bar and
// status bar, hosting the three live views and offering the main menu.
class CVarnickDlg : public CMyDialog
{
    Q_OBJECT

public:
    static constexpr int TitleHeight = 80;
    static constexpr int StatusHeight = 50;
    enum View { DisplayView = 0, LayoutView = 1, ReportView = 2 };

    CVarnickDlg(DataContext& context, LanguageManager& language, QWidget* parent = nullptr);
    ~CVarnickDlg() override;

    // The clock's text for a moment in a DateFormat (0, 1, 2; others as 0).
    static QString clockText(const QDateTime& when, int dateFormat);
    // Whether an access type may use one of the commands 32772 to 32776.
    static bool accessAllows(int accessType, int command);

    // Shows the window (restoring it when minimised or hidden) in front.
    void bringToFront();
    CallMonitor& monitor() const { return *m_monitor; }
    CBlockViewDlg* displayView() const { return m_display; }
    CReportViewDlg* reportView() const { return m_report; }
    CLayoutViewDlg* layoutView() const { return m_layout; }
    // The event the hidden test buttons hand to the call handling: the PC's
    // date and time, the button's address and key.
    static CALL_EVENT testEvent(quint16 addr, quint8 key, const QDateTime& now);

    // Runs a menu or button command by its number.
    void runCommand(int command);
    // Rewrites the login item and enables commands by the login state.
    void refreshMenu();

    View currentView() const;
    QWidget* view(View which) const { return m_views[which]; }
    CMyButton* button(int control) const;
    QPushButton* testButton(int control) const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // The serial link to the receiver (process-wide; owned by the window).
    CCommunication* communication() const { return m_comm.get(); }
    // Closes the port and opens COM<n> instead, as after a settings change.
    void changeComPort(int comPort);
    // An upload or transfer window takes the replies of one code (3 to 8)
    // while `owner` exists; replies nobody takes are dropped.
    using ReplyHandler = std::function<void(int code, std::uint32_t value, const QByteArray* data)>;
    void registerReplyReceiver(int code, QObject* owner, ReplyHandler handler);

    void setStatusText(const QString& text);
    void setPortStatusText(const QString& text);
    QString statusText() const { return m_statusText; }
    QString portStatusText() const { return m_portText; }
    QString clockDisplay() const { return m_clockText; }

    // Shows or hides the notification-area icon (when the desktop has one).
    void setTrayIconShown(bool shown);
    void setAlwaysOnTop(bool onTop);

    QRect titleRect() const { return {0, 0, width(), TitleHeight}; }
    QRect statusRect() const { return {0, height() - StatusHeight, width(), StatusHeight}; }
    QRect clockRect() const { return {width() - 180, height() - StatusHeight, 180, StatusHeight}; }
    QRect portRect() const;
    QRect messageRect() const;

signals:
    // The receiver's tick, about every 800 to 1000 ms.
    void commTick();
    // A call or cancel from a call button; the event is valid during the
    // emission only.
    void callEvent(const CALL_EVENT& event);
    // Timer 2 and the start: time to check the automatic export.
    void autoExportCheckDue();
    // A language change asked the views to reload their texts.
    void languageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void reject() override;

private:
    void openComPort();
    void handleCommEvent(const CCommunication::Event& event);
    void updatePortStatus();
    void createButtons();
    void placeControls();
    void switchView(int control);
    void connectMenu(QMenu* menu);
    void toggleLogin();
    void changeLanguage(int n);
    void updateClock();
    void drawTitle(QPainter& painter);
    void drawStatus(QPainter& painter);

    DataContext& m_data;
    LanguageManager& m_language;
    QImage m_logo;
    QString m_statusText = QStringLiteral("...");
    QString m_portText;
    QString m_clockText;
    std::array<QWidget*, 3> m_views{};
    std::array<CMyButton*, 3> m_selectors{};
    CMyButton* m_close = nullptr;
    CMyButton* m_maximise = nullptr;
    CMyButton* m_minimise = nullptr;
    CMyButton* m_menuButton = nullptr;
    QList<QPushButton*> m_testButtons;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<CCommunication> m_comm;
    CBlockViewDlg* m_display = nullptr;
    CReportViewDlg* m_report = nullptr;
    CLayoutViewDlg* m_layout = nullptr;
    std::unique_ptr<LiveViews> m_liveViews;
    std::unique_ptr<CallMonitor> m_monitor;
    struct ReplyReceiver
    {
        QPointer<QObject> owner;
        ReplyHandler handler;
    };
    std::map<int, ReplyReceiver> m_replyReceivers;
    QSet<int> m_availableCommands;
    int m_clockTimer = 0;
    int m_exportTimer = 0;
};
