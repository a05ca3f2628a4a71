/*
 * Holds one shared memory image and the editors that write into it. replace() sets the image and
 * signals; attach() registers an editor until its page is destroyed. gather() lets each editor
 * write into a copy, with `first` first, and keeps the copy only when every editor accepts.
 */
#include "DeviceMemory.h"

void DeviceMemory::replace(const QByteArray& image)
{
    m_image = image;
    emit imageChanged();
}

void DeviceMemory::attach(QObject* page, Editor* editor)
{
    if (m_editors.contains(editor))
        return;
    m_editors.append(editor);
    connect(page, &QObject::destroyed, this, [this, editor] { m_editors.removeAll(editor); });
}

bool DeviceMemory::gather(Editor* first)
{
    QList<Editor*> order = m_editors;
    // `first` moves to the front only when it is attached; otherwise the order is the attach
    // order.
    if (order.removeAll(first) > 0)
        order.prepend(first);
    QByteArray image = m_image;
    for (Editor* editor : order) {
        if (!editor->gatherInto(&image))
            return false;
    }
    m_image = image;
    return true;
}
