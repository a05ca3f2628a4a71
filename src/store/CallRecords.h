#pragma once

#include "CallItem.h"
#include "HistoryFilter.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class Database;
class Statement;

// The call history, TB_CallRecord: finished calls written by the monitor, the
// pages of the history browser and its edits. Pages run newest first, in the
// order CallDate DESC, CallTime DESC, ID DESC, and are found by the key of a
// row already shown rather than by counting rows, so that a page costs the
// same at any depth and rows written meanwhile do not shift the pages.
// Every call that fails throws DbError.
class CallRecords
{
public:
    // Where a row stands in the order.
    struct Key
    {
        qint32 callDate = 0;
        quint32 callTime = 0;
        qint64 id = 0;
    };
    static Key keyOf(const CALL_ITEM& record);

    explicit CallRecords(Database& db);
    ~CallRecords();

    // Writes a finished call; returns the new row's ID.
    qint64 insert(const CALL_ITEM& call);
    // Writes the rows in one transaction, in their order, without waiting for
    // a lock another connection holds: when the database is busy or refuses
    // a row, DbError comes at once and none of the rows is written.
    // `alsoWrite`, when given, runs inside the same transaction; so does
    // `wanted`, asked of each row before it is written (a row it turns down
    // is left out).
    void insertWithoutWaiting(const QList<CALL_ITEM>& rows, const std::function<void()>& alsoWrite = {},
                              const std::function<bool(const CALL_ITEM&)>& wanted = {});

    qint64 count(const HistoryFilter& filter);
    // The ID of the newest row written so far; 0 for an empty table.
    qint64 newestId();

    // Every row of the filter, newest first, handed to `row` one at a time
    // until it returns false. For exports: nothing is gathered in memory.
    void forEach(const HistoryFilter& filter, const std::function<bool(const CALL_ITEM&)>& row);

    // Pages of at most n rows, in display order.
    QList<CALL_ITEM> firstPage(const HistoryFilter& filter, int n);
    // The rows after `after` (older ones).
    QList<CALL_ITEM> nextPage(const HistoryFilter& filter, int n, const Key& after);
    // The rows before `before` (newer ones).
    QList<CALL_ITEM> previousPage(const HistoryFilter& filter, int n, const Key& before);
    // The last page of `total` rows holds what is left over by full pages, so
    // that paging back from it meets the pages paged forward from the first.
    QList<CALL_ITEM> lastPage(const HistoryFilter& filter, int n, qint64 total);
    // n rows from row `offset` on (0 is the newest), for going to a page by number.
    QList<CALL_ITEM> pageAt(const HistoryFilter& filter, int n, qint64 offset);
    // n rows (in display order) that end `offset` rows before the oldest
    // one: pages near the end are found from there, at half the cost.
    QList<CALL_ITEM> pageFromOldest(const HistoryFilter& filter, int n, qint64 offset);

    // Set one column of the given rows; return how many rows changed. Texts
    // are cut to the capacities of the record.
    int setProcPersonnel(const QList<qint64>& ids, const QString& text);
    int setRemark(const QList<qint64>& ids, const QString& text);

private:
    // Whether the filter can be answered from the calls-per-day table.
    bool byDayCounts(const HistoryFilter& filter);
    // The count of a filter by dates and a zone alone, or dates and a
    // position alone, from the calls per day of each; nullopt for any other
    // filter, or when those counts are not kept.
    std::optional<qint64> countByPlace(const HistoryFilter& filter);
    // The key of the row `offset` rows from the newest (or the oldest) one of
    // a filter on dates alone, found through the calls per day. Nothing when
    // the offset lies past the end (`pastEnd` set) or the day's rows do not
    // agree with its count (`pastEnd` clear).
    std::optional<Key> keyAt(const HistoryFilter& filter, qint64 offset, bool newestFirst, bool* pastEnd);
    // n rows from `offset` rows after the newest (or before the oldest) one on.
    QList<CALL_ITEM> pageByOffset(const HistoryFilter& filter, int n, qint64 offset, bool newestFirst);
    QList<CALL_ITEM> readPage(const QString& keyCondition, const Key* key, const HistoryFilter& filter,
                              bool newestFirst, int limit, qint64 offset = 0);
    int setText(const char* column, const QList<qint64>& ids, const QString& text);

    Database& m_db;
    std::optional<bool> m_dayCounts;
    std::optional<bool> m_placeCounts;
    std::unique_ptr<Statement> m_insert; // prepared at the first insert, kept for the next ones
};
