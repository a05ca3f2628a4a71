// varnick: the call-button manager.
#include "DataContext.h"
#include "InstallFolder.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varnick"));

    DataContext data;
    const QString root = InstallFolder::resolveRoot(QCoreApplication::applicationDirPath());
    if (!data.start(root)) {
        std::fputs("Connect database failed!\n", stderr);
        return 1;
    }
    std::printf("%s: %s, %zu call buttons, %zu icons, %zu service types\n", qPrintable(data.appName),
                qPrintable(data.folder.root), data.lists.callers().size(), data.lists.resources().size(),
                data.lists.serviceTypes().size());
    data.shutdown();
    return 0;
}
