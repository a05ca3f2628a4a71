#pragma once

#include "MyListCtrl.h"

#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// Typed rows for a CMyListCtrl: each row owns one record of type Record,
// freed when the list deletes the row (or when the wrapper goes), so no
// window casts item data back to pointers or frees rows by hand. The
// wrapper takes over the list's deletion handler and cell callback.
template <typename Record> class CMyListRows
{
public:
    // The text of a cell, drawn on one line, vertically centred, 5 pixels in.
    using CellText = std::function<QString(const Record& record, int column)>;
    // Draws a cell itself (check marks, colour swatches).
    using CellPainter =
        std::function<void(QPainter& painter, int column, const QRect& cell, const Record& record)>;

    explicit CMyListRows(CMyListCtrl* list) : m_list(list)
    {
        m_list->setDeletionHandler([this](quintptr data) { m_records.erase(data); });
        m_list->setCellCallback([this](QPainter& painter, int column, const QRect& cell, quintptr data) {
            const auto it = m_records.find(data);
            if (it == m_records.end())
                return;
            if (m_painter) {
                m_painter(painter, column, cell, *it->second);
            } else if (m_text) {
                painter.drawText(cell.adjusted(5, 0, 0, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 m_text(*it->second, column));
            }
        });
    }

    ~CMyListRows()
    {
        if (m_list) {
            // The owner is going: its slots must not hear of these rows.
            const QSignalBlocker blocker(m_list.data());
            m_list->setDeletionHandler({});
            m_list->setCellCallback({});
            m_list->deleteAllRows();
        }
    }

    CMyListRows(const CMyListRows&) = delete;
    CMyListRows& operator=(const CMyListRows&) = delete;

    CMyListCtrl* list() const { return m_list; }
    void setCellText(CellText text) { m_text = std::move(text); }
    void setCellPainter(CellPainter painter) { m_painter = std::move(painter); }

    int count() const { return m_list->rowCount(); }

    // Inserts a row before `row` (clamped to 0..count()); returns its index.
    int insert(int row, std::unique_ptr<Record> record, int groupId = CMyListCtrl::NoGroup)
    {
        const auto data = reinterpret_cast<quintptr>(record.get());
        m_records.emplace(data, std::move(record));
        return m_list->insertRow(row, QString(), data, groupId);
    }
    int append(std::unique_ptr<Record> record, int groupId = CMyListCtrl::NoGroup)
    {
        return insert(count(), std::move(record), groupId);
    }
    int append(const Record& record) { return append(std::make_unique<Record>(record)); }

    // The record of a row; nullptr for an index out of range.
    Record* at(int row) const
    {
        const auto it = m_records.find(m_list->itemData(row));
        return it == m_records.end() ? nullptr : it->second.get();
    }
    int indexOf(const Record* record) const { return m_list->findRow(reinterpret_cast<quintptr>(record)); }

    // Replaces the record of a row and redraws it.
    void replace(int row, std::unique_ptr<Record> record)
    {
        const quintptr old = m_list->itemData(row);
        if (!m_records.count(old))
            return;
        const auto data = reinterpret_cast<quintptr>(record.get());
        m_records.emplace(data, std::move(record));
        m_list->setItemData(row, data);
        m_records.erase(old);
        m_list->viewport()->update();
    }

    bool remove(int row) { return m_list->deleteRow(row); }
    void clear() { m_list->deleteAllRows(); }

    // The records in list order.
    std::vector<Record*> records() const
    {
        std::vector<Record*> result;
        result.reserve(static_cast<std::size_t>(count()));
        for (int row = 0; row < count(); ++row)
            result.push_back(at(row));
        return result;
    }
    // The records of the selected rows, in list order.
    std::vector<Record*> selectedRecords() const
    {
        std::vector<Record*> result;
        for (int row : m_list->selectedRows())
            result.push_back(at(row));
        return result;
    }

private:
    QPointer<CMyListCtrl> m_list;
    std::unordered_map<quintptr, std::unique_ptr<Record>> m_records;
    CellText m_text;
    CellPainter m_painter;
};
