#pragma once

#include "CallEvent.h"
#include "MainMenu.h"
#include "MyDialog.h"

#include <QImage>

#include <array>
#include <memory>
#include <optional>

class AppSettingsEffects;
class AutoExporter;
class CallBoard;
class Clock;
class DeviceLink;
class CBlockViewDlg;
class CLayoutViewDlg;
class CMyButton;
class CReportViewDlg;
class LiveViews;
class PendingImport;
class ReferenceLists;
class DataContext;
class LanguageManager;
class QMenu;
class SettingsEffects;
class QPushButton;
class QSystemTrayIcon;

// The main window: a borderless, resizable window with its own title bar and
// status bar, hosting the three live views and offering the main menu. The
// serial link and the call board belong to the application; the window shows
// the link's status and what the board tells.
class CVarnickDlg : public CMyDialog
{
    Q_OBJECT

public:
    static constexpr int TitleHeight = 80;
    static constexpr int StatusHeight = 50;
    enum View
    {
        DisplayView = 0,
        LayoutView = 1,
        ReportView = 2
    };

    CVarnickDlg(DataContext& context, LanguageManager& language, DeviceLink& link, CallBoard& board,
                const Clock& clock, QWidget* parent = nullptr);
    ~CVarnickDlg() override;

    // The clock's text for a moment in a DateFormat (0, 1, 2; others as 0).
    static QString clockText(const QDateTime& when, int dateFormat);

    // Shows the window (restoring it when minimised or hidden) in front.
    void bringToFront();
    // Ends the run in order whatever is open: every dialog closes, the
    // application's loop and every loop of a dialog end, and a dialog
    // opened meanwhile returns at once. The window finishes (finished()),
    // so its owner releases the link and the board keeps its records.
    void endRun();
    CallBoard& board() const { return m_board; }
    const ReferenceLists& lists() const;
    CBlockViewDlg* displayView() const { return m_display; }
    CReportViewDlg* reportView() const { return m_report; }
    CLayoutViewDlg* layoutView() const { return m_layout; }
    // The event the hidden test buttons hand to the call handling: the PC's
    // date and time, the button's address and key.
    static CALL_EVENT testEvent(quint16 addr, quint8 key, const QDateTime& now);

    // Runs a menu command by its number, as far as the login allows.
    void runCommand(int command);
    // Rewrites the login item and enables commands by the login state.
    void refreshMenu();
    MainMenu& mainMenu() const { return *m_menu; }
    // The automatic export, checked at the start and on timer 2.
    AutoExporter& autoExporter() const { return *m_autoExport; }
    // Writes the call records kept at the last exit, from the first turn of
    // the event loop on.
    PendingImport& pendingImport() const { return *m_pendingImport; }
    // What the settings pages change in the running program.
    SettingsEffects& settingsEffects() const;

    View currentView() const;
    QWidget* view(View which) const { return m_views[which]; }
    CMyButton* button(int control) const;
    QPushButton* testButton(int control) const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    void setStatusText(const QString& text);
    // What a window finished, on the status line; with a folder, a click on
    // the text opens it (until the status line says something else).
    void showDone(const QString& text, const QString& folder = QString());
    QString statusFolder() const { return m_statusFolder; }
    void setPortStatusText(const QString& text);
    QString statusText() const { return m_statusText; }
    QString portStatusText() const { return m_portText; }
    QString clockDisplay() const { return m_clockText; }
    // What is wrong right now (the link down, call records waiting, a
    // database that takes no changes), shown in the status bar in a warning
    // colour until it is mended; empty when all is well.
    QStringList warnings() const { return m_warnings; }
    void updateWarnings();

    // Shows or hides the notification-area icon (when the desktop has one).
    void setTrayIconShown(bool shown);
    // Test hook: the desktop counts as having a notification area (or not),
    // whatever QSystemTrayIcon says; std::nullopt asks it again.
    static void assumeTrayAvailable(std::optional<bool> available);
    void setAlwaysOnTop(bool onTop);
    // After the settings changed: the title, the tray tooltip and the views
    // take the new values.
    void applySettings();

    QRect titleRect() const { return {0, 0, width(), TitleHeight}; }
    QRect statusRect() const { return {0, height() - StatusHeight, width(), StatusHeight}; }
    QRect clockRect() const { return {width() - 180, height() - StatusHeight, 180, StatusHeight}; }
    QRect portRect() const;
    QRect messageRect() const;
    // The band of what is wrong below the last call's line; empty when
    // nothing is.
    QRect warningRect() const;

signals:
    // Timer 2 and the start: time to check the automatic export.
    void autoExportCheckDue();
    // A language change asked the views to reload their texts.
    void languageChanged();
    // A window that edits the configuration (settings, layout) opened (true)
    // or closed: changes other stations make wait until it is closed.
    void editingConfig(bool editing);

protected:
    // The band's tooltip: every warning whole, one a line.
    bool event(QEvent* event) override;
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
    QList<MenuCommand> menuCommands();
    void updatePortStatus();
    void startPendingImport();
    void createButtons();
    void placeControls();
    void switchView(int control);
    void connectMenu(QMenu* menu);
    void toggleLogin();
    void retranslate();
    void updateClock();
    void drawTitle(QPainter& painter);
    void drawStatus(QPainter& painter);

    DataContext& m_data;
    LanguageManager& m_language;
    DeviceLink& m_link;
    CallBoard& m_board;
    const Clock& m_clock;
    QImage m_logo;
    QString m_statusText = QStringLiteral("...");
    QString m_statusFolder;
    QStringList m_warnings;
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
    CBlockViewDlg* m_display = nullptr;
    CReportViewDlg* m_report = nullptr;
    CLayoutViewDlg* m_layout = nullptr;
    std::unique_ptr<LiveViews> m_liveViews;
    std::unique_ptr<MainMenu> m_menu;
    std::unique_ptr<AppSettingsEffects> m_effects;
    std::unique_ptr<AutoExporter> m_autoExport;
    std::unique_ptr<PendingImport> m_pendingImport; // records kept at the last exit
    QString m_importText;                           // its last status text
    int m_clockTimer = 0;
    int m_exportTimer = 0;
};
