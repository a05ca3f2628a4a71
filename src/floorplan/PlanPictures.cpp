/*
 * Keeps decoded floor-plan pictures, keyed by full path, in a list with the most recently used
 * first and at most m_capacity entries. picture() checks the file name and the file, reuses a kept
 * image only when the file's modification time and size still match, and otherwise drops the old
 * entry, makes room and decodes. Decoded images are converted to one of two drawing formats before
 * they are kept. Every failure gives a new 500 x 500 white image, which is not kept.
 */
#include "PlanPictures.h"

#include "DebugOutput.h"

#include <QFileInfo>
#include <QImageReader>

#include <utility>

PlanPictures::PlanPictures(QString layerDir, int capacity)
    : m_layerDir(std::move(layerDir)), m_capacity(capacity < 1 ? 1 : capacity)
{
    // A trailing slash is added so that the folder and the file name can be joined directly; an
    // empty folder stays empty, and names then resolve against the working directory.
    if (!m_layerDir.isEmpty() && !m_layerDir.endsWith(QLatin1Char('/')))
        m_layerDir += QLatin1Char('/');
}

void PlanPictures::raiseAllocationLimit()
{
    QImageReader::setAllocationLimit(AllocationLimitMb);
}

bool PlanPictures::isPlainFileName(const QString& fileName)
{
    return !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) &&
           !fileName.contains(QLatin1Char('\\')) && !fileName.contains(QLatin1String("..")) &&
           !fileName.contains(QChar(0));
}

QImage PlanPictures::whitePlan()
{
    QImage white(WhiteSize, WhiteSize, QImage::Format_RGB32);
    white.fill(Qt::white);
    return white;
}

QImage PlanPictures::picture(const QString& fileName, bool* found)
{
    if (found)
        *found = false;
    if (!isPlainFileName(fileName)) {
        // A NUL is shown as '?' in the debug line.
        debugLine(QStringLiteral("Floor plan \"%1\": not a file name of the Layer folder; shown blank")
                      .arg(QString(fileName).replace(QChar(0), QLatin1Char('?'))));
        return whitePlan();
    }
    const QString path = m_layerDir + fileName;
    const QFileInfo info(path);
    if (!info.isFile()) {
        debugLine(QStringLiteral("Floor plan %1: no such file; shown blank").arg(path));
        return whitePlan();
    }

    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->path != path)
            continue;
        // A changed file's entry is erased and the search stops; the file is decoded again below.
        if (it->modified == info.lastModified() && it->size == info.size()) {
            // splice moves the entry to the front without copying its image.
            m_kept.splice(m_kept.begin(), m_kept, it);
            if (found)
                *found = true;
            return m_kept.front().image;
        }
        m_kept.erase(it);
        break;
    }

    // Room first, so that no more than the kept pictures and the new one
    // are in memory at once.
    while (static_cast<int>(m_kept.size()) >= m_capacity)
        m_kept.pop_back();
    QImage image = decode(path);
    // A failed decode is not kept, and the entry erased above stays gone.
    if (image.isNull())
        return whitePlan();
    m_kept.push_front(Kept{path, info.lastModified(), info.size(), image});
    if (found)
        *found = true;
    return image;
}

QImage PlanPictures::decode(const QString& path)
{
    // Counts every attempt, failed ones included.
    ++m_decodes;
    QImageReader reader(path);
    // The pixels are used as stored in the file, not turned by any orientation tag it carries.
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image)) {
        debugLine(QStringLiteral("Floor plan %1 could not be read (%2); shown blank")
                      .arg(path, reader.errorString()));
        return {};
    }
    // The two formats the painter draws fastest; an opaque picture keeps
    // no alpha. Same-depth conversions happen in place.
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    else if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    return image;
}
