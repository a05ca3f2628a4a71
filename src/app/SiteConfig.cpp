/*
 * Brings configuration changes from the database into the running program. tableChanged() filters
 * table names and holds them back while an editing window is open. take() reloads a table unless
 * its stored version already matches. DataContext then calls back into reloaded(), which refreshes
 * whatever shows that table.
 */
#include "SiteConfig.h"

#include "BlockViewDlg.h"
#include "DataContext.h"
#include "LayoutViewDlg.h"
#include "PgListener.h"
#include "SettingsEffects.h"
#include "VarnickDlg.h"

SiteConfig::SiteConfig(DataContext& data, CVarnickDlg& window, SettingsEffects& effects, QObject* parent)
    : QObject(parent), m_data(data), m_window(window), m_effects(effects)
{
    // DataContext holds this one callback; the destructor clears it so a later reload does not
    // call into a destroyed object.
    m_data.onReloaded = [this](const QString& table, const COMMON_CONFIG& before) {
        reloaded(table, before);
    };
    connect(&m_window, &CVarnickDlg::editingConfig, this, &SiteConfig::setEditing);
}

SiteConfig::~SiteConfig()
{
    m_data.onReloaded = nullptr;
}

void SiteConfig::follow(PgListener& listener)
{
    connect(&listener, &PgListener::notified, this, [this](const QString& channel, const QString& payload) {
        // The payload is taken as a table name; names outside tables() are dropped by
        // tableChanged().
        if (channel == QLatin1String("varnick_config"))
            tableChanged(payload);
    });
    connect(&listener, &PgListener::connected, this, &SiteConfig::reloadAll);
}

QStringList SiteConfig::tables()
{
    return {
        QStringLiteral("TB_Caller"),      QStringLiteral("TB_Layer"),      QStringLiteral("TB_Resource"),
        QStringLiteral("TB_ServiceType"), QStringLiteral("TB_LedMessage"), QStringLiteral("TB_Users"),
        QStringLiteral("TB_Onduty"),      QStringLiteral("TB_Config"),     QStringLiteral("TB_LayerPicture")};
}

void SiteConfig::tableChanged(const QString& table)
{
    if (!tables().contains(table))
        return;
    if (m_editing > 0) {
        m_pending.insert(table);
        return;
    }
    take(table);
}

void SiteConfig::reloadAll()
{
    for (const QString& table : tables())
        tableChanged(table);
}

void SiteConfig::setEditing(bool editing)
{
    // Counts open editing windows, so changes wait until the last one closes; an unmatched close
    // never takes the count below zero.
    m_editing = std::max(0, m_editing + (editing ? 1 : -1));
    if (m_editing > 0)
        return;
    // The waiting set is emptied before reloading, and tables are taken in tables() order rather
    // than the set's order.
    const QSet<QString> pending = std::exchange(m_pending, {});
    for (const QString& table : tables()) {
        if (pending.contains(table))
            take(table);
    }
}

void SiteConfig::take(const QString& table)
{
    // Told by the listener's connection while this one may still have to
    // connect again (the server came back): it does so now.
    m_data.db->checkFile();
    // A held table already at the stored version (this station's own save
    // coming back) needs no second read.
    if (DataContext::heldTables().contains(table)) {
        try {
            // Compares this table's stored version with the one held in memory; equal means the
            // held copy is current.
            if (TableVersions::read(*m_data.db, {table}) == m_data.versions.only({table}))
                return;
        } catch (const DbError&) {
            // Read it again: that reports the error.
        }
    }
    // Tables that are not held are always read again.
    m_data.reloadTable(table);
}

void SiteConfig::reloaded(const QString& table, const COMMON_CONFIG& before)
{
    if (table == QLatin1String("TB_Caller") || table == QLatin1String("TB_Layer") ||
        table == QLatin1String("TB_Resource") || table == QLatin1String("TB_LayerPicture")) {
        // The plan holds the buttons and icons of the lists: it is built anew.
        m_window.layoutView()->reload();
        m_window.displayView()->Refresh(true);
    } else if (table == QLatin1String("TB_ServiceType")) {
        m_window.displayView()->Refresh(true);
    } else if (table == QLatin1String("TB_Config")) {
        const COMMON_CONFIG& now = m_data.config;
        // Each setting is applied only when it differs, and settingsApplied() follows once if
        // anything in the record changed; TB_LedMessage, TB_Users and TB_Onduty refresh no view
        // here.
        if (now.ComPort != before.ComPort)
            m_effects.changeComPort(now.ComPort);
        if (now.SortOrder != before.SortOrder)
            m_effects.reorderCalls();
        if (now.AlwaysOnTop != before.AlwaysOnTop)
            m_effects.setAlwaysOnTop(now.AlwaysOnTop != 0);
        if (now.TrayIcon != before.TrayIcon)
            m_effects.setTrayIconShown(now.TrayIcon != 0);
        if (now != before)
            m_effects.settingsApplied();
    }
}
