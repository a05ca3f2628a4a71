/*
 * Main window of the run: a skinned title bar with its own buttons, three views (display, layout
 * plan, report) swapped by selector buttons, and a status bar drawn by hand with the last message,
 * a warnings band, the port state and a clock. The window holds only references to the data
 * context, language manager, device link, call board and clock, so these must outlive it. A
 * one-second timer redraws the clock and rebuilds the warnings, and a five-minute timer asks the
 * auto exporter to check. Menu commands are one table handed to MainMenu, which runs a command
 * only when the login's access type allows it.
 */
#include "VarnickDlg.h"

#include "AboutDlg.h"
#include "AppSettingsEffects.h"
#include "Artwork.h"
#include "AutoExporter.h"
#include "BlockViewDlg.h"
#include "CallBoard.h"
#include "Clock.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "ExportTask.h"
#include "HistoryDlg.h"
#include "LanguageManager.h"
#include "LayoutSetDlg.h"
#include "LayoutViewDlg.h"
#include "LiveViews.h"
#include "LoginDlg.h"
#include "ModiPassDlg.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "PendingImport.h"
#include "PortList.h"
#include "ReportViewDlg.h"
#include "SettingDlg.h"
#include "StatisticsDlg.h"
#include "TextFormat.h"
#include "UiTheme.h"
#include "WidgetHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

namespace {

// Fixed colours of the painted title and status bars; drawTitle and drawStatus use them.
const QColor kTitleColour(25, 61, 217);
const QColor kTitleText(255, 255, 255);
const QColor kStatusColour(25, 61, 217);
const QColor kStatusText(240, 240, 240);
const QColor kSeparator(180, 180, 180);
const QColor kSelectorText(255, 255, 255);
const QColor kSelectorCheckedText(255, 201, 14);
// Warnings stand out from the blue status bar until what is wrong is mended.
const QColor kWarningBack(255, 196, 0);
const QColor kWarningText(40, 28, 0);
const QColor kPortDownBack(196, 32, 32);

// Text numbers looked up through uiString for the status messages and warnings; formatText fills
// their placeholders in the order of the braces list.
constexpr int kRecordsWaitId = 122;
constexpr int kNoWritesId = 123;
constexpr int kPendingWaitId = 125;
constexpr int kExportFailedId = 890;
constexpr int kNoPortId = 126;
constexpr int kImportProgressId = 800;
constexpr int kImportDoneId = 801;
constexpr int kDatabaseReplacedId = 822;
constexpr int kCallsNotKeptId = 905;
constexpr int kJournalSetAsideId = 906;
constexpr int kJournalGrowsId = 907;
constexpr int kSiteAwayId = 950;

// Set only through assumeTrayAvailable; while it holds no value the platform's own answer counts.
std::optional<bool> g_trayAvailable;

bool trayAvailable()
{
    // value_or takes its argument eagerly, so the platform is asked on each call, but an assumed
    // answer always wins.
    return g_trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}
constexpr int kSettingsFileId = 842;

// Control numbers of the three view selectors, indexed like View and like m_views (display,
// layout, report); switchView searches this array for the clicked control.
constexpr int kSelectorControls[3] = {1122, 1079, 1074};
constexpr int kFailureTextId = 117;

} // namespace

// Every reference is stored, not copied, and the window also installs hooks into the board and the
// data context, which the destructor removes again.
CVarnickDlg::CVarnickDlg(DataContext& context, LanguageManager& language, DeviceLink& link, CallBoard& board,
                         const Clock& clock, QWidget* parent)
    : CMyDialog(parent), m_data(context), m_language(language), m_link(link), m_board(board), m_clock(clock)
{
    setObjectName(QStringLiteral("mainWindow"));
    setFrameStyle(false, false, false, false, true);
    setWindowTitle(m_data.appName);
    setWindowIcon(Artwork::applicationIcon());
    setMinimumSize(640, 360);

    // A logo stored in the configuration wins; a null image falls back to built-in artwork.
    m_logo = m_data.configStore().LoadConfigImage(QStringLiteral("Logo"));
    if (m_logo.isNull())
        m_logo = Artwork::png(228);

    // The buttons and selectors must exist before any resize, since placeControls uses them
    // without checks.
    createButtons();
    // The board tells the views what changed; each keeps its own copy.
    m_liveViews = std::make_unique<LiveViews>(*this, m_board);
    m_display = new CBlockViewDlg(m_liveViews->displayCalls(), m_data.config, m_data.lists, this);
    m_layout = new CLayoutViewDlg(*m_data.db, m_data.config, m_data.lists, m_data.folder.layerDir, this);
    m_report = new CReportViewDlg(m_data.config, m_data.lists, this);
    m_display->setObjectName(QStringLiteral("displayView"));
    m_layout->setObjectName(QStringLiteral("layoutView"));
    m_report->setObjectName(QStringLiteral("reportView"));
    m_liveViews->follow(m_display, m_report, m_layout);
    // The board asks the layout view for layer names through this pointer; the destructor clears
    // the hook before the view goes.
    m_board.setLayerNames([layout = m_layout](qint32 layerId) { return layout->layerName(layerId); });
    // Same order as kSelectorControls, so one index serves both the selector and its view.
    m_views = {m_display, m_layout, m_report};
    // Only the display view starts visible, matching the selector that createButtons checks.
    m_layout->hide();
    m_report->hide();
    m_link.setFailureFormat(uiString(kFailureTextId));
    connect(&m_link, &DeviceLink::statusChanged, this, &CVarnickDlg::updatePortStatus);
    // Address and key code for each of the four hidden test buttons, in the order of
    // m_testButtons.
    const std::pair<quint16, quint8> testPresses[4] = {{1, 11}, {1, 10}, {2, 12}, {2, 10}};
    for (int i = 0; i < 4; ++i) {
        const auto [addr, key] = testPresses[i];
        // Structured bindings are copied into init-captures because a C++17 lambda cannot capture
        // them directly.
        connect(m_testButtons[i], &QPushButton::clicked, this, [this, addr = addr, key = key] {
            m_board.handleCallEvent(testEvent(addr, key, m_clock.now()));
        });
    }

    startPendingImport();

    // Built after the buttons and views exist, as it is given the window itself.
    m_effects = std::make_unique<AppSettingsEffects>(*this, m_data.config, m_link, m_board);
    m_menu = std::make_unique<MainMenu>(m_language, menuCommands());
    // Only these three popups route clicks to runCommand; the statistics dialog receives the
    // Statistic popup too.
    for (const char* key : {"Main", "Statistic", "Task"}) {
        if (QMenu* popup = m_menu->popup(QLatin1String(key)))
            connectMenu(popup);
    }
    connect(&m_language, &LanguageManager::languageChanged, this, &CVarnickDlg::retranslate);
    // Skinned captions and lists in the pack's face, now and after a switch.
    UI_THEME::instance().setFontFace(uiString(120));
    // Menu entries follow the current login; updatePortStatus also draws the first warnings.
    refreshMenu();
    updatePortStatus();

    updateClock();
    // timerEvent tells this timer from the export timer by its id.
    m_clockTimer = startTimer(1000);
    // A tray icon appears only when the configuration asks for it and a tray exists.
    setTrayIconShown(m_data.config.TrayIcon != 0);
    if (m_data.config.AlwaysOnTop)
        setAlwaysOnTop(true);
    setWindowState(Qt::WindowMaximized);

    // Its workbooks are written on a worker thread: the window goes on.
    m_autoExport =
        std::make_unique<AutoExporter>(m_data, m_clock, [this] { return ExportTask::historyTexts(m_data); });
    connect(this, &CVarnickDlg::autoExportCheckDue, m_autoExport.get(), &AutoExporter::check);
    connect(m_autoExport.get(), &AutoExporter::problemChanged, this, &CVarnickDlg::updateWarnings);
    // The windows opened from here tell what they finished on the status line.
    m_data.onDone = [this](const QString& text, const QString& folder) { showDone(text, folder); };
    // 300000 ms is five minutes; the zero-delay single shot makes the first check run once the
    // event loop starts, not inside the constructor.
    m_exportTimer = startTimer(300000);
    QTimer::singleShot(0, this, &CVarnickDlg::autoExportCheckDue);
}

// Tray first, then every hook into longer-lived objects, so no signal or callback reaches a
// half-destroyed window.
CVarnickDlg::~CVarnickDlg()
{
    if (m_tray)
        m_tray->hide();
    // Nothing from the link or the board reaches the window once it goes.
    disconnect(&m_link, nullptr, this, nullptr);
    disconnect(&m_board, nullptr, this, nullptr);
    m_board.setLayerNames({});
    m_data.onDone = nullptr;
    m_pendingImport.reset(); // what it did not write waits in its file
    m_autoExport.reset();    // keeps the keys of the workbooks it finished
}

// Builds a call as the device would report it: Date packs year, month and day as decimal digits
// yyyymmdd, Time counts seconds since midnight, e.g. 13:45:30 gives 13*3600 + 45*60 + 30 = 49530.
CALL_EVENT CVarnickDlg::testEvent(quint16 addr, quint8 key, const QDateTime& now)
{
    CALL_EVENT event;
    const QDate d = now.date();
    const QTime t = now.time();
    event.Addr = addr;
    event.KeyCode = key;
    event.Date = d.year() * 10000 + d.month() * 100 + d.day();
    event.Time = static_cast<quint32>(t.hour() * 3600 + t.minute() * 60 + t.second());
    return event;
}

void CVarnickDlg::startPendingImport()
{
    // The records kept at the last exit are written once the window shows
    // and the link is open, slice by slice between the window's own work.
    m_pendingImport =
        std::make_unique<PendingImport>(*m_data.db, PendingRecords::importPaths(m_data.folder.root));
    // Its progress takes the status line until a call needs it.
    auto show = [this](const QString& text) {
        // Progress only replaces the placeholder "..." or its own previous text; once another
        // message took the line, m_importText is still updated so later comparisons keep working.
        if (m_statusText == QLatin1String("...") || m_statusText == m_importText)
            setStatusText(text);
        m_importText = text;
    };
    connect(m_pendingImport.get(), &PendingImport::progress, this, [show](qint64 written, qint64 total) {
        show(formatText(uiString(kImportProgressId), {written, total}));
    });
    connect(m_pendingImport.get(), &PendingImport::finished, this, [this, show] {
        // The problem is copied into the data context so that updateWarnings, which reads only
        // there, shows it.
        m_data.pendingProblem = m_pendingImport->problem();
        show(formatText(uiString(kImportDoneId), {m_pendingImport->written()}));
        updateWarnings();
    });
    // The import starts from the event loop, after the constructor returns.
    QTimer::singleShot(0, m_pendingImport.get(), &PendingImport::start);
}

// Clears only the minimised flag, so a maximised window comes back maximised; a window hidden to
// the tray is shown again.
void CVarnickDlg::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void CVarnickDlg::endRun()
{
    // Every event loop ends, the application's and those of the dialogs in
    // front, innermost first; a dialog or question opened while they unwind
    // returns at once.
    QCoreApplication::exit(0);
    // Other visible dialogs are hidden, not closed; done then emits finished, which the
    // application connects to its own exit.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top->isVisible() && qobject_cast<QDialog*>(top))
            top->hide();
    }
    done(QDialog::Rejected);
}

// A test hook: std::nullopt goes back to asking the platform.
void CVarnickDlg::assumeTrayAvailable(std::optional<bool> available)
{
    g_trayAvailable = available;
}

void CVarnickDlg::updatePortStatus()
{
    setPortStatusText(m_link.statusText());
    updateWarnings();
}

// Rebuilds every warning in a fixed order from the current state; as updateClock calls it each
// second, problems that raise no signal still show within a second.
void CVarnickDlg::updateWarnings()
{
    QStringList warnings;
    if (!m_data.settings.problem.isEmpty())
        warnings << formatText(uiString(kSettingsFileId), {m_data.settings.problem});
    // A port number of zero or below means none is chosen; otherwise a port that is not working
    // reports why it failed to open.
    if (m_link.comPort() <= 0)
        warnings << uiString(kNoPortId);
    else if (!m_link.isWorking())
        warnings << PortList::warningText(m_link.openProblem(), m_link.comPort());
    // Zero waiting records adds nothing.
    if (const std::size_t waiting = m_board.unsavedRecords())
        warnings << formatText(uiString(kRecordsWaitId),
                               {static_cast<int>(waiting), m_board.recordsProblem()});
    switch (const CallBoard::KeepingProblem keeping = m_board.keepingProblem(); keeping.kind) {
    case CallBoard::KeepingProblem::NotKept:
        warnings << formatText(uiString(kCallsNotKeptId), {keeping.detail});
        break;
    case CallBoard::KeepingProblem::SetAside:
        warnings << formatText(uiString(kJournalSetAsideId), {QDir::toNativeSeparators(keeping.detail)});
        break;
    case CallBoard::KeepingProblem::Grows:
        warnings << formatText(uiString(kJournalGrowsId), {keeping.detail});
        break;
    case CallBoard::KeepingProblem::None:
        break;
    }
    if (const QString site = m_board.siteProblem(); !site.isEmpty())
        warnings << formatText(uiString(kSiteAwayId), {site});
    if (!m_data.writeProblem.isEmpty())
        warnings << formatText(uiString(kNoWritesId), {m_data.writeProblem});
    // Any non-empty answer from checkFile adds the warning naming the database path.
    if (m_data.db && !m_data.db->checkFile().isEmpty())
        warnings << formatText(uiString(kDatabaseReplacedId), {m_data.db->path()});
    if (!m_data.pendingProblem.isEmpty())
        warnings << formatText(uiString(kPendingWaitId), {m_data.pendingProblem});
    if (m_autoExport && !m_autoExport->problem().isEmpty()) {
        const AutoExporter::Problem problem = m_autoExport->problem();
        warnings << formatText(uiString(kExportFailedId),
                               {QDir::toNativeSeparators(problem.path), problem.why});
    }
    // Unchanged warnings cost no repaint; a change repaints only the status bar.
    if (warnings == m_warnings)
        return;
    m_warnings = warnings;
    update(statusRect());
}

const ReferenceLists& CVarnickDlg::lists() const
{
    return m_data.lists;
}

SettingsEffects& CVarnickDlg::settingsEffects() const
{
    return *m_effects;
}

// 1 puts the month first, 2 the day first, any other value the year first, always with a 24-hour
// time.
QString CVarnickDlg::clockText(const QDateTime& when, int dateFormat)
{
    switch (dateFormat) {
    case 1:
        return when.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    case 2:
        return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    default:
        return when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
}

void CVarnickDlg::createButtons()
{
    // Each button is named "button<control>" so that button() can find it; the two numbers pick
    // its normal and hot images.
    auto makeButton = [this](int control, int normal, int hot) {
        auto* b = new CMyButton(this);
        b->setObjectName(QStringLiteral("button%1").arg(control));
        b->setImages(normal, hot);
        return b;
    };
    m_close = makeButton(1121, 180, 179);
    // The close waits until the click handler has returned; closeEvent then asks or hides.
    connect(m_close, &CMyButton::clicked, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
    m_maximise = makeButton(1119, 186, 185);
    m_maximise->setCheckable(true);
    m_maximise->setCheckedImages(189, 188);
    // changeEvent keeps this checked state in step with the real window state.
    connect(m_maximise, &CMyButton::clicked, this, [this](bool checked) {
        if (checked)
            showMaximized();
        else
            showNormal();
    });
    m_minimise = makeButton(1066, 183, 182);
    connect(m_minimise, &CMyButton::clicked, this, &QWidget::showMinimized);
    m_menuButton = makeButton(1011, 244, 243);
    connect(m_menuButton, &CMyButton::clicked, this, [this] {
        QMenu* main = m_menu->popup(QStringLiteral("Main"));
        if (!main)
            return;
        // The menu opens below the button with its right edge on the button's right edge: the
        // bottom-right corner shifted left by the menu width.
        const QPoint corner =
            m_menuButton->mapToGlobal(QPoint(m_menuButton->width(), m_menuButton->height()));
        main->popup(corner - QPoint(main->sizeHint().width(), 0));
    });

    // Per selector: normal, hot and checked image.
    const int images[3][3] = {{192, 193, 194}, {195, 196, 197}, {198, 199, 200}};
    for (int i = 0; i < 3; ++i) {
        CMyButton* selector = makeButton(kSelectorControls[i], images[i][0], images[i][1]);
        selector->setCheckable(true);
        selector->setCheckedImages(images[i][2]);
        selector->setTextOverImage(true);
        selector->setTextColor(kSelectorText);
        selector->setCheckedTextColor(kSelectorCheckedText);
        selector->setText(uiString(201 + i));
        QFont font = selector->font();
        font.setPixelSize(15);
        selector->setFont(font);
        // Only the DisplayView selector starts checked.
        selector->setChecked(i == DisplayView);
        const int control = kSelectorControls[i];
        connect(selector, &CMyButton::clicked, this, [this, control] { switchView(control); });
        m_selectors[static_cast<size_t>(i)] = selector;
    }

    // Hidden test buttons named button1151 to button1154; testButton maps those numbers back to
    // the list.
    const char* testTexts[4] = {"1", "1 C", "2", "2C"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(testTexts[i]), this);
        b->setObjectName(QStringLiteral("button%1").arg(1151 + i));
        b->setGeometry(10 + i * 40, 10, 36, 24);
        b->hide();
        m_testButtons << b;
    }
}

CMyButton* CVarnickDlg::button(int control) const
{
    // Direct children only, so controls inside the views are never found.
    return findChild<CMyButton*>(QStringLiteral("button%1").arg(control), Qt::FindDirectChildrenOnly);
}

QPushButton* CVarnickDlg::testButton(int control) const
{
    const int i = control - 1151;
    return (i >= 0 && i < m_testButtons.size()) ? m_testButtons.at(i) : nullptr;
}

// The first checked selector decides; with none checked the display view is reported.
CVarnickDlg::View CVarnickDlg::currentView() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_selectors[static_cast<size_t>(i)]->isChecked())
            return static_cast<View>(i);
    }
    return DisplayView;
}

// The control must be one of kSelectorControls: the search stops only on a match.
void CVarnickDlg::switchView(int control)
{
    size_t clicked = 0;
    while (kSelectorControls[clicked] != control)
        ++clicked;
    // A click has already toggled the button: afterwards exactly the clicked
    // selector is checked, so clicking the checked one changes nothing.
    for (size_t i = 0; i < 3; ++i) {
        // Checks exactly one selector and shows exactly its view.
        m_selectors[i]->setChecked(i == clicked);
        m_views[i]->setVisible(i == clicked);
    }
}

// A strip 148 pixels wide ending 3 pixels left of the clock, e.g. a clock starting at x 1100 gives
// x 950 to 1097.
QRect CVarnickDlg::portRect() const
{
    const QRect clock = clockRect();
    return QRect(QPoint(clock.left() - 150, clock.top()), QPoint(clock.left() - 3, clock.bottom()));
}

QRect CVarnickDlg::messageRect() const
{
    const QRect port = portRect();
    // From x 10 to 3 pixels left of the port strip, at the same height.
    return QRect(QPoint(10, port.top()), QPoint(port.left() - 3, port.bottom()));
}

void CVarnickDlg::placeControls()
{
    // Everything hangs off the right edge: with a width of 1280 the selectors start at 860, 1000
    // and 1140, 130 wide in the title's bottom 32 pixels.
    const int w = width();
    const int t = TitleHeight;
    m_close->setGeometry(w - 40, 1, 39, 20);
    m_maximise->setGeometry(w - 69, 1, 28, 20);
    m_minimise->setGeometry(w - 98, 1, 28, 20);
    m_menuButton->setGeometry(w - 128, 4, 16, 20);
    m_selectors[0]->setGeometry(w - 420, t - 32, 130, 32);
    m_selectors[1]->setGeometry(w - 280, t - 32, 130, 32);
    m_selectors[2]->setGeometry(w - 140, t - 32, 130, 32);
    // All three views share the area between title and status bar; only the visible one is seen.
    for (QWidget* view : m_views)
        view->setGeometry(0, t, w, height() - StatusHeight - t);
}

void CVarnickDlg::resizeEvent(QResizeEvent* event)
{
    CMyDialog::resizeEvent(event);
    placeControls();
}

void CVarnickDlg::showEvent(QShowEvent* event)
{
    CMyDialog::showEvent(event);
    // Without a window manager nobody else makes a maximised window fill
    // the screen.
    if (isMaximized() && screen())
        setGeometry(screen()->availableGeometry());
}

void CVarnickDlg::changeEvent(QEvent* event)
{
    // The null check covers change events that arrive before createButtons has made the button.
    if (event->type() == QEvent::WindowStateChange && m_maximise)
        m_maximise->setChecked(isMaximized());
    CMyDialog::changeEvent(event);
}

void CVarnickDlg::connectMenu(QMenu* menu)
{
    // A popup reports the clicks of its submenus too; the menus live for the
    // whole run, a language change only gives them new texts.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        // Actions without data, such as submenu entries, run nothing.
        if (action->data().isValid())
            runCommand(action->data().toInt());
    });
}

// Each row pairs a command number with its popup, the lowest access type that may run it and its
// handler; 32779 appears in both Main and Task with the same exit handler.
QList<MenuCommand> CVarnickDlg::menuCommands()
{
    const QString main = QStringLiteral("Main");
    const auto exit = [this] {
        // Exit asks first; only Yes ends the window, with Accepted.
        if (ShowMessage(230, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
            done(QDialog::Accepted);
    };
    // Number, popup, minimum access type, handler.
    QList<MenuCommand> rows = {
        {32771, main, MenuCommand::Anyone, [this] { toggleLogin(); }},
        {32772, main, 1,
         [this] {
             CModiPassDlg dialog(m_data, this);
             dialog.exec();
         }},
        {32773, main, 0,
         [this] {
             // editingConfig brackets the edit; the inner scope destroys the dialog before the
             // plan reloads.
             emit editingConfig(true);
             {
                 CSettingDlg dialog(m_data, settingsEffects(), m_link, this);
                 dialog.exec();
             }
             // The call buttons may have changed: the plan follows them.
             m_layout->reload();
             emit editingConfig(false);
         }},
        {32774, main, 0,
         [this] {
             emit editingConfig(true);
             // The editor reopens for as long as the closed dialog asked for a reload, after the
             // plan's tables are read again.
             for (bool again = true; again;) {
                 {
                     CLayoutSetDlg dialog(m_data, this);
                     if (dialog.exec() == QDialog::Accepted)
                         m_layout->reload();
                     again = dialog.reloadWanted();
                 }
                 // Another station changed the plan under the editor: it
                 // opens again on what is stored now.
                 if (again) {
                     for (const QString& table : CLayoutSetDlg::tables())
                         m_data.reloadTable(table);
                 }
             }
             emit editingConfig(false);
         }},
        {32775, main, 1,
         [this] {
             CHistoryDlg history(m_data, m_clock, this);
             history.exec();
         }},
        {32776, main, 1,
         [this] {
             CStatisticsDlg statistics(m_data, m_clock, m_menu->popup(QStringLiteral("Statistic")), this);
             statistics.exec();
         }},
        {32777, main, MenuCommand::Anyone,
         [this] {
             CAboutDlg about(m_data, this);
             about.exec();
         }},
        {32779, main, MenuCommand::Anyone, exit},
    };
    // The statistics window's context menu: that window handles them.
    for (int command : {32787, 32788, 32789, 32796})
        rows.append({command, QStringLiteral("StaffStatistic"), MenuCommand::Anyone, {}});
    for (int command : {32795, 32791, 32792, 32797})
        rows.append({command, QStringLiteral("PositionStatistic"), MenuCommand::Anyone, {}});
    for (int command : {32793, 32794})
        rows.append({command, QStringLiteral("Comprehensive"), MenuCommand::Anyone, {}});
    rows.append({32786, QStringLiteral("Statistic"), MenuCommand::Anyone, {}});
    // The notification-area menu.
    rows.append({32778, QStringLiteral("Task"), MenuCommand::Anyone, [this] { bringToFront(); }});
    rows.append({32779, QStringLiteral("Task"), MenuCommand::Anyone, exit});
    return rows;
}

void CVarnickDlg::refreshMenu()
{
    m_menu->refresh(m_data.login);
}

void CVarnickDlg::runCommand(int command)
{
    m_menu->run(command, m_data.login.accessType);
}

// Logging out needs no dialog; a login refreshes the menu only when accepted, and its status
// messages go to the status line meanwhile.
void CVarnickDlg::toggleLogin()
{
    if (m_data.login.loggedIn()) {
        m_data.login.logout();
    } else {
        CLoginDlg dialog(m_data, m_clock, this);
        connect(&dialog, &CLoginDlg::statusChanged, this, &CVarnickDlg::setStatusText);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    refreshMenu();
}

void CVarnickDlg::retranslate()
{
    // Face, selector texts, port failure text, then each view, so everything redraws in the new
    // language.
    UI_THEME::instance().setFontFace(uiString(120));
    for (int i = 0; i < 3; ++i)
        m_selectors[static_cast<size_t>(i)]->setText(uiString(201 + i));
    m_link.setFailureFormat(uiString(kFailureTextId)); // announces the new status text
    m_report->ReloadTexts();
    m_layout->RefreshRootText();
    m_display->Refresh(true);
    emit languageChanged();
    update();
}

void CVarnickDlg::applySettings()
{
    if (m_tray)
        m_tray->setToolTip(m_data.config.CustomerName);
    m_report->ReloadColours();
    m_display->Refresh(true);
    updateClock();
    update();
}

void CVarnickDlg::setStatusText(const QString& text)
{
    // Any new text drops the folder link; showDone sets the folder after this call, which is why
    // that order matters.
    m_statusText = text;
    m_statusFolder.clear();
    update(messageRect());
}

void CVarnickDlg::showDone(const QString& text, const QString& folder)
{
    setStatusText(text);
    m_statusFolder = folder;
}

void CVarnickDlg::setPortStatusText(const QString& text)
{
    m_portText = text;
    update(portRect());
}

// The icon is made at most once and deleted when switched off; without a tray nothing happens.
void CVarnickDlg::setTrayIconShown(bool shown)
{
    if (shown && !m_tray && trayAvailable()) {
        m_tray = new QSystemTrayIcon(Artwork::applicationIcon(), this);
        m_tray->setToolTip(m_data.config.CustomerName);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                // A plain click runs 32778, the Task row that brings the window to the front.
                runCommand(32778);
            } else if (reason == QSystemTrayIcon::Context) {
                if (QMenu* task = m_menu->popup(QStringLiteral("Task")))
                    task->popup(QCursor::pos() - QPoint(task->sizeHint().width(), task->sizeHint().height()));
            }
        });
        m_tray->show();
    } else if (!shown && m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
}

void CVarnickDlg::setAlwaysOnTop(bool onTop)
{
    // Changing window flags hides a widget, so a visible window is shown again.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show();
}

void CVarnickDlg::closeEvent(QCloseEvent* event)
{
    // The close itself is always refused; with a tray icon the window only hides, otherwise the
    // exit question decides through done.
    event->ignore();
    if (m_data.config.TrayIcon && m_tray) {
        hide();
        return;
    }
    if (ShowMessage(230, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        done(QDialog::Accepted);
}

void CVarnickDlg::reject()
{
    // Escape never closes the main window.
}

void CVarnickDlg::keyPressEvent(QKeyEvent* event)
{
    if (!swallowEnterOrEscape(event))
        CMyDialog::keyPressEvent(event);
}

void CVarnickDlg::mousePressEvent(QMouseEvent* event)
{
    // A left click on the message area opens the folder a finished task named.
    if (event->button() == Qt::LeftButton && !m_statusFolder.isEmpty() &&
        messageRect().contains(event->position().toPoint())) {
        ExportTask::open(m_statusFolder);
        return;
    }
    // Dragging the title moves the window through the system, but not while maximised.
    if (event->button() == Qt::LeftButton && event->position().y() < TitleHeight && !isMaximized() &&
        windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    CMyDialog::mousePressEvent(event);
}

void CVarnickDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the title toggles between maximised and normal.
    if (event->button() == Qt::LeftButton && event->position().y() < TitleHeight) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        return;
    }
    CMyDialog::mouseDoubleClickEvent(event);
}

void CVarnickDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_clockTimer)
        updateClock();
    else if (event->timerId() == m_exportTimer)
        emit autoExportCheckDue();
    else
        CMyDialog::timerEvent(event);
}

void CVarnickDlg::updateClock()
{
    // Warnings are rebuilt on each clock tick before the new time is drawn.
    updateWarnings();
    m_clockText = clockText(m_clock.now(), m_data.config.DateFormat);
    update(clockRect());
}

void CVarnickDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UI_THEME::instance().window);
    drawTitle(painter);
    drawStatus(painter);
}

void CVarnickDlg::drawTitle(QPainter& painter)
{
    const QRect title = titleRect();
    painter.fillRect(title, kTitleColour);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRect textRect;
    if (!m_logo.isNull()) {
        QRect logo;
        // A logo shorter than TitleHeight - 2 is centred vertically at its own size; a taller one
        // is scaled to TitleHeight - 2 high with its aspect kept, e.g. 300×120 at a height of 60
        // becomes 150 wide.
        if (m_logo.height() < TitleHeight - 2) {
            const int margin = (TitleHeight - m_logo.height()) / 2;
            logo = QRect(QPoint(margin, margin), m_logo.size());
            textRect.setLeft(logo.right() + 1 + margin);
        } else {
            const int h = TitleHeight - 2;
            // std::max guards against dividing by a zero height.
            const int w = m_logo.width() * h / std::max(1, m_logo.height());
            logo = QRect(10, 1, w, h);
            textRect.setLeft(logo.right() + 1 + 10);
        }
        painter.drawImage(logo, m_logo);
        textRect.setTop(logo.bottom() + 1 - 32);
    } else {
        windowIcon().paint(&painter, QRect(32, 32 - 16, 32, 32));
        textRect.setTopLeft(QPoint(80, 32));
    }
    // The right 430 pixels stay free for the selectors and window buttons.
    textRect.setRight(width() - 430);
    textRect.setBottom(TitleHeight - 1);
    painter.setPen(kTitleText);
    painter.setFont(m_language.boldFont());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_data.config.CustomerName);
}

QRect CVarnickDlg::warningRect() const
{
    // An empty rectangle when nothing is wrong, so no tooltip position can match it.
    if (m_warnings.isEmpty())
        return {};
    const QRect status = statusRect();
    const QRect message = messageRect();
    // The band fills the status bar's lower half, inset 4 pixels at the sides and 3 at the bottom.
    const int top = status.top() + status.height() / 2;
    return {message.left() + 4, top, message.width() - 8, status.bottom() - top - 3};
}

bool CVarnickDlg::event(QEvent* event)
{
    // Tool tips are always consumed here: inside the band they list all warnings one per line,
    // elsewhere any tool tip is hidden.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (warningRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), m_warnings.join(QLatin1Char('\n')), this, warningRect());
        else
            QToolTip::hideText();
        return true;
    }
    return CMyDialog::event(event);
}

void CVarnickDlg::drawStatus(QPainter& painter)
{
    const QRect status = statusRect();
    painter.fillRect(status, kStatusColour);
    painter.setPen(kSeparator);
    const QRect message = messageRect();
    const QRect port = portRect();
    painter.drawLine(message.left(), status.top() + 8, message.left(), status.bottom() - 8);
    painter.drawLine(port.left(), status.top() + 8, port.left(), status.bottom() - 8);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(kStatusText);
    QRect statusLine = message.adjusted(8, 0, 0, 0);
    if (!m_warnings.isEmpty()) {
        // Two rows: the last call above, what is wrong below on its own band.
        statusLine.setBottom(status.top() + status.height() / 2 - 1);
        const QRect band = warningRect();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kWarningBack);
        painter.drawRoundedRect(band, 4, 4);
        painter.restore();
        painter.setPen(kWarningText);
        const QRect warningText = band.adjusted(6, 0, -6, 0);
        // All warnings on one line, joined by bullets and cut with an ellipsis when too long; the
        // tooltip holds the full list.
        painter.drawText(warningText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(m_warnings.join(QStringLiteral("   \u2022   ")),
                                                          Qt::ElideRight, warningText.width()));
        painter.setPen(kStatusText);
    }
    painter.drawText(statusLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_statusText, Qt::ElideRight, statusLine.width()));
    // A link that is not working gets a red pill behind white port text.
    if (!m_link.isWorking()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPortDownBack);
        painter.drawRoundedRect(port.adjusted(4, 8, -2, -8), 4, 4);
        painter.restore();
        painter.setPen(Qt::white);
    }
    painter.drawText(port, Qt::AlignCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_portText, Qt::ElideRight, port.width() - 8));
    painter.setPen(kStatusText);
    painter.drawText(clockRect(), Qt::AlignCenter | Qt::TextSingleLine, m_clockText);
}
