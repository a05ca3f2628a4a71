#include "VarnickApp.h"

#include "Clock.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "UiTheme.h"
#include "VarnickDlg.h"

#include <QApplication>

int CVarnickApp::InitInstance()
{
    DataContext data;
    QString error;
    if (!data.start(m_root, &error)) {
        ShowMessage(116, 104, CMsgDlg::MB_OK);
        return 1;
    }

    LanguageManager language(data.folder.languageDir);
    if (!language.SelectLanguageByName(data.languageDll) && !data.languageDll.isEmpty())
        data.languageDll.clear();
    language.setSaveHook([&data](const QString& name) { data.configStore().SaveLanguageDll(name); });
    if (!data.languageError.isEmpty())
        ShowMessageText(data.languageError, uiString(104), CMsgDlg::MB_OK);
    QApplication::setApplicationName(data.appName);

    // The look shared by every skinned window of this run.
    ThemeReference theme;
    QFont captionFont(uiString(120));
    captionFont.setPixelSize(20);
    QFont listFont(uiString(120));
    listFont.setPixelSize(15);
    theme->captionFont = captionFont;
    theme->listFont = listFont;
    theme->setColours(QColor(25, 61, 217), QColor(255, 255, 255), QColor(210, 210, 210),
                      QColor(120, 120, 120), QColor(220, 220, 220));

    {
        // The serial link lives for the whole run; the window connects to it
        // before the port opens, so the first call already finds it.
        DeviceLink link(data.settings, data.settings.deviceCodepage);
        CVarnickDlg window(data, language, link, Clock::system());
        link.open(data.config.ComPort);
        window.exec();
        link.close();
    }
    data.shutdown();
    return 0;
}
