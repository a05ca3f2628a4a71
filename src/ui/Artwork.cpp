#include "Artwork.h"

#include "Picture.h"

#include <QDir>
#include <QFile>

// Outside any namespace: Q_INIT_RESOURCE declares the initialiser that rcc
// generated for src/ui/Artwork.cmake. Calling it also keeps that object file
// in programs that link varnick_ui statically.
static void initArtworkResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(varnick_artwork);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QImage load(const QString& path)
{
    initArtworkResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodePicture(file.readAll());
}

} // namespace

QImage Artwork::png(int id)
{
    return load(QStringLiteral(":/artwork/%1.png").arg(id));
}

QPixmap Artwork::pixmap(int id)
{
    return QPixmap::fromImage(png(id));
}

QIcon Artwork::applicationIcon()
{
    QIcon icon(pixmap(128));
    // Smaller sizes are drawn for themselves as 128-<width>.png.
    initArtworkResources();
    const QStringList sizes =
        QDir(QStringLiteral(":/artwork")).entryList({QStringLiteral("128-*.png")}, QDir::Files);
    for (const QString& name : sizes)
        icon.addPixmap(QPixmap::fromImage(load(QStringLiteral(":/artwork/") + name)));
    return icon;
}
