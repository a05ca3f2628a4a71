// varnick: the call-button manager.
#include "InstallFolder.h"
#include "VarnickApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnick"));
    QApplication::setQuitOnLastWindowClosed(false);
    return CVarnickApp(InstallFolder::decideRoot(QApplication::applicationDirPath())).InitInstance();
}
