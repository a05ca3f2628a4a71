/*
 * Builds one control per memory setting from MemorySettings and keeps the controls in step with
 * the shared DeviceMemory image. showImage() loads the image into the controls on every
 * imageChanged, and gatherInto() turns the controls back into bytes through
 * MemorySettings::gather. m_controls, m_boxes and m_edited share the field index. m_showing keeps
 * the page's own filling from counting as an edit. Read and import replace the image, while write
 * and export first call m_memory.gather(this), and a refusal there stops them.
 */
#include "MemorySetPage.h"

#include "Choosers.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "DeviceLink.h"
#include "DeviceMemoryFile.h"
#include "LanguageManager.h"
#include "LedDataProgressDlg.h"
#include "MsgDlg.h"
#include "NumberField.h"
#include "TextFormat.h"
#include "Texts.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int InvalidFile = 645;
constexpr int Import = 1077;
constexpr int Export = 1080;
constexpr int Read = 1067;
constexpr int Write = 1123;
constexpr int ReadId = 891;
constexpr int WrittenId = 892;
constexpr int SavedId = 893;
// The marks of a stored byte outside its control's range.
constexpr int OutsideNumberTip = 881;
constexpr int OutsideListTip = 882;
// The style of a marked control. setOutsideMark applies it together with the tip, or clears both.
const QString OutsideLook = QStringLiteral("background-color: #ffd27a;");

} // namespace

CMemorySetPage::CMemorySetPage(int titleId, int dialogId, MemorySettings settings, bool wrap,
                               DataContext& context, DeviceLink& link, DeviceMemory& memory, QWidget* parent)
    : CMySetPage(titleId, dialogId, parent), m_data(context), m_link(link), m_memory(memory),
      m_settings(std::move(settings))
{
    build(wrap);
    m_memory.attach(this, this);
    connect(&m_memory, &DeviceMemory::imageChanged, this, &CMemorySetPage::showImage);
    // The first fill happens here, so a page created while an image is already held shows it at
    // once.
    showImage();
}

void CMemorySetPage::build(bool wrap)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    auto* body = new QWidget(this);
    body->setMaximumWidth(900);
    outer->addWidget(body);
    outer->addStretch();
    auto* page = new QVBoxLayout(body);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(16);

    // The settings in two columns, top to bottom, then left to right.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Each column holds half the fields, rounded up. 14 fields give 7 rows, so field 7 starts the
    // second column. 13 fields also give 7 rows, which leaves the last cell of the second column
    // empty.
    const int rows = (m_settings.count() + 1) / 2;
    for (int i = 0; i < m_settings.count(); ++i) {
        const MemorySettings::Field& field = m_settings.fields()[static_cast<std::size_t>(i)];
        const int row = i % rows;
        // Each group takes three grid columns: label, control and spacer (column 2 has a minimum
        // width). The second group therefore starts at grid column 3, and column 5 takes the spare
        // width.
        const int column = (i / rows) * 3;
        auto* label = new QLabel(dialogString(dialogId(), field.control), this);
        label->setObjectName(QStringLiteral("label%1").arg(field.control));
        grid->addWidget(label, row, column);
        if (field.isList()) {
            auto* combo = new QComboBox(this);
            combo->setObjectName(QStringLiteral("list%1").arg(field.control));
            combo->addItems(uiString(field.items).split(QLatin1Char('\n')));
            combo->setMinimumWidth(120);
            // The captured index ties this control's signal to its slot in m_edited.
            connect(combo, &QComboBox::currentIndexChanged, this, [this, i] { edited(i); });
            m_controls.push_back(combo);
            m_boxes.push_back(combo);
            grid->addWidget(combo, row, column + 1, Qt::AlignLeft);
        } else {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("edit%1").arg(field.control));
            // Three characters are enough for any byte value.
            edit->setMaxLength(3);
            edit->setFixedWidth(48);
            // The arrows box, not the edit, goes into the grid and is what gets enabled or
            // disabled. For number fields m_boxes and m_controls therefore hold different widgets;
            // for lists they hold the same one.
            QWidget* box = NumberField::withArrows(edit, field.lo, field.hi, this, wrap);
            NumberField::setName(edit, label->text());
            label->setBuddy(box);
            // Typed or stepped with the arrows.
            connect(edit, &QLineEdit::textChanged, this, [this, i] { edited(i); });
            m_controls.push_back(edit);
            m_boxes.push_back(box);
            grid->addWidget(box, row, column + 1, Qt::AlignLeft);
        }
    }
    // One edited flag per control, in field order, all clear until the operator changes something.
    m_edited.assign(m_controls.size(), false);
    grid->setColumnMinimumWidth(2, 32);
    grid->setColumnStretch(5, 1);
    page->addLayout(grid);

    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("memorySizeLabel"));
    page->addWidget(m_size);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    const auto button = [this, buttons](int control, const QString& name) {
        auto* b = new QPushButton(dialogString(dialogId(), control), this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
        buttons->addWidget(b);
        return b;
    };
    m_import = button(Import, QStringLiteral("importButton"));
    m_export = button(Export, QStringLiteral("exportButton"));
    m_read = button(Read, QStringLiteral("readButton"));
    m_write = button(Write, QStringLiteral("writeButton"));
    buttons->addStretch();
    page->addLayout(buttons);
    page->addStretch();

    connect(m_import, &QPushButton::clicked, this, &CMemorySetPage::importFile);
    connect(m_export, &QPushButton::clicked, this, &CMemorySetPage::exportFile);
    connect(m_read, &QPushButton::clicked, this, &CMemorySetPage::read);
    connect(m_write, &QPushButton::clicked, this, &CMemorySetPage::write);
}

QLineEdit* CMemorySetPage::edit(int control) const
{
    return findChild<QLineEdit*>(QStringLiteral("edit%1").arg(control));
}

QComboBox* CMemorySetPage::list(int control) const
{
    return findChild<QComboBox*>(QStringLiteral("list%1").arg(control));
}

void CMemorySetPage::edited(int index)
{
    // Changes that showImage makes itself are not edits.
    if (m_showing)
        return;
    const auto at = static_cast<std::size_t>(index);
    m_edited[at] = true;
    // An edited control no longer shows the device's byte, so its outside mark goes.
    setOutsideMark(index, {});
}

// Marks a control that shows a byte outside its range, with what the device
// holds in its tip; an empty tip takes the mark away.
void CMemorySetPage::setOutsideMark(int index, const QString& tip)
{
    QWidget* control = m_controls[static_cast<std::size_t>(index)];
    // Returns early when the control is already marked or unmarked as wanted.
    if (control->property("outside").toBool() == !tip.isEmpty())
        return;
    control->setProperty("outside", !tip.isEmpty());
    control->setStyleSheet(tip.isEmpty() ? QString() : OutsideLook);
    control->setToolTip(tip);
}

// Looks the control up by its number among the edits, then among the lists. The result is false
// when neither exists.
bool CMemorySetPage::isMarkedOutside(int control) const
{
    const QWidget* shown = edit(control);
    if (!shown)
        shown = list(control);
    return shown && shown->property("outside").toBool();
}

void CMemorySetPage::showImage()
{
    m_showing = true;
    const QByteArray& image = m_memory.image();
    // Loading the image into m_settings gives each field its shown text and item, and tells
    // whether the stored byte lies outside the field's range.
    m_settings.load(image);
    for (int i = 0; i < m_settings.count(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const MemorySettings::Field& field = m_settings.fields()[at];
        const MemorySettings::Entry& shown = m_settings.shown(i);
        // A field the image does not reach is never marked; it is only disabled below.
        const bool marked = shown.outside && m_settings.present(i);
        if (auto* combo = qobject_cast<QComboBox*>(m_controls[at])) {
            // A byte no item stands for shows as its number, after the items.
            while (combo->count() > field.itemCount)
                combo->removeItem(combo->count() - 1);
            if (marked) {
                combo->addItem(shown.text);
                // The added item sits at index itemCount, right after the named items.
                combo->setCurrentIndex(field.itemCount);
            } else {
                combo->setCurrentIndex(shown.item);
            }
            setOutsideMark(i, marked ? formatText(uiString(OutsideListTip), {shown.text}) : QString());
        } else if (auto* edit = qobject_cast<QLineEdit*>(m_controls[at])) {
            edit->setText(shown.text);
            setOutsideMark(i, marked
                                  ? formatText(uiString(OutsideNumberTip), {shown.text, field.lo, field.hi})
                                  : QString());
        }
        m_boxes[at]->setEnabled(m_settings.present(i));
        // The flags restart with each shown image, even for controls whose value did not change.
        m_edited[at] = false;
    }
    m_showing = false;
    // Export and write need an image, while read and import stay enabled.
    m_export->setEnabled(m_memory.hasImage());
    m_write->setEnabled(m_memory.hasImage());
    m_size->setText(m_memory.hasImage() ? formatText(uiString(641), {static_cast<int>(image.size())})
                                        : QString());
}

QList<MemorySettings::Entry> CMemorySetPage::entries() const
{
    QList<MemorySettings::Entry> result;
    for (QWidget* control : m_controls) {
        // result.size() is the index of the control being read, which keeps field and control
        // paired.
        const MemorySettings::Field& field = m_settings.fields()[static_cast<std::size_t>(result.size())];
        MemorySettings::Entry entry;
        if (auto* combo = qobject_cast<QComboBox*>(control))
            entry.item = combo->currentIndex() < field.itemCount ? combo->currentIndex() : -1;
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            entry.text = edit->text();
        entry.edited = m_edited[static_cast<std::size_t>(result.size())];
        result.append(entry);
    }
    return result;
}

bool CMemorySetPage::gatherInto(QByteArray* image)
{
    // gather returns -1 when every entry was taken, or else the index of the first refused field.
    const int refused = m_settings.gather(entries(), image);
    if (refused < 0)
        return true;
    const MemorySettings::Field& field = m_settings.fields()[static_cast<std::size_t>(refused)];
    // A hidden page emits refusedWhileHidden before the refusal message is shown.
    if (!isVisible())
        emit refusedWhileHidden();
    // The refused control gets the range message for field.lo..field.hi.
    NumberField::refuse(qobject_cast<QLineEdit*>(m_controls[static_cast<std::size_t>(refused)]), field.lo,
                        field.hi, this);
    return false;
}

bool CMemorySetPage::read()
{
    // A read sends nothing, so the image argument stays empty.
    CLedDataProgressDlg progress(m_link, m_data.config.DeviceAddress, MemoryTransfer::Mode::Read, {}, this);
    const int result = progress.exec();
    // Any end other than Accepted is reported and leaves the image as it was.
    if (result != QDialog::Accepted) {
        CUploadDlg::reportResult(result, this);
        return false;
    }
    // The accepted read's image replaces the shared one, and its byte count goes into the report.
    m_memory.replace(progress.image());
    m_data.reportDone(formatText(uiString(ReadId), {static_cast<int>(progress.image().size())}));
    return true;
}

bool CMemorySetPage::write()
{
    // Nothing is sent without an image, or when m_memory.gather refuses.
    if (!m_memory.hasImage() || !m_memory.gather(this))
        return false;
    CLedDataProgressDlg progress(m_link, m_data.config.DeviceAddress, MemoryTransfer::Mode::Write,
                                 m_memory.image(), this);
    const int result = progress.exec();
    CUploadDlg::reportResult(result, this);
    if (result != QDialog::Accepted)
        return false;
    // The size reported is that of the image as gathered and sent.
    m_data.reportDone(formatText(uiString(WrittenId), {static_cast<int>(m_memory.image().size())}));
    return true;
}

// Device memory files first, then all files.
QString CMemorySetPage::fileFilter() const
{
    // The extension in any letter case.
    return uiString(652) + QStringLiteral(" (*.[vV][nN][kK]);;") + uiString(653) + QStringLiteral(" (*)");
}

bool CMemorySetPage::importFile()
{
    const QString path = Choosers::openFileName(this, dialogString(dialogId(), Import), QString(),
                                                fileFilter(), uiString(653) + QStringLiteral(" (*)"));
    if (path.isEmpty())
        return false;
    DeviceMemoryFile::Problem problem = DeviceMemoryFile::Problem::None;
    const QByteArray image = DeviceMemoryFile::read(path, &problem);
    // An unreadable file only writes a debug line, and no message is shown.
    if (problem == DeviceMemoryFile::Problem::Unreadable) {
        debugLine(QStringLiteral("Cannot read %1").arg(path));
        return false;
    }
    if (problem != DeviceMemoryFile::Problem::None) {
        // A checksum problem also writes a debug line. Every problem other than an unreadable file
        // shows the invalid-file message.
        if (problem == DeviceMemoryFile::Problem::Checksum)
            debugLine(QStringLiteral("err:114"));
        ShowMessage(InvalidFile, 104, CMsgDlg::MB_OK, this);
        return false;
    }
    // Only a file read without any problem replaces the image.
    m_memory.replace(image);
    return true;
}

bool CMemorySetPage::exportFile()
{
    // Like write(), export needs an image and an accepted gather before the file name is asked
    // for.
    if (!m_memory.hasImage() || !m_memory.gather(this))
        return false;
    const QString path = Choosers::saveFileName(this, dialogString(dialogId(), Export), QString(),
                                                fileFilter(), uiString(653) + QStringLiteral(" (*)"));
    if (path.isEmpty())
        return false;
    QString error;
    if (!DeviceMemoryFile::write(path, m_memory.image(), &error)) {
        ShowMessageText(operatorError(1157, QStringLiteral("%1: %2").arg(path, error)), uiString(104),
                        CMsgDlg::MB_OK, this);
        return false;
    }
    // The report carries the path with native separators, plus the file's folder.
    m_data.reportDone(formatText(uiString(SavedId), {QDir::toNativeSeparators(path)}),
                      QFileInfo(path).absolutePath());
    return true;
}
