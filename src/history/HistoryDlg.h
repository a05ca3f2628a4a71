#pragma once

#include "CallRecords.h"
#include "HistoryFilter.h"
#include "MyDialog.h"
#include "MyListRows.h"
#include "ReadConnection.h"
#include "Workbook.h"

#include <functional>
#include <optional>

class BusyBar;
class CMyButton;
class CMyListCtrl;
class Clock;
class DataContext;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The call history: finished calls filtered by date, time of day, response
// time, zone, position, service type and staff, shown page by page; the
// person in charge and the remark of chosen rows can be corrected, and
// every row of the filter exported to a workbook.
//
// A Query counts the rows and fixes the newest row it counted, so calls
// recorded while the window is open shift neither the pages nor the total
// until the next Query. The pages are found by the key of a row already
// shown (next, previous), from either end of the result (first, last) or by
// counting from the nearer end (a typed page).
//
// Every read of the records (count, page, export) runs on a second
// connection off the window thread, one at a time: meanwhile a bar tells
// what is being done and for how long, offers Cancel, and the buttons that
// would start a read are greyed. A cancelled read leaves the window as it
// was before it.
class CHistoryDlg : public CMyDialog
{
    Q_OBJECT

public:
    static constexpr int PageSizes[] = {10, 20, 30, 50, 80, 150, 200};

    CHistoryDlg(DataContext& context, const Clock& clock, QWidget* parent = nullptr);
    ~CHistoryDlg() override;

    // The filter the controls describe; none (after message 712) when a
    // date or response-time range is inverted.
    std::optional<HistoryFilter> filterFromControls();

    // The buttons' actions, after their question where they ask one. A
    // query, a page and an export start a read and return whether they did;
    // readFinished() follows once it has ended.
    bool query();
    bool loadPage(qint64 page);
    void firstPage() { loadPage(1); }
    void previousPage() { loadPage(qint64(m_page) - 1); }
    void nextPage() { loadPage(qint64(m_page) + 1); }
    void lastPage() { loadPage(m_pageCount); }
    void goToTypedPage();
    bool setInchargeOfSelection();
    bool setRemarkOfSelection();
    bool exportHistory();
    // Stops the read running; the window shows what it showed before it.
    void cancelRead();
    bool busy() const;

    qint64 total() const { return m_total; }
    qint32 page() const { return m_page; }
    qint32 pageCount() const { return m_pageCount; }
    const HistoryFilter& filter() const { return m_filter; }
    const CMyListRows<CALL_ITEM>& rows() const { return m_rows; }
    CMyListCtrl* list() const { return m_list; }
    Workbook::HistoryTexts cellTexts() const;
    BusyBar* busyBar() const { return m_busy; }

signals:
    // A read started by query(), loadPage() or exportHistory() has ended;
    // `done` is false when it was cancelled or failed.
    void readFinished(bool done);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void fillChoices();
    void fillPositions();
    void updateEditButtons();
    void updatePageControls();
    void showRows(const QList<CALL_ITEM>& rows);
    // Starts `read` under the busy bar; `done` follows on this thread when
    // it ended well.
    bool startRead(const QString& what, ReadConnection::Read read, std::function<void()> done);
    // From the worker: what the read does now.
    void tellProgress(const QString& what);
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool setTextOfSelection(int questionId, bool incharge, const QString& text);

    DataContext& m_data;
    const Clock& m_clock;
    ReadConnection m_reader;

    QDateEdit* m_dateFrom = nullptr;
    QDateEdit* m_dateTo = nullptr;
    QCheckBox* m_callFromOn = nullptr;
    QTimeEdit* m_callFrom = nullptr;
    QCheckBox* m_callToOn = nullptr;
    QTimeEdit* m_callTo = nullptr;
    QCheckBox* m_responseFromOn = nullptr;
    QTimeEdit* m_responseFrom = nullptr;
    QCheckBox* m_responseToOn = nullptr;
    QTimeEdit* m_responseTo = nullptr;
    QComboBox* m_zone = nullptr;
    QComboBox* m_position = nullptr;
    QComboBox* m_serviceType = nullptr;
    QComboBox* m_servicePerson = nullptr;
    QComboBox* m_incharge = nullptr;
    QLineEdit* m_remark = nullptr;
    QComboBox* m_perPage = nullptr;
    CMyButton* m_query = nullptr;
    CMyButton* m_export = nullptr;
    CMyButton* m_setIncharge = nullptr;
    CMyButton* m_setRemark = nullptr;
    CMyButton* m_first = nullptr;
    CMyButton* m_previous = nullptr;
    CMyButton* m_next = nullptr;
    CMyButton* m_last = nullptr;
    CMyButton* m_go = nullptr;
    QLineEdit* m_pageEdit = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_noCalls = nullptr;
    BusyBar* m_busy = nullptr;
    CMyListCtrl* m_list = nullptr;
    CMyListRows<CALL_ITEM> m_rows;
    QList<qint32> m_zoneIds;

    HistoryFilter m_filter;
    qint64 m_total = 0;
    int m_perPageCaptured = 30;
    qint32 m_page = 0;
    qint32 m_pageCount = 0;
    bool m_queried = false;
    bool m_shownMaximised = false;
};
