#pragma once

#include "DeviceMemory.h"
#include "MemorySettings.h"
#include "MySetPage.h"

#include <vector>

class DataContext;
class DeviceLink;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The base of the two device-memory pages: the page's setting controls in
// two columns, the memory size, and Import..., Export..., Read and Write.
// The pages share one image (DeviceMemory): what one reads or imports both
// show, and a Write or Export takes the edits of both. The page has nothing
// to save on Apply; it writes to the device and to files itself.
class CMemorySetPage : public CMySetPage, public DeviceMemory::Editor
{
    Q_OBJECT

public:
    bool save(QString*) override { return true; }

    const MemorySettings& settings() const { return m_settings; }
    // The edit or drop-down list of a setting, by control number.
    QLineEdit* edit(int control) const;
    QComboBox* list(int control) const;
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* readButton() const { return m_read; }
    QPushButton* writeButton() const { return m_write; }
    QLabel* sizeLabel() const { return m_size; }

    // What the buttons do; each returns whether the image was read,
    // written, imported or exported (Read and Write tell a failure).
    bool read();
    bool write();
    bool importFile();
    bool exportFile();

    // Whether the control shows a stored byte outside its range, marked.
    bool isMarkedOutside(int control) const;

    // The controls as they stand: one entry per setting.
    QList<MemorySettings::Entry> entries() const;
    // DeviceMemory::Editor: refuses an edited number out of range with the
    // range message.
    bool gatherInto(QByteArray* image) override;

signals:
    // A value on this page was refused while another page wrote or
    // exported: the settings window shows this page.
    void refusedWhileHidden();

protected:
    // `wrap`: the number arrows go round at the ends of their ranges.
    CMemorySetPage(int titleId, int dialogId, MemorySettings settings, bool wrap, DataContext& context,
                   DeviceLink& link, DeviceMemory& memory, QWidget* parent);

private:
    void build(bool wrap);
    void showImage();
    void edited(int index);
    void setOutsideMark(int index, const QString& tip);
    QString fileFilter() const;

    DataContext& m_data;
    DeviceLink& m_link;
    DeviceMemory& m_memory;
    MemorySettings m_settings;
    std::vector<QWidget*> m_controls; // one per setting: a QLineEdit or a QComboBox
    std::vector<QWidget*> m_boxes;    // what is enabled and disabled: the edit with its arrows
    std::vector<bool> m_edited;       // one per setting: changed by the operator since shown
    bool m_showing = false;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_read = nullptr;
    QPushButton* m_write = nullptr;
    QLabel* m_size = nullptr;
};
