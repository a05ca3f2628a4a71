#include "Artwork.h"

#include "Picture.h"

#include <QFile>

QImage Artwork::png(int id)
{
    QFile file(QStringLiteral(":/artwork/%1.png").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodePicture(file.readAll());
}

QPixmap Artwork::pixmap(int id)
{
    return QPixmap::fromImage(png(id));
}

QIcon Artwork::applicationIcon()
{
    return QIcon(pixmap(128));
}
