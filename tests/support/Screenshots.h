#pragma once

// Header-only: the support library links the store alone.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// Saves a picture of what the screen shows as <VARNICK_SCREENSHOTS>/<name>.png
// when that variable names a folder; nothing otherwise. On a real display
// (such as Xvfb with QT_QPA_PLATFORM=xcb) it is the whole screen, as the
// operator sees it; offscreen it is the window alone.
inline void saveScreenshot(const QString& name, QWidget* window)
{
    const QString folder = qEnvironmentVariable("VARNICK_SCREENSHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    const bool realScreen = QGuiApplication::platformName() != QLatin1String("offscreen");
    const QPixmap picture = realScreen ? window->screen()->grabWindow(0) : window->grab();
    picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
