#pragma once

#include "DataContext.h"

#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// A site with the hand-made table of eight calls, February to April 2026:
//
//  ID date      time      zone     position  type state incharge  response
//  1  20260214  22:30:00  Hall     Table 1    11   2     Ann        60
//  2  20260215  01:15:00  Terrace  O'Neil's   12   5     Bob       300
//  3  20260302  12:00:00  Hall     Table 2    11   2     Zed        30
//  4  20260302  12:00:00  Hall     Table 1    12   5     ''        240
//  5  20260315  08:00:00  Terrace  Table 1    11   2     Ann        45
//  6  20260331  23:50:00  Hall     Table 2    11   2     NULL       20
//  7  20260401  00:10:00  Hall     Table 1    12   2     Bob        90
//  8  20260430  18:00:00  Terrace  Table 1    11   5     Ann       600
//
// Accounts Ann (staff number A01) and Bob (B02); Zed has none. Zones Hall
// (ID 1: Table 1, Table 2) and Terrace (ID 2: Table 1, O'Neil's); service
// types 11 "Water" and 12 "Bill". Calls 3 and 4 share their time stamp.
class CallTable
{
public:
    static constexpr const char* Key = "80264708826";

    // withCalls false: the same site with an empty history.
    explicit CallTable(bool withCalls = true);

    DataContext& data() { return *m_data; }
    Database& db() { return *m_data->db; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DataContext> m_data;
};

// IDs of a query, in its order.
QList<qint64> ids(Database& db, const QString& sql);

// Answers the next message box that is shown modally (not one answered by
// CMsgDlg::setNextAnswer), whenever it comes within a few seconds.
void answerShownMessage(int answer);

// Waits for the read a window started (a count, a page, a statistic, an
// export) to end; true when it ended well or none was running.
template <typename Window> bool settled(Window& window)
{
    if (!window.busy())
        return true;
    QSignalSpy finished(&window, &Window::readFinished);
    if (!finished.wait(60000))
        return false;
    return finished.first().first().toBool();
}
