#pragma once

#include "WebSettings.h"

#include <optional>

#include "InfoPageValues.h"
#include "MySetPage.h"
#include "PageVersions.h"

#include <array>

class CMyColorButton;
class DataContext;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimeEdit;
class SettingsEffects;

// The information page: the settings record's names, thresholds, colours,
// sounds, port, display grid, export and window options. The page only
// copies between its controls and an InfoPageValues; InfoPageSave checks
// and stores them.
class CBaseSetDlg : public CMySetPage
{
    Q_OBJECT

public:
    CBaseSetDlg(DataContext& context, SettingsEffects& effects, QWidget* parent = nullptr);

    void load() override;
    bool save(QString* error) override;

    // The controls' contents as the save takes them.
    InfoPageValues values() const;

    QLineEdit* customerNameEdit() const { return m_customerName; }
    QTimeEdit* thresholdEdit(int stage) const { return m_thresholds[stage]; }
    CMyColorButton* colourButton(int index) const { return m_colours[index]; }
    QComboBox* audioModeCombo(int stage) const { return m_audioModes[stage]; }
    QLineEdit* audioFileEdit(int stage) const { return m_audioFiles[stage]; }
    QComboBox* portCombo() const { return m_port; }
    QLineEdit* deviceAddressEdit() const { return m_deviceAddress; }
    QComboBox* dateFormatCombo() const { return m_dateFormat; }
    QLineEdit* rowsEdit() const { return m_rows; }
    QLineEdit* columnsEdit() const { return m_columns; }
    QComboBox* sortOrderCombo() const { return m_sortOrder; }
    QComboBox* exportPeriodCombo() const { return m_exportPeriod; }
    QLineEdit* exportDirEdit() const { return m_exportDir; }
    QCheckBox* autoRunCheck() const { return m_autoRun; }
    QCheckBox* alwaysOnTopCheck() const { return m_alwaysOnTop; }
    QCheckBox* trayIconCheck() const { return m_trayIcon; }
    QCheckBox* timeRecordCheck() const { return m_timeRecord; }
    QCheckBox* webEnabledCheck() const { return m_webEnabled; }
    QLineEdit* webAddressEdit() const { return m_webAddress; }
    QLineEdit* webPortEdit() const { return m_webPort; }

private:
    // The web view's settings as the page shows them over the stored ones;
    // none, with the field refused, when the port or address cannot stand.
    std::optional<WebSettings> webValues();
    void build();
    void changed();
    QLineEdit* addEdit(const QString& name, int maxLength);
    QComboBox* addCombo(const QString& name);
    QCheckBox* addCheck(int control, const QString& name);
    QWidget* withBrowse(QLineEdit* edit, const QString& buttonName, bool folder);
    static void setText(QLineEdit* edit, const QString& text, int limit);
    static void fillList(QComboBox* combo, int stringId, int value);

    DataContext& m_data;
    // What the page shows of TB_Config, checked by its save.
    PageVersions m_versions{m_data, {QStringLiteral("TB_Config")}};
    SettingsEffects& m_effects;
    bool m_initialised = false;
    std::array<bool, 3> m_thresholdTouched{};

    QLineEdit* m_customerName = nullptr;
    std::array<QTimeEdit*, 3> m_thresholds{};
    std::array<CMyColorButton*, InfoPageValues::ColourCount> m_colours{};
    std::array<QComboBox*, 2> m_audioModes{};
    std::array<QLineEdit*, 2> m_audioFiles{};
    QComboBox* m_port = nullptr;
    QLineEdit* m_deviceAddress = nullptr;
    QComboBox* m_dateFormat = nullptr;
    QLineEdit* m_rows = nullptr;
    QLineEdit* m_columns = nullptr;
    QComboBox* m_sortOrder = nullptr;
    QCheckBox* m_webEnabled = nullptr;
    QLineEdit* m_webAddress = nullptr;
    QLineEdit* m_webPort = nullptr;
    QComboBox* m_exportPeriod = nullptr;
    QLineEdit* m_exportDir = nullptr;
    QCheckBox* m_autoRun = nullptr;
    QCheckBox* m_alwaysOnTop = nullptr;
    QCheckBox* m_trayIcon = nullptr;
    QCheckBox* m_timeRecord = nullptr;
};
