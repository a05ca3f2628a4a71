#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

// The image of a device's memory while the settings window is open: one
// image for the LED data and the watch data pages, so that a Read or Import
// on either page shows on both, and a Write or Export from either carries
// the edits of both. Each page puts back only its own bytes.
class DeviceMemory : public QObject
{
    Q_OBJECT

public:
    // A page that edits part of the image.
    class Editor
    {
    public:
        virtual ~Editor() = default;
        // Puts the page's edits into `image`; false when a value was
        // refused (the page has told the operator and left `image` alone).
        virtual bool gatherInto(QByteArray* image) = 0;
    };

    using QObject::QObject;

    const QByteArray& image() const { return m_image; }
    bool hasImage() const { return !m_image.isEmpty(); }

    // A new image, read from the device or a file: every page shows it.
    void replace(const QByteArray& image);

    // `editor` takes part in gather() until `page` is destroyed.
    void attach(QObject* page, Editor* editor);

    // The image with every page's edits put in, `first` first (the page the
    // operator is on, so that its refusal is the one seen); false when a
    // page refused a value, and then the image is unchanged.
    bool gather(Editor* first);

signals:
    void imageChanged();

private:
    QByteArray m_image;
    QList<Editor*> m_editors;
};
