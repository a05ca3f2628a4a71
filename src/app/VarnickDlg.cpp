#include "VarnickDlg.h"

#include "AboutDlg.h"
#include "Artwork.h"
#include "BlockViewDlg.h"
#include "CallMonitor.h"
#include "Communication.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "LanguageManager.h"
#include "LayoutViewDlg.h"
#include "LiveViews.h"
#include "LoginDlg.h"
#include "ModiPassDlg.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "ReportViewDlg.h"
#include "TextFormat.h"
#include "WidgetHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {

const QColor kTitleColour(25, 61, 217);
const QColor kTitleText(255, 255, 255);
const QColor kStatusColour(25, 61, 217);
const QColor kStatusText(240, 240, 240);
const QColor kSeparator(180, 180, 180);
const QColor kSelectorText(255, 255, 255);
const QColor kSelectorCheckedText(255, 201, 14);

constexpr int kSelectorControls[3] = {1122, 1079, 1074};
constexpr int kLanguageBase = 34000;

} // namespace

CVarnickDlg::CVarnickDlg(DataContext& context, LanguageManager& language, QWidget* parent)
    : CMyDialog(parent), m_data(context), m_language(language)
{
    setObjectName(QStringLiteral("mainWindow"));
    setFrameStyle(false, false, false, false, true);
    setWindowTitle(m_data.appName);
    setWindowIcon(Artwork::applicationIcon());
    setMinimumSize(640, 360);

    m_logo = m_data.configStore().LoadConfigImage(QStringLiteral("Logo"));
    if (m_logo.isNull())
        m_logo = Artwork::png(228);

    // Commands whose windows exist; the others stay disabled for everyone.
    m_availableCommands = {32771, 32772, 32777, 32778, 32779};

    createButtons();
    // The monitor tells the views what changed; the display view reads the
    // monitor's list, so the views are handed over once they exist.
    m_liveViews = std::make_unique<LiveViews>(*this);
    m_monitor = std::make_unique<CallMonitor>(*m_data.db, m_data.config, m_data.lists, *m_liveViews);
    m_display = new CBlockViewDlg(m_monitor->calls(), m_data.config, m_data.lists, this);
    m_layout = new CLayoutViewDlg(*m_data.db, this);
    m_report = new CReportViewDlg(m_data.config, m_data.lists, this);
    m_display->setObjectName(QStringLiteral("displayView"));
    m_layout->setObjectName(QStringLiteral("layoutView"));
    m_report->setObjectName(QStringLiteral("reportView"));
    m_liveViews->setViews(m_display, m_report, m_layout);
    m_views = {m_display, m_layout, m_report};
    m_layout->hide();
    m_report->hide();
    connect(this, &CVarnickDlg::callEvent, this, [this](const CALL_EVENT& event) { m_monitor->handleCallEvent(event); });
    connect(this, &CVarnickDlg::commTick, this, [this] { m_monitor->tick(); });
    const std::pair<quint16, quint8> testPresses[4] = {{1, 11}, {1, 10}, {2, 12}, {2, 10}};
    for (int i = 0; i < 4; ++i) {
        const auto [addr, key] = testPresses[i];
        connect(m_testButtons[i], &QPushButton::clicked, this,
                [this, addr = addr, key = key] { m_monitor->handleCallEvent(testEvent(addr, key, QDateTime::currentDateTime())); });
    }

    connect(&m_language, &LanguageManager::menuRebuilt, this, &CVarnickDlg::refreshMenu);
    for (int i = 0; i < 3; ++i) {
        if (QMenu* popup = m_language.popup(i))
            connectMenu(popup);
    }
    refreshMenu();

    m_comm = std::make_unique<CCommunication>(
        this, [this](const CCommunication::Event& event) { handleCommEvent(event); }, m_data.settings.deviceCodepage);
    m_comm->setLinkLostHandler([this] { updatePortStatus(); });
    openComPort();

    updateClock();
    m_clockTimer = startTimer(1000);
    setTrayIconShown(m_data.config.TrayIcon != 0);
    if (m_data.config.AlwaysOnTop)
        setAlwaysOnTop(true);
    setWindowState(Qt::WindowMaximized);

    m_exportTimer = startTimer(300000);
    QTimer::singleShot(0, this, &CVarnickDlg::autoExportCheckDue);
}

CVarnickDlg::~CVarnickDlg()
{
    if (m_tray)
        m_tray->hide();
    m_comm.reset(); // stops the threads before the window goes
    m_liveViews->setViews(nullptr, nullptr, nullptr);
    m_monitor.reset(); // writes the records still waiting
}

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

void CVarnickDlg::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void CVarnickDlg::openComPort()
{
    const QString device = m_data.settings.serialDevicePath(m_data.config.ComPort);
    if (device.isEmpty())
        debugLine(QStringLiteral("COM%1 is mapped to no device").arg(m_data.config.ComPort));
    else if (const int error = m_comm->OpenPort(device); error != 0)
        debugLine(QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(strerror(error))));
    updatePortStatus();
}

void CVarnickDlg::updatePortStatus()
{
    const int port = m_data.config.ComPort;
    const bool working = m_comm && m_comm->IsOpen() && !m_comm->linkLost();
    setPortStatusText(working ? QStringLiteral("COM%1 9600bps,8,1").arg(port) : formatText(uiString(117), {port}));
}

void CVarnickDlg::changeComPort(int comPort)
{
    m_comm->CloseAll();
    m_data.config.ComPort = comPort;
    openComPort();
}

void CVarnickDlg::registerReplyReceiver(int code, QObject* owner, ReplyHandler handler)
{
    m_replyReceivers[code] = ReplyReceiver{owner, std::move(handler)};
}

void CVarnickDlg::handleCommEvent(const CCommunication::Event& event)
{
    switch (event.code) {
    case 1:
        emit commTick();
        return;
    case 2:
        if (event.call)
            emit callEvent(*event.call);
        return;
    default:
        break;
    }
    const auto it = m_replyReceivers.find(event.code);
    if (it == m_replyReceivers.end() || !it->second.owner)
        return; // nobody waits for this reply
    it->second.handler(event.code, event.value, event.data);
}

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

bool CVarnickDlg::accessAllows(int accessType, int command)
{
    switch (accessType) {
    case 0:
        return command >= 32772 && command <= 32776;
    case 1:
        return command == 32772 || command == 32775 || command == 32776;
    default:
        return false;
    }
}

void CVarnickDlg::createButtons()
{
    auto makeButton = [this](int control, int normal, int hot) {
        auto* b = new CMyButton(this);
        b->setObjectName(QStringLiteral("button%1").arg(control));
        b->setImages(normal, hot);
        return b;
    };
    m_close = makeButton(1121, 180, 179);
    connect(m_close, &CMyButton::clicked, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
    m_maximise = makeButton(1119, 186, 185);
    m_maximise->setCheckable(true);
    m_maximise->setCheckedImages(189, 188);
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
        QMenu* main = m_language.popup(0);
        if (!main)
            return;
        const QPoint corner = m_menuButton->mapToGlobal(QPoint(m_menuButton->width(), m_menuButton->height()));
        main->popup(corner - QPoint(main->sizeHint().width(), 0));
    });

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
        selector->setChecked(i == DisplayView);
        const int control = kSelectorControls[i];
        connect(selector, &CMyButton::clicked, this, [this, control] { switchView(control); });
        m_selectors[static_cast<size_t>(i)] = selector;
    }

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
    return findChild<CMyButton*>(QStringLiteral("button%1").arg(control), Qt::FindDirectChildrenOnly);
}

QPushButton* CVarnickDlg::testButton(int control) const
{
    const int i = control - 1151;
    return (i >= 0 && i < m_testButtons.size()) ? m_testButtons.at(i) : nullptr;
}

CVarnickDlg::View CVarnickDlg::currentView() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_selectors[static_cast<size_t>(i)]->isChecked())
            return static_cast<View>(i);
    }
    return DisplayView;
}

void CVarnickDlg::switchView(int control)
{
    size_t clicked = 0;
    while (kSelectorControls[clicked] != control)
        ++clicked;
    // A click has already toggled the button: afterwards exactly the clicked
    // selector is checked, so clicking the checked one changes nothing.
    for (size_t i = 0; i < 3; ++i) {
        m_selectors[i]->setChecked(i == clicked);
        m_views[i]->setVisible(i == clicked);
    }
}

QRect CVarnickDlg::portRect() const
{
    const QRect clock = clockRect();
    return QRect(QPoint(clock.left() - 150, clock.top()), QPoint(clock.left() - 3, clock.bottom()));
}

QRect CVarnickDlg::messageRect() const
{
    const QRect port = portRect();
    return QRect(QPoint(10, port.top()), QPoint(port.left() - 3, port.bottom()));
}

void CVarnickDlg::placeControls()
{
    const int w = width();
    const int t = TitleHeight;
    m_close->setGeometry(w - 40, 1, 39, 20);
    m_maximise->setGeometry(w - 69, 1, 28, 20);
    m_minimise->setGeometry(w - 98, 1, 28, 20);
    m_menuButton->setGeometry(w - 128, 4, 16, 20);
    m_selectors[0]->setGeometry(w - 420, t - 32, 130, 32);
    m_selectors[1]->setGeometry(w - 280, t - 32, 130, 32);
    m_selectors[2]->setGeometry(w - 140, t - 32, 130, 32);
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
    if (event->type() == QEvent::WindowStateChange && m_maximise)
        m_maximise->setChecked(isMaximized());
    CMyDialog::changeEvent(event);
}

void CVarnickDlg::connectMenu(QMenu* menu)
{
    // A popup reports the clicks of its submenus too; the menus live for the
    // whole run, a language change only gives them new texts.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        if (action->data().isValid())
            runCommand(action->data().toInt());
    });
}

void CVarnickDlg::refreshMenu()
{
    const LoginState& login = m_data.login;
    if (QAction* item = m_language.action(32771))
        item->setText(login.loggedIn() ? formatText(uiString(205), {login.userName}) : uiString(204));
    for (int command = 32772; command <= 32776; ++command) {
        if (QAction* item = m_language.action(command))
            item->setEnabled(accessAllows(login.accessType, command) && m_availableCommands.contains(command));
    }
}

void CVarnickDlg::runCommand(int command)
{
    if (command >= kLanguageBase && command < kLanguageBase + 1000) {
        changeLanguage(command - kLanguageBase);
        return;
    }
    switch (command) {
    case 32771:
        toggleLogin();
        break;
    case 32772:
        if (accessAllows(m_data.login.accessType, command)) {
            CModiPassDlg dialog(m_data, this);
            dialog.exec();
        }
        break;
    case 32777: {
        CAboutDlg about(m_data, this);
        about.exec();
        break;
    }
    case 32778:
        bringToFront();
        break;
    case 32779:
        if (ShowMessage(230, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
            done(QDialog::Accepted);
        break;
    default:
        break;
    }
}

void CVarnickDlg::toggleLogin()
{
    if (m_data.login.loggedIn()) {
        m_data.login.logout();
    } else {
        CLoginDlg dialog(m_data, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    refreshMenu();
}

void CVarnickDlg::changeLanguage(int n)
{
    if (!m_language.SelectLanguage(n))
        return;
    for (int i = 0; i < 3; ++i)
        m_selectors[static_cast<size_t>(i)]->setText(uiString(201 + i));
    updatePortStatus();
    m_report->ReloadTexts();
    m_layout->RefreshRootText();
    m_display->Refresh(true);
    emit languageChanged();
    update();
}

void CVarnickDlg::setStatusText(const QString& text)
{
    m_statusText = text;
    update(messageRect());
}

void CVarnickDlg::setPortStatusText(const QString& text)
{
    m_portText = text;
    update(portRect());
}

void CVarnickDlg::setTrayIconShown(bool shown)
{
    if (shown && !m_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(Artwork::applicationIcon(), this);
        m_tray->setToolTip(m_data.config.CustomerName);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                runCommand(32778);
            } else if (reason == QSystemTrayIcon::Context) {
                if (QMenu* task = m_language.popup(2))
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
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show();
}

void CVarnickDlg::closeEvent(QCloseEvent* event)
{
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
    if (event->button() == Qt::LeftButton && event->position().y() < TitleHeight && !isMaximized() && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    CMyDialog::mousePressEvent(event);
}

void CVarnickDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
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
    m_clockText = clockText(QDateTime::currentDateTime(), m_data.config.DateFormat);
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
        if (m_logo.height() < TitleHeight - 2) {
            const int margin = (TitleHeight - m_logo.height()) / 2;
            logo = QRect(QPoint(margin, margin), m_logo.size());
            textRect.setLeft(logo.right() + 1 + margin);
        } else {
            const int h = TitleHeight - 2;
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
    textRect.setRight(width() - 430);
    textRect.setBottom(TitleHeight - 1);
    painter.setPen(kTitleText);
    painter.setFont(m_language.boldFont());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_data.config.CustomerName);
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
    painter.drawText(message.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_statusText);
    painter.drawText(port, Qt::AlignCenter | Qt::TextSingleLine, m_portText);
    painter.drawText(clockRect(), Qt::AlignCenter | Qt::TextSingleLine, m_clockText);
}
