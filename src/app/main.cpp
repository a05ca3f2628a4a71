// varnick: the call-button manager.
#include "BuildInfo.h"
#include "InstallFolder.h"
#include "PlanPictures.h"
#include "VarnickApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Answered before anything needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(VARNICK_VERSION_LINE("varnick"), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnick"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Large floor plans (8000 x 6000) are more than Qt decodes by default.
    PlanPictures::raiseAllocationLimit();
    CVarnickApp varnick(InstallFolder::decideRoot(QApplication::applicationDirPath()));
    varnick.setTrace(RunTrace::fromArguments(QApplication::arguments()));
    return varnick.InitInstance();
}
