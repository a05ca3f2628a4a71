#pragma once

#include "TableVersions.h"

#include <QStringList>

#include <functional>

class DataContext;
class QWidget;

// The tables a settings page (or the layout editor) shows and the versions
// it shows them at, read when the page loads, before its rows. A table the
// program holds in memory that changed since memory took it is read into
// memory again first, so a page that shows the memory copy shows the table
// as it is. The page's store checks the versions in its save transaction
// (check()); a save refused because another station changed one of them is
// answered by refused().
class PageVersions
{
public:
    PageVersions(DataContext& data, const QStringList& tables);

    // At the page's load, before its rows are read.
    void read();
    VersionCheck* check() { return &m_check; }
    // After a save that went through: what the program holds of the tables
    // is now at the versions the save left.
    void saved();
    enum class Refusal
    {
        None,  // the save was not refused for a changed table
        Kept,  // refused; the operator keeps the page as it is
        Reload // refused; the operator wants it read again
    };
    // After a save that failed: when it was refused for a changed table, the
    // operator is told which tables changed and offered to reload, and
    // *error is cleared (the operator was told).
    Refusal refusal(QWidget* parent, QString* error);
    // Reads what the program holds of the tables from the database again.
    void reloadData();
    // refusal(), and on Reload reloadData() and then `reloadPage`, which
    // fills the page anew. False when the save was not refused for a
    // changed table (the caller reports the error).
    bool refused(QWidget* parent, QString* error, const std::function<void()>& reloadPage);

    // The operator's name of a table ("the call buttons").
    static QString tableText(const QString& table);
    // The refusal's text for those tables.
    static QString refusalText(const QStringList& tables);

private:
    DataContext& m_data;
    QStringList m_tables;
    VersionCheck m_check;
};
