#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class CVarnickDlg;
class DataContext;
class PgListener;
class SettingsEffects;
struct COMMON_CONFIG;

// Brings a configuration change made at another station into the running
// program: the table is read again into memory (reference lists, settings
// record with this station's [Station] values over it, duty timetable) and
// the live views that show it follow (floor plan, display view, window
// settings). While a settings window or the layout editor is open the
// lists stay as they are under it (its pages hold copies and its Apply is
// checked against the tables' versions); the changes wait and are taken
// when it closes.
class SiteConfig : public QObject
{
    Q_OBJECT

public:
    SiteConfig(DataContext& data, CVarnickDlg& window, SettingsEffects& effects, QObject* parent = nullptr);
    ~SiteConfig() override;

    // Every configuration table a station may change.
    static QStringList tables();

    // Takes the changes the site database tells on channel varnick_config,
    // and reads every table again whenever the listener (re)connects, as
    // changes may have been missed meanwhile.
    void follow(PgListener& listener);

    // Whether the program has taken every change told so far.
    bool waiting() const { return !m_pending.isEmpty(); }

public slots:
    // `table` (TB_Caller, TB_Config, ...) changed in the database.
    void tableChanged(const QString& table);
    // Anything may have changed (the listener connected again after missing
    // notifications): every table is read again.
    void reloadAll();
    // A window that edits the configuration opened (true) or closed.
    void setEditing(bool editing);

private:
    void take(const QString& table);
    void reloaded(const QString& table, const COMMON_CONFIG& before);

    DataContext& m_data;
    CVarnickDlg& m_window;
    SettingsEffects& m_effects;
    int m_editing = 0;
    QSet<QString> m_pending;
};
