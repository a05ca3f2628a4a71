/*
 * Keeps track of the table versions a settings page showed and checks them when the page is saved.
 * read() records the versions at load, and first rereads any table the program holds in memory
 * that has moved on. The store's save transaction compares them through check(). After a
 * successful save, saved() moves the in-memory versions forward. After a refused save, refused()
 * asks the operator whether to reload the tables and the page.
 */
#include "PageVersions.h"

#include "DataContext.h"
#include "DebugOutput.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "TextFormat.h"

namespace {

constexpr int ReloadButton = 910;
constexpr int RefusalText = 911;
constexpr int AndText = 919;

struct TableName
{
    const char* table;
    int textId;
};

constexpr TableName TableNames[] = {
    {"TB_Caller", 912},     {"TB_Layer", 913}, {"TB_Resource", 914}, {"TB_ServiceType", 915},
    {"TB_LedMessage", 916}, {"TB_Users", 917}, {"TB_Onduty", 918},   {"TB_Config", 920},
};

} // namespace

PageVersions::PageVersions(DataContext& data, const QStringList& tables)
    : m_data(data), m_tables(tables), m_check(TableVersions{})
{
}

void PageVersions::read()
{
    TableVersions versions;
    try {
        versions = TableVersions::read(*m_data.db, m_tables);
    } catch (const DbError& e) {
        // Unknown versions refuse the next Apply, as a change would.
        debugLine(e.description());
        // Every table of the page gets -1, so the version check does not match the versions in the
        // database.
        for (const QString& table : m_tables)
            versions.set(table, -1);
        m_check.setExpected(versions);
        return;
    }
    // What the program holds of a table that changed since it was read
    // (its change waits while a settings window is open) is read again
    // first: the page shows the table as it is now.
    for (const QString& table : m_tables) {
        // Only tables in DataContext::heldTables() have a copy in memory to refresh. Other tables
        // keep the version that was just read.
        if (DataContext::heldTables().contains(table) &&
            m_data.versions.version(table) != versions.version(table)) {
            m_data.reloadTable(table);
            // The expected version is the one memory now holds, which is the version that
            // reloadTable() read.
            versions.set(table, m_data.versions.version(table));
        }
    }
    m_check.setExpected(versions);
}

void PageVersions::saved()
{
    for (const QString& table : m_tables) {
        // Tables that are not held in memory have no in-memory version to update.
        if (DataContext::heldTables().contains(table))
            m_data.versions.set(table, m_check.expected().version(table));
    }
}

PageVersions::Refusal PageVersions::refusal(QWidget* parent, QString* error)
{
    // A save that failed for some other reason leaves `error` alone, so the caller can still
    // report it.
    if (!m_check.refused())
        return Refusal::None;
    if (error)
        error->clear();
    // The retry answer carries the reload button's label; only that answer gives Reload, and every
    // other answer keeps the page.
    const int answer = CMsgDlg::run(refusalText(m_check.changed()), uiString(104), CMsgDlg::MB_RETRYCANCEL,
                                    parent, {uiString(ReloadButton), uiString(107)});
    return answer == CMsgDlg::IDRETRY ? Refusal::Reload : Refusal::Kept;
}

void PageVersions::reloadData()
{
    for (const QString& table : m_tables)
        m_data.reloadTable(table);
}

bool PageVersions::refused(QWidget* parent, QString* error, const std::function<void()>& reloadPage)
{
    const Refusal answer = refusal(parent, error);
    if (answer == Refusal::Reload) {
        reloadData();
        if (reloadPage)
            reloadPage();
    }
    return answer != Refusal::None;
}

QString PageVersions::tableText(const QString& table)
{
    for (const TableName& name : TableNames) {
        if (table == QLatin1String(name.table))
            return uiString(name.textId);
    }
    // A table missing from TableNames is shown by its own table name.
    return table;
}

QString PageVersions::refusalText(const QStringList& tables)
{
    QStringList names;
    for (const QString& table : tables)
        names.append(tableText(table));
    QString joined = names.value(0);
    // The names are joined in pairs from the left: A, B and C become the AndText of (the AndText
    // of A and B) and C.
    for (qsizetype i = 1; i < names.size(); ++i)
        joined = formatText(uiString(AndText), {joined, names.at(i)});
    return formatText(uiString(RefusalText), {joined});
}
