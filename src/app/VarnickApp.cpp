#include "VarnickApp.h"

#include "AppSettingsEffects.h"
#include "CallBoard.h"
#include "CallJournal.h"
#include "Clock.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "InstallFolder.h"
#include "LanguageManager.h"
#include "LayoutViewDlg.h"
#include "MediaSoundPlayer.h"
#include "MsgDlg.h"
#include "OperatorControl.h"
#include "PgListener.h"
#include "SingleInstance.h"
#include "SiteCalls.h"
#include "SiteConfig.h"
#include "StopSignals.h"
#include "UiTheme.h"
#include "VarnickDlg.h"
#include "WebFeed.h"
#include "WebService.h"
#include "WebSettings.h"

#include <QApplication>

#include <memory>

int CVarnickApp::InitInstance()
{
    // A second start brings the running window to the front and ends.
    SingleInstance instance(m_root);
    if (!instance.acquire()) {
        debugLine(
            QStringLiteral("Varnick already runs on %1: its window was brought to the front").arg(m_root));
        return 0;
    }

    DataContext data;
    QString error;
    if (!data.start(m_decision, &error)) {
        // The message names the cause and the path below the usual text.
        ShowMessageText(error.isEmpty() ? uiString(116) : uiString(116) + QStringLiteral("\n\n") + error,
                        uiString(104), CMsgDlg::MB_OK);
        return 1;
    }

    LanguageManager language(data.folder.languageDir,
                             InstallFolder::sharedLanguageDir(QCoreApplication::applicationDirPath()));
    if (!language.SelectLanguageByName(data.languageDll) && !data.languageDll.isEmpty())
        data.languageDll.clear();
    language.setSaveHook([&data](const QString& name) { data.configStore().SaveLanguageDll(name); });
    if (!data.languageError.isEmpty())
        ShowMessageText(operatorError(1159, data.languageError), uiString(104), CMsgDlg::MB_OK);
    // The automatic export goes on from the zero state: it exports the
    // latest period once more.
    if (!data.autoExportError.isEmpty())
        ShowMessageText(operatorError(1161, data.autoExportError), uiString(104), CMsgDlg::MB_OK);
    QApplication::setApplicationName(data.appName);

    // The look shared by every skinned window of this run.
    ThemeReference theme;
    // The face is the language pack's; the main window changes it with the
    // language.
    theme->captionFont.setPixelSize(20);
    theme->listFont.setPixelSize(15);
    theme->setFontFace(uiString(120));
    theme->setColours(QColor(25, 61, 217), QColor(255, 255, 255), QColor(210, 210, 210),
                      QColor(120, 120, 120), QColor(220, 220, 220));

    {
        const Clock& clock = m_clock ? *m_clock : Clock::system();
        // The warning stages' sounds; the player outlives the board.
        MediaSoundPlayer sounds;
        // The open calls live on the board, kept in the journal beside the
        // database; what the last run left open comes back before the link
        // opens.
        CallJournal journal(data.folder.root, clock);
        // On a site database the calls are shared with the other stations;
        // the site outlives the board, whose last rows it judges.
        std::unique_ptr<SiteCalls> site;
        std::unique_ptr<PgListener> listener;
        CallBoard board(*data.db, data.config, data.lists, data.duty, &journal, clock);
        const bool onSite = data.db->engine() == DatabaseAddress::PostgreSql;
        const CallJournal::Opened kept = journal.open();
        if (onSite)
            site = std::make_unique<SiteCalls>(*data.db, board, data.settings.stationName,
                                               journal.id().toString(QUuid::WithoutBraces), clock);
        board.replay(kept);
        if (onSite) {
            listener = std::make_unique<PgListener>(
                data.db->address(),
                QStringList{QStringLiteral("varnick_calls"), QStringLiteral("varnick_config")});
            site->start(listener.get());
            listener->start();
        }
        board.setSoundPlayer(&sounds);
        // The serial link lives for the whole run; the board takes its calls
        // from before the port opens, so the first call already finds it.
        DeviceLink link(data.settings, data.settings.deviceCodepage);
        board.attach(link);
        if (m_trace.calls)
            RunTrace::traceCalls(board, &board);
        std::unique_ptr<StallProbe> stalls;
        if (m_trace.stalls)
            stalls = std::make_unique<StallProbe>();
        CVarnickDlg window(data, language, link, board, clock);
        QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                         &CVarnickDlg::bringToFront);
        // The floor on the staff's phones, when [Web] switches it on; it
        // follows the settings page.
        WebService web(board, data.config, data.lists, *data.db, data.folder.layerDir, clock);
        const auto webFollows = [&web, &data] {
            web.feed().refresh();
            QString why;
            const WebSettings settings = WebSettings::read(data.settings);
            if (!web.apply(settings, &why))
                ShowMessageText(
                    uiString(1019).arg(QStringLiteral("%1:%2").arg(settings.address).arg(settings.port), why),
                    uiString(104), CMsgDlg::MB_OK);
        };
        if (auto* effects = dynamic_cast<AppSettingsEffects*>(&window.settingsEffects()))
            effects->webFollows = webFollows;
        // A plan saved here or at another station, and another language,
        // reach the phones at once.
        QObject::connect(window.layoutView(), &CLayoutViewDlg::reloaded, &web,
                         [&web] { web.feed().refresh(); });
        QObject::connect(&language, &LanguageManager::languageChanged, &web,
                         [&web] { web.feed().refresh(); });
        {
            QString why;
            const WebSettings settings = WebSettings::read(data.settings);
            if (!web.apply(settings, &why))
                debugLine(uiString(1019).arg(QStringLiteral("%1:%2").arg(settings.address).arg(settings.port),
                                             why));
        }
        // What other stations change of the configuration reaches this one.
        SiteConfig siteConfig(data, window, window.settingsEffects());
        if (listener)
            siteConfig.follow(*listener);
        std::unique_ptr<OperatorControl> control;
        if (!m_trace.control.isEmpty()) {
            control =
                std::make_unique<OperatorControl>([&window](int command) { window.runCommand(command); });
            if (!control->listen(m_trace.control))
                debugLine(QStringLiteral("No operator control on %1: %2")
                              .arg(m_trace.control, control->errorString()));
        }
        // SIGTERM, SIGINT and SIGHUP end the run as the Exit command does,
        // without the question, so the records still waiting are kept.
        StopSignals stops;
        QObject::connect(&stops, &StopSignals::stopRequested, &window, [&window](int number) {
            debugLine(QStringLiteral("Signal %1: ending").arg(number));
            window.endRun();
        });
        // The window runs under the application's own loop, which only its
        // end ends: hiding it (to the notification area, or to change its
        // window flags) is no end.
        QObject::connect(&window, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); });
        const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
        QApplication::setQuitOnLastWindowClosed(false);
        link.open(data.config.ComPort);
        window.show();
        QApplication::exec();
        QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
        link.close();
    }
    data.shutdown();
    return 0;
}
