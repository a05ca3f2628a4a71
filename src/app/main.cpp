// varnick: the call-button manager.
#include "InstallFolder.h"
#include "PlanPictures.h"
#include "VarnickApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnick"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Large floor plans (8000 x 6000) are more than Qt decodes by default.
    PlanPictures::raiseAllocationLimit();
    CVarnickApp varnick(InstallFolder::decideRoot(QApplication::applicationDirPath()));
    varnick.setTrace(RunTrace::fromArguments(QApplication::arguments()));
    return varnick.InitInstance();
}
