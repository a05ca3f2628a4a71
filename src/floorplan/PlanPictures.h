#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <list>

// The floor-plan pictures of the Layer folder, decoded once and kept for the
// next time: a call that switches between two large floors finds both here.
//
// A picture is converted to a drawing format once, when it is loaded, never
// while it is drawn. A file name that is empty or holds '/', "..", '\' or a
// NUL names no file of the folder; such a name, a missing or unreadable file,
// or a picture larger than the allocation limit gives the white plan and one
// debug line.
class PlanPictures
{
public:
    // Largest picture the decoder accepts, in megabytes: an 8000 x 6000 plan
    // needs 183 MB, more than Qt allows by default.
    static constexpr int AllocationLimitMb = 256;
    static constexpr int WhiteSize = 500;

    explicit PlanPictures(QString layerDir, int capacity = 2);

    // Raises the decoder's allocation limit; called once at start-up.
    static void raiseAllocationLimit();
    static bool isPlainFileName(const QString& fileName);
    // The plan shown for a layer without a usable picture.
    static QImage whitePlan();

    // The picture of FileName: from the kept ones when the file has not
    // changed since, otherwise decoded (and kept, dropping the least recently
    // used one); the white plan when there is none. *found tells which.
    QImage picture(const QString& fileName, bool* found = nullptr);

    QString layerDir() const { return m_layerDir; }
    // Files decoded so far, for tests and benchmarks.
    int decodes() const { return m_decodes; }
    int kept() const { return static_cast<int>(m_kept.size()); }

private:
    struct Kept
    {
        QString path;
        QDateTime modified;
        qint64 size = 0;
        QImage image;
    };

    QImage decode(const QString& path);

    QString m_layerDir;
    int m_capacity;
    int m_decodes = 0;
    std::list<Kept> m_kept; // most recently used first
};
