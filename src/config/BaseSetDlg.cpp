/*
 * Builds the information page's controls once, copies the settings record and the web settings
 * into them in load(), and copies them back out through values() for InfoPageSave in save().
 * m_initialised is false while load() fills the controls, so the signals that filling raises
 * neither mark the page modified nor mark a threshold as touched. A threshold picker's value is
 * written back only after the operator has changed it. save() checks the web fields first, then
 * stores the record, then the web settings, and handles each outcome itself.
 */
#include "BaseSetDlg.h"

#include "Choosers.h"
#include "DataContext.h"
#include "InfoPageSave.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyColorButton.h"
#include "NumberField.h"
#include "PortList.h"
#include "SettingsEffects.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Every dialogString lookup on this page uses this id, and the base page receives it too.
constexpr int DialogId = 110;
constexpr int SecondsPerDay = 24 * 3600;
// These are only typing limits: setText raises a field's limit when the stored text is longer.
constexpr int CustomerNameLength = COMMON_CONFIG::CustomerNameCapacity - 1;
constexpr int PathLength = COMMON_CONFIG::PathCapacity - 1;

// The label is named "label" plus its control number, for example "label1111", so it can be found
// by that number.
QLabel* label(int control, QWidget* parent)
{
    auto* text = new QLabel(dialogString(DialogId, control), parent);
    text->setObjectName(QStringLiteral("label%1").arg(control));
    return text;
}

} // namespace

// Only the controls are built here; they stay empty until load() fills them.
CBaseSetDlg::CBaseSetDlg(DataContext& context, SettingsEffects& effects, QWidget* parent)
    : CMySetPage(501, DialogId, parent), m_data(context), m_effects(effects)
{
    build();
}

// Each field reports its edits to changed(), which marks the page modified only after load() has
// finished.
QLineEdit* CBaseSetDlg::addEdit(const QString& name, int maxLength)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    connect(edit, &QLineEdit::textChanged, this, &CBaseSetDlg::changed);
    return edit;
}

QComboBox* CBaseSetDlg::addCombo(const QString& name)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    connect(combo, &QComboBox::currentIndexChanged, this, &CBaseSetDlg::changed);
    return combo;
}

QCheckBox* CBaseSetDlg::addCheck(int control, const QString& name)
{
    auto* check = new QCheckBox(dialogString(DialogId, control), this);
    check->setObjectName(name);
    connect(check, &QCheckBox::toggled, this, &CBaseSetDlg::changed);
    return check;
}

// Puts the edit, stretched, beside a browse button. The chooser opens a folder or any file,
// starting from the field's current text.
QWidget* CBaseSetDlg::withBrowse(QLineEdit* edit, const QString& buttonName, bool folder)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* browse = new QPushButton(dialogString(DialogId, 1060), box);
    browse->setObjectName(buttonName);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, [this, edit, folder] {
        const QString chosen = folder ? Choosers::folder(this, dialogString(DialogId, 1112), edit->text())
                                      : Choosers::openFileName(this, dialogString(DialogId, 1050),
                                                               edit->text(), QStringLiteral("*"));
        // An empty result, as from a cancelled chooser, leaves the field as it was.
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return box;
}

void CBaseSetDlg::build()
{
    // On a wide screen the controls keep a readable width at the left.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    auto* body = new QWidget(this);
    body->setMaximumWidth(1000);
    outer->addWidget(body);
    // The stretch after the body takes up any width beyond the body's 1000 pixel maximum.
    outer->addStretch();
    auto* page = new QVBoxLayout(body);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);

    auto* name = new QHBoxLayout();
    m_customerName = addEdit(QStringLiteral("customerNameEdit"), CustomerNameLength);
    name->addWidget(label(1111, this));
    name->addWidget(m_customerName, 1);
    page->addLayout(name);

    // The call states: one row each, with what that state can have.
    auto* stages = new QGridLayout();
    stages->setHorizontalSpacing(10);
    stages->setVerticalSpacing(6);
    // The headers go in columns 1 to 5; column 0 holds each row's label.
    const int headers[] = {1046, 1047, 1048, 1049, 1050};
    for (int i = 0; i < 5; ++i)
        stages->addWidget(label(headers[i], this), 0, i + 1);
    const int rows[] = {1051, 1052, 1053, 1054, 1055};
    // Each of the five rows gets two colour buttons in columns 2 and 3. Only rows 0 to 2 also get
    // a time picker in column 1, and only rows 0 and 1 get a sound mode and file in columns 4 and
    // 5.
    for (int r = 0; r < 5; ++r) {
        stages->addWidget(label(rows[r], this), r + 1, 0);
        if (r < 3) {
            auto* time = new QTimeEdit(this);
            time->setObjectName(QStringLiteral("thresholdEdit%1").arg(r + 1));
            time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            // A time set by load() is ignored here, so only the operator's own change marks the
            // threshold as touched and makes values() write it.
            connect(time, &QTimeEdit::timeChanged, this, [this, r] {
                if (!m_initialised)
                    return;
                m_thresholdTouched[r] = true;
                changed();
            });
            m_thresholds[r] = time;
            stages->addWidget(time, r + 1, 1);
        }
        for (int c = 0; c < 2; ++c) {
            // The left column of buttons holds colours 0 to 4 and the right column holds 5 to 9;
            // for example, row 2's right button is index 2 + 5 = 7.
            const int index = r + c * 5;
            auto* button = new CMyColorButton(this);
            button->setObjectName(QStringLiteral("colourButton%1").arg(index));
            button->setFixedSize(64, 24);
            connect(button, &CMyColorButton::colourPicked, this, &CBaseSetDlg::changed);
            m_colours[index] = button;
            stages->addWidget(button, r + 1, c + 2);
        }
        if (r < 2) {
            m_audioModes[r] = addCombo(QStringLiteral("audioModeCombo%1").arg(r + 1));
            stages->addWidget(m_audioModes[r], r + 1, 4);
            m_audioFiles[r] = addEdit(QStringLiteral("audioFileEdit%1").arg(r + 1), PathLength);
            stages->addWidget(
                withBrowse(m_audioFiles[r], QStringLiteral("audioFileBrowse%1").arg(r + 1), false), r + 1, 5);
        }
    }
    // Column 5 takes the spare width, so the sound file field grows with the page.
    stages->setColumnStretch(5, 1);
    page->addLayout(stages);

    auto* options = new QGridLayout();
    options->setHorizontalSpacing(10);
    options->setVerticalSpacing(8);
    m_port = addCombo(QStringLiteral("portCombo"));
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_deviceAddress = addEdit(QStringLiteral("deviceAddressEdit"), 2);
    m_dateFormat = addCombo(QStringLiteral("dateFormatCombo"));
    // A single digit is enough, because the arrows keep rows and columns between 1 and 8.
    m_rows = addEdit(QStringLiteral("rowsEdit"), 1);
    m_columns = addEdit(QStringLiteral("columnsEdit"), 1);
    m_sortOrder = addCombo(QStringLiteral("sortOrderCombo"));
    m_exportPeriod = addCombo(QStringLiteral("exportPeriodCombo"));
    m_exportDir = addEdit(QStringLiteral("exportDirEdit"), PathLength);
    for (QLineEdit* number : {m_deviceAddress, m_rows, m_columns})
        number->setFixedWidth(48);
    NumberField::setName(m_deviceAddress, dialogString(DialogId, 1043));
    NumberField::setName(m_rows, dialogString(DialogId, 1132));
    NumberField::setName(m_columns, dialogString(DialogId, 1132));

    options->addWidget(label(1113, this), 0, 0);
    options->addWidget(m_port, 0, 1, 1, 3, Qt::AlignLeft);
    options->addWidget(label(1043, this), 1, 0);
    options->addWidget(NumberField::withArrows(m_deviceAddress, 1, 31, this), 1, 1, Qt::AlignLeft);
    options->addWidget(label(1136, this), 2, 0);
    options->addWidget(m_dateFormat, 2, 1, 1, 3, Qt::AlignLeft);
    options->addWidget(label(1132, this), 3, 0);
    auto* grid = new QHBoxLayout();
    grid->setSpacing(6);
    grid->addWidget(NumberField::withArrows(m_rows, 1, 8, this));
    grid->addWidget(new QLabel(QStringLiteral("*"), this));
    grid->addWidget(NumberField::withArrows(m_columns, 1, 8, this));
    grid->addStretch();
    options->addLayout(grid, 3, 1, 1, 3);
    options->addWidget(label(1120, this), 4, 0);
    options->addWidget(m_sortOrder, 4, 1, 1, 3, Qt::AlignLeft);
    options->addWidget(label(1137, this), 5, 0);
    options->addWidget(m_exportPeriod, 5, 1, 1, 3, Qt::AlignLeft);
    options->addWidget(label(1112, this), 6, 0);
    options->addWidget(withBrowse(m_exportDir, QStringLiteral("exportDirBrowse"), true), 6, 1, 1, 3);
    // The web view for phones: switched on here, on its address and port.
    m_webEnabled = new QCheckBox(uiString(1018), this);
    m_webEnabled->setObjectName(QStringLiteral("webEnabledCheck"));
    connect(m_webEnabled, &QCheckBox::toggled, this, &CBaseSetDlg::changed);
    m_webAddress = addEdit(QStringLiteral("webAddressEdit"), 45);
    m_webAddress->setFixedWidth(160);
    // Five characters hold the largest port, 65535.
    m_webPort = addEdit(QStringLiteral("webPortEdit"), 5);
    m_webPort->setFixedWidth(64);
    NumberField::setName(m_webPort, uiString(1017));
    auto* web = new QHBoxLayout();
    web->setSpacing(8);
    web->addWidget(m_webEnabled);
    web->addSpacing(12);
    web->addWidget(new QLabel(uiString(1016), this));
    web->addWidget(m_webAddress);
    web->addSpacing(12);
    web->addWidget(new QLabel(uiString(1017), this));
    web->addWidget(NumberField::withArrows(m_webPort, 1, 65535, this));
    web->addStretch();
    auto* webLabel = new QLabel(uiString(1015), this);
    webLabel->setObjectName(QStringLiteral("webLabel"));
    options->addWidget(webLabel, 7, 0);
    options->addLayout(web, 7, 1, 1, 3);
    options->setColumnStretch(3, 1);
    page->addLayout(options);

    auto* checks = new QGridLayout();
    m_autoRun = addCheck(1114, QStringLiteral("autoRunCheck"));
    m_trayIcon = addCheck(1095, QStringLiteral("trayIconCheck"));
    m_alwaysOnTop = addCheck(1093, QStringLiteral("alwaysOnTopCheck"));
    m_timeRecord = addCheck(1097, QStringLiteral("timeRecordCheck"));
    checks->addWidget(m_autoRun, 0, 0);
    checks->addWidget(m_trayIcon, 0, 1);
    checks->addWidget(m_alwaysOnTop, 1, 0);
    checks->addWidget(m_timeRecord, 1, 1);
    page->addLayout(checks);
    page->addStretch();
}

void CBaseSetDlg::setText(QLineEdit* edit, const QString& text, int limit)
{
    // A stored text longer than the operator may type is shown whole.
    edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

// The items come from one newline-separated string, and each item carries its position as its
// data, so currentData() gives back the stored number.
void CBaseSetDlg::fillList(QComboBox* combo, int stringId, int value)
{
    combo->clear();
    const QStringList items = uiString(stringId).split(QLatin1Char('\n'));
    for (int i = 0; i < items.size(); ++i)
        combo->addItem(items[i], i);
    // A stored number past the items is shown as that number and kept.
    if (value >= items.size() || value < 0)
        combo->addItem(QString::number(value), value);
    combo->setCurrentIndex(combo->findData(value));
}

void CBaseSetDlg::load()
{
    // Records what TB_Config holds now, so that save() can pass m_versions.check() to
    // InfoPageSave.
    m_versions.read();
    // Signals raised while filling must neither mark the page modified nor mark a threshold as
    // touched, and the touched flags from an earlier edit are cleared.
    m_initialised = false;
    m_thresholdTouched = {};
    const COMMON_CONFIG& config = m_data.config;
    const InfoPageValues values = InfoPageValues::fromConfig(config);

    setText(m_customerName, values.customerName, CustomerNameLength);
    m_port->clear();
    // Only the ports that are present are listed; PortList::indexOf picks the stored port among
    // them.
    const QList<PortList::Port> ports = PortList::present(m_data.settings);
    for (const PortList::Port& port : ports)
        m_port->addItem(port.text, port.number);
    m_port->setCurrentIndex(PortList::indexOf(ports, values.comPort));
    setText(m_deviceAddress, values.deviceAddress, 2);
    fillList(m_dateFormat, 511, values.dateFormat);
    setText(m_rows, values.displayRows, 1);
    setText(m_columns, values.displayColumns, 1);
    m_autoRun->setChecked(values.autoRun);
    m_alwaysOnTop->setChecked(values.alwaysOnTop);
    m_trayIcon->setChecked(values.trayIcon);
    m_timeRecord->setChecked(values.timeRecordAfterFinal);
    fillList(m_sortOrder, 514, values.sortOrder);
    fillList(m_exportPeriod, 513, values.exportPeriod);
    setText(m_exportDir, values.exportDir, PathLength);
    for (int i = 0; i < InfoPageValues::ColourCount; ++i)
        m_colours[i]->setColorRef(values.colours[i]);
    for (int i = 0; i < 3; ++i) {
        // A picker shows a time of day: a threshold of a day or more shows
        // its remainder and is written back only when the operator sets it.
        const quint32 seconds = values.thresholds[i].value_or(0);
        // For example, 90000 seconds shows as 90000 % 86400 = 3600, that is 01:00:00; an unset
        // threshold shows as 00:00:00.
        m_thresholds[i]->setTime(QTime(0, 0).addSecs(static_cast<int>(seconds % SecondsPerDay)));
    }
    for (int i = 0; i < 2; ++i) {
        fillList(m_audioModes[i], 512, values.audioModes[i]);
        setText(m_audioFiles[i], values.audioFiles[i], PathLength);
    }
    // The web view's settings come from the settings store, not from the config record.
    const WebSettings web = WebSettings::read(m_data.settings);
    m_webEnabled->setChecked(web.enabled);
    m_webAddress->setText(web.address);
    m_webPort->setText(QString::number(web.port));
    // From here on, every control change marks the page modified.
    m_initialised = true;
}

std::optional<WebSettings> CBaseSetDlg::webValues()
{
    // Starting from the stored settings keeps any fields the page does not show.
    WebSettings web = WebSettings::read(m_data.settings);
    web.enabled = m_webEnabled->isChecked();
    // A port outside 1 to 65535, or one that does not parse, is refused at its field, and nothing
    // is saved.
    const std::optional<int> port = NumberField::parse(m_webPort->text(), 1, 65535);
    if (!port) {
        NumberField::refuse(m_webPort, 1, 65535, this);
        return std::nullopt;
    }
    web.port = static_cast<quint16>(*port);
    web.address = m_webAddress->text().trimmed();
    // An empty address is accepted; any other address must parse as an IPv4 or IPv6 address.
    if (!web.address.isEmpty() && QHostAddress(web.address).isNull()) {
        ShowMessageText(uiString(1021), uiString(NumberField::RangeCaption), CMsgDlg::MB_OK, this);
        m_webAddress->setFocus();
        return std::nullopt;
    }
    return web;
}

void CBaseSetDlg::changed()
{
    if (m_initialised)
        setModified(true);
}

InfoPageValues CBaseSetDlg::values() const
{
    InfoPageValues values;
    values.customerName = m_customerName->text();
    for (int i = 0; i < 3; ++i) {
        // An untouched threshold is left empty, so a stored threshold of a day or more is not
        // replaced by the remainder its picker shows.
        if (m_thresholdTouched[i])
            values.thresholds[i] = static_cast<quint32>(QTime(0, 0).secsTo(m_thresholds[i]->time()));
    }
    for (int i = 0; i < InfoPageValues::ColourCount; ++i)
        values.colours[i] = m_colours[i]->colorRef();
    for (int i = 0; i < 2; ++i) {
        values.audioModes[i] = m_audioModes[i]->currentData().toInt();
        values.audioFiles[i] = m_audioFiles[i]->text();
    }
    // With no port selected, -1 is passed on.
    values.comPort = m_port->currentIndex() < 0 ? -1 : m_port->currentData().toInt();
    values.deviceAddress = m_deviceAddress->text();
    values.displayRows = m_rows->text();
    values.displayColumns = m_columns->text();
    values.dateFormat = m_dateFormat->currentData().toInt();
    values.sortOrder = m_sortOrder->currentData().toInt();
    values.exportPeriod = m_exportPeriod->currentData().toInt();
    values.exportDir = m_exportDir->text();
    values.autoRun = m_autoRun->isChecked();
    values.alwaysOnTop = m_alwaysOnTop->isChecked();
    values.trayIcon = m_trayIcon->isChecked();
    values.timeRecordAfterFinal = m_timeRecord->isChecked();
    return values;
}

// An unmodified page saves nothing and succeeds.
bool CBaseSetDlg::save(QString* error)
{
    if (!isModified())
        return true;
    // The web fields are checked before InfoPageSave runs, so a bad port or address stops the save
    // before anything is written.
    const std::optional<WebSettings> web = webValues();
    if (!web) {
        // A cleared error tells the caller that the message has already been shown.
        if (error)
            error->clear();
        return false;
    }
    InfoPageSave saver(m_data.config, *m_data.db, m_effects, m_versions.check(), &m_data.settings);
    const InfoPageSave::Outcome outcome = saver.save(values());
    switch (outcome.result) {
    case InfoPageSave::Result::Refused:
        ShowMessageText(outcome.message, uiString(NumberField::RangeCaption), CMsgDlg::MB_OK, this);
        if (error)
            error->clear();
        return false;
    case InfoPageSave::Result::DatabaseFailed:
        if (error)
            *error = outcome.message;
        // The callback given here reloads the page from the stored values and clears the modified
        // mark.
        m_versions.refused(this, error, [this] {
            load();
            setModified(false);
        });
        return false;
    case InfoPageSave::Result::Saved:
        m_versions.saved();
        break;
    }
    // The record is stored now, so later picker changes count as new edits.
    m_thresholdTouched = {};
    // The web settings are written, and the web view told of the change, only when they differ
    // from the stored ones. If that write fails, the record is already saved but the page stays
    // modified.
    if (*web != WebSettings::read(m_data.settings)) {
        QString why;
        if (!web->save(m_data.settings, &why)) {
            if (error)
                *error = why;
            return false;
        }
        m_effects.webViewChanged();
    }
    if (!outcome.warning.isEmpty()) {
        ShowMessageText(outcome.warning, uiString(104), CMsgDlg::MB_OK, this);
        // The signal blocker keeps this correction from marking the page modified again; the box
        // then shows the AutoRun value the record actually holds.
        const QSignalBlocker quiet(m_autoRun);
        m_autoRun->setChecked(m_data.config.AutoRun != 0);
    }
    setModified(false);
    return true;
}
