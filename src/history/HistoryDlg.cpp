/*
 * Shows the call history window: the filter controls, a list of one page of calls, a pager and a
 * busy bar with Cancel. A Query turns the controls into a HistoryFilter, then counts the matching
 * calls and reads their first page on the reader's worker. The page buttons build a PageRequest
 * that readPage answers from that worker. Export writes a workbook the same way. Every read goes
 * through startRead. Its results are kept in shared holders and copied into m_filter, m_total,
 * m_page and m_pageCount only in the completion on the window thread. Remark and person-in-charge
 * edits instead write through the main connection at once and patch the rows shown.
 */
#include "HistoryDlg.h"

#include "BusyBar.h"
#include "Clock.h"
#include "DataContext.h"
#include "DateText.h"
#include "ExportTask.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "MyListCtrl.h"
#include "TextField.h"
#include "Texts.h"
#include "ZoneChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>

namespace {

constexpr int kDialog = 132;

// What a read does, for the busy bar.
constexpr int kCounting = 860;
constexpr int kReadingPage = 861;
constexpr int kWritingWorkbook = 863;
constexpr int kWrittenRows = 870;
// What a Query found.
constexpr int kCallsAndPages = 865;
constexpr int kCallsOnePage = 866;
constexpr int kOneCall = 869;
constexpr int kNoCalls = 867;

// Seconds since midnight: 01:02:03 gives 3600 + 120 + 3 = 3723.
quint32 seconds(const QTime& time)
{
    return quint32(time.hour() * 3600 + time.minute() * 60 + time.second());
}

std::optional<quint32> ticked(const QCheckBox* box, const QTimeEdit* edit)
{
    // An unticked box leaves that bound out of the filter, whatever time its edit still holds.
    if (!box->isChecked())
        return std::nullopt;
    return seconds(edit->time());
}

// A page typed by the operator: digits only, else 0 (which loads page 1);
// a number too large for any page becomes the largest one.
qint64 typedPage(const QString& text)
{
    // Surrounding spaces are dropped first, so " 12 " is page 12, while "1a" or "-3" give 0.
    const QString digits = text.trimmed();
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return 0;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // toLongLong fails only on overflow here, as the text is all digits; loadPage then clamps the
    // maximum to the last page.
    return ok ? value : std::numeric_limits<qint64>::max();
}

// What the window knows of its result when it asks for a page: a copy, as
// the page is read on the worker.
struct PageRequest
{
    HistoryFilter filter;
    int perPage = 0;
    qint64 total = 0;
    qint32 page = 0;
    // The page the list shows now; readPage compares it with page to spot a one-page step.
    qint32 shownPage = 0;
    qint32 pageCount = 0;
    // Keys of the first and last rows shown; both are empty when the list shows no rows.
    std::optional<CallRecords::Key> firstShown;
    std::optional<CallRecords::Key> lastShown;
};

QList<CALL_ITEM> readPage(Database& db, const PageRequest& r)
{
    CallRecords records(db);
    const int n = r.perPage;
    if (r.page == 1)
        return records.firstPage(r.filter, n);
    // The last page also gets the total, since it may hold fewer than n rows.
    if (r.page == r.pageCount)
        return records.lastPage(r.filter, n, r.total);
    // A one-page step continues from the key of the edge row shown, with no offset to skip.
    if (r.lastShown && r.page == r.shownPage + 1)
        return records.nextPage(r.filter, n, *r.lastShown);
    if (r.firstShown && r.page == r.shownPage - 1)
        return records.previousPage(r.filter, n, *r.firstShown);

    // Any other page: counted from the nearer end of the result. It is a
    // full page, since the last one was handled above.
    const qint64 fromNewest = qint64(r.page - 1) * n;
    // With total 1000 and n 30, page 20 gives fromNewest 570 and fromOldest 400, so it is read 400
    // rows in from the oldest; page 5 gives 120 against 850 and is read 120 rows in from the
    // newest.
    const qint64 fromOldest = r.total - fromNewest - n;
    return fromNewest <= fromOldest ? records.pageAt(r.filter, n, fromNewest)
                                    : records.pageFromOldest(r.filter, n, fromOldest);
}

// "12,345 calls, 618 pages".
QString foundText(qint64 total, qint64 pages)
{
    // Exactly one call has its own text, and a single page of several calls leaves the page count
    // out.
    if (total == 1)
        return uiString(kOneCall);
    if (pages == 1)
        return fillMarks(uiString(kCallsOnePage), {groupedNumber(total)});
    return fillMarks(uiString(kCallsAndPages), {groupedNumber(total), groupedNumber(pages)});
}

} // namespace

CHistoryDlg::CHistoryDlg(DataContext& context, const Clock& clock, QWidget* parent)
    : CMyDialog(parent), m_data(context), m_clock(clock), m_reader(context, this),
      m_list(new CMyListCtrl(this)), m_rows(m_list)
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(dialogString(kDialog));
    setFrameStyle(true, true, true, true, true);
    buildControls();
    fillChoices();

    // The cell texts are taken once, so the list shows the type names as they were when the window
    // was built.
    const Workbook::HistoryTexts texts = cellTexts();
    m_rows.setCellText([texts](const CALL_ITEM& record, int column) {
        return Workbook::historyCell(record, column, texts);
    });
    // Header text id and width per column, with the headers in the same order as
    // ExportTask::historyTexts lists them.
    const std::pair<int, int> columns[] = {{214, 100}, {215, 80},  {216, 100}, {217, 150},
                                           {218, 100}, {219, 130}, {221, 100}, {223, 130},
                                           {220, 80},  {222, 140}, {224, 300}};
    for (const auto& [header, width] : columns)
        m_list->insertColumn(m_list->columnCount(), uiString(header), width);
    // No Query has run yet: with m_total 0 and m_queried false the pager starts greyed, with no
    // count and no empty-result text.
    updatePageControls();
    updateEditButtons();
}

CHistoryDlg::~CHistoryDlg()
{
    // Asks any running read to stop, since its work and its completion capture this window.
    m_reader.cancel();
}

bool CHistoryDlg::busy() const
{
    return m_reader.busy();
}

Workbook::HistoryTexts CHistoryDlg::cellTexts() const
{
    return ExportTask::historyTexts(m_data);
}

void CHistoryDlg::buildControls()
{
    const auto label = [this](int control) {
        auto* text = new QLabel(dialogString(kDialog, control), this);
        return text;
    };
    const auto timeEdit = [this](const QString& name) {
        auto* box = new QCheckBox(this);
        box->setObjectName(name + QLatin1String("On"));
        auto* edit = new QTimeEdit(this);
        edit->setObjectName(name);
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        edit->setEnabled(false);
        // The time edit follows its box; it starts disabled to match the unticked box.
        connect(box, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        return std::make_pair(box, edit);
    };
    const auto timeRow = [this](QCheckBox* box, QTimeEdit* edit) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(box);
        layout->addWidget(edit, 1);
        return row;
    };
    const auto combo = [this](const QString& name, bool editable) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setEditable(editable);
        // A typed name that matches nothing filters, but joins no list.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(150);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        return box;
    };
    const auto button = [this](const QString& name, int normal, int hot, int disabled, int control) {
        auto* b = new CMyButton(this);
        b->setObjectName(name);
        b->setImages(normal, hot, disabled);
        // A control id of 0 leaves only the images, as on the pager arrows and Go.
        if (control)
            b->setText(dialogString(kDialog, control));
        return b;
    };

    const QString pickerFormat = DateText::pickerDateFormat(m_data.config.DateFormat);
    // Both dates start at the clock's today, so the first Query covers that one day.
    const QDate today = m_clock.now().date();
    m_dateFrom = new QDateEdit(today, this);
    m_dateFrom->setObjectName(QStringLiteral("dateFrom"));
    m_dateTo = new QDateEdit(today, this);
    m_dateTo->setObjectName(QStringLiteral("dateTo"));
    for (QDateEdit* edit : {m_dateFrom, m_dateTo}) {
        edit->setDisplayFormat(pickerFormat);
        edit->setCalendarPopup(true);
    }
    std::tie(m_callFromOn, m_callFrom) = timeEdit(QStringLiteral("callFrom"));
    std::tie(m_callToOn, m_callTo) = timeEdit(QStringLiteral("callTo"));
    std::tie(m_responseFromOn, m_responseFrom) = timeEdit(QStringLiteral("responseFrom"));
    std::tie(m_responseToOn, m_responseTo) = timeEdit(QStringLiteral("responseTo"));
    m_zone = combo(QStringLiteral("zone"), true);
    m_position = combo(QStringLiteral("position"), true);
    m_serviceType = combo(QStringLiteral("serviceType"), false);
    m_servicePerson = combo(QStringLiteral("servicePerson"), false);
    m_incharge = combo(QStringLiteral("incharge"), false);
    m_remark = new QLineEdit(this);
    m_remark->setObjectName(QStringLiteral("remark"));
    m_remark->setMaxLength(CALL_ITEM::RemarkCapacity - 1);
    m_perPage = combo(QStringLiteral("perPage"), false);
    m_perPage->setMinimumWidth(80);
    for (int size : PageSizes)
        m_perPage->addItem(QString::number(size), size);
    // Index 2 of PageSizes is 30, the same as the starting m_perPageCaptured.
    m_perPage->setCurrentIndex(2);

    m_query = button(QStringLiteral("queryButton"), 280, 279, 278, 1078);
    m_export = button(QStringLiteral("exportButton"), 277, 276, 0, 1160);
    m_setIncharge = button(QStringLiteral("setInchargeButton"), 283, 282, 281, 1159);
    m_setRemark = button(QStringLiteral("setRemarkButton"), 283, 282, 281, 1081);
    m_first = button(QStringLiteral("firstButton"), 263, 262, 261, 0);
    m_previous = button(QStringLiteral("previousButton"), 275, 274, 273, 0);
    m_next = button(QStringLiteral("nextButton"), 272, 271, 270, 0);
    m_last = button(QStringLiteral("lastButton"), 266, 265, 264, 0);
    m_go = button(QStringLiteral("goButton"), 269, 268, 267, 0);
    for (CMyButton* b : {m_first, m_previous, m_next, m_last, m_go})
        b->setFixedSize(24, 26);
    m_pageEdit = new QLineEdit(this);
    m_pageEdit->setObjectName(QStringLiteral("pageEdit"));
    m_pageEdit->setFixedSize(70, 24);
    m_pageEdit->setMaxLength(12);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_list->setObjectName(QStringLiteral("historyList"));
    // An empty result says so in the middle of the list.
    m_noCalls = new QLabel(uiString(kNoCalls), m_list->viewport());
    m_noCalls->setObjectName(QStringLiteral("noCallsLabel"));
    m_noCalls->setAlignment(Qt::AlignCenter);
    m_noCalls->hide();
    m_list->viewport()->installEventFilter(this);
    m_busy = new BusyBar(m_clock, this);

    // Filter controls in four columns of label and field.
    auto* filters = new QGridLayout();
    filters->setHorizontalSpacing(10);
    filters->setVerticalSpacing(8);
    // Each pair takes two grid columns: pair 2 puts its caption in column 4 and its field in
    // column 5.
    const auto place = [&](int row, int pair, QWidget* caption, QWidget* field) {
        filters->addWidget(caption, row, pair * 2, Qt::AlignRight | Qt::AlignVCenter);
        filters->addWidget(field, row, pair * 2 + 1);
    };
    place(0, 0, label(1085), m_dateFrom);
    place(0, 1, label(1086), m_dateTo);
    place(0, 2, label(1047), m_zone);
    place(0, 3, label(1089), m_position);
    place(1, 0, label(1087), timeRow(m_callFromOn, m_callFrom));
    place(1, 1, label(1088), timeRow(m_callToOn, m_callTo));
    place(1, 2, label(1020), m_serviceType);
    place(1, 3, label(1155), m_servicePerson);
    place(2, 0, label(1092), timeRow(m_responseFromOn, m_responseFrom));
    place(2, 1, label(1094), timeRow(m_responseToOn, m_responseTo));
    place(2, 2, label(1156), m_incharge);
    place(2, 3, label(1163), m_perPage);
    // Only the field columns 1, 3, 5 and 7 stretch, so the captions keep their natural width.
    for (int column = 1; column < 8; column += 2)
        filters->setColumnStretch(column, 1);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(12);
    actions->addWidget(label(1051));
    actions->addWidget(m_remark, 1);
    actions->addWidget(m_setRemark);
    actions->addWidget(m_setIncharge);
    actions->addSpacing(24);
    actions->addWidget(m_query);
    actions->addWidget(m_export);

    auto* pageBar = new QHBoxLayout();
    pageBar->setSpacing(12);
    pageBar->addWidget(m_pageLabel, 1);
    for (QWidget* w : {static_cast<QWidget*>(m_first), static_cast<QWidget*>(m_previous),
                       static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_last)})
        pageBar->addWidget(w);
    pageBar->addSpacing(12);
    pageBar->addWidget(m_pageEdit);
    pageBar->addWidget(m_go);
    pageBar->addSpacing(12);
    pageBar->addWidget(m_busy, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(10);
    layout->addLayout(filters);
    layout->addLayout(actions);
    layout->addWidget(m_list, 1);
    layout->addLayout(pageBar);

    // A new zone refills the positions. A change of person in charge or of selection rechecks the
    // edit buttons.
    connect(m_zone, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { fillPositions(); });
    connect(m_incharge, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { updateEditButtons(); });
    connect(m_list, &CMyListCtrl::selectionChanged, this, [this] { updateEditButtons(); });
    connect(m_query, &CMyButton::clicked, this, [this] { query(); });
    connect(m_export, &CMyButton::clicked, this, [this] { exportHistory(); });
    connect(m_first, &CMyButton::clicked, this, [this] { firstPage(); });
    connect(m_previous, &CMyButton::clicked, this, [this] { previousPage(); });
    connect(m_next, &CMyButton::clicked, this, [this] { nextPage(); });
    connect(m_last, &CMyButton::clicked, this, [this] { lastPage(); });
    connect(m_go, &CMyButton::clicked, this, [this] { goToTypedPage(); });
    connect(m_pageEdit, &QLineEdit::returnPressed, this, [this] { goToTypedPage(); });
    connect(m_setIncharge, &CMyButton::clicked, this, [this] { setInchargeOfSelection(); });
    connect(m_setRemark, &CMyButton::clicked, this, [this] { setRemarkOfSelection(); });
    connect(m_busy, &BusyBar::cancelRequested, this, [this] { cancelRead(); });
}

bool CHistoryDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps the empty-result label the same size as the viewport it covers.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        m_noCalls->setGeometry(m_list->viewport()->rect());
    return CMyDialog::eventFilter(watched, event);
}

void CHistoryDlg::fillChoices()
{
    // Row 0 carries no key; filterFromControls ignores the box while it is chosen.
    m_serviceType->addItem(uiString(113));
    std::vector<const SERVICE_TYPE_ITEM*> types;
    for (const auto& type : m_data.lists.serviceTypes())
        types.push_back(type.get());
    Texts::sortByName(&types, [](const SERVICE_TYPE_ITEM* type) { return type->Type; });
    for (const SERVICE_TYPE_ITEM* type : types)
        m_serviceType->addItem(type->Type, type->KeyCode);

    for (QComboBox* box : {m_servicePerson, m_incharge})
        box->addItem(uiString(113));
    m_zone->clear();
    m_zoneIds.clear();
    try {
        // The names are read on the window thread through the main connection, unlike the record
        // reads, which go through m_reader.
        Statement users =
            m_data.db->prepare(QStringLiteral("SELECT UName FROM TB_Users ORDER BY lower(UName)"));
        QStringList names;
        while (users.next())
            names.append(users.text(0));
        Texts::sortNames(&names);
        m_servicePerson->addItems(names);
        m_incharge->addItems(names);
        addZoneChoices(*m_data.db, m_zone, &m_zoneIds);
    } catch (const DbError&) {
        // The choices read so far stay; the filter still works by typed text.
    }
    // No zone is chosen at first, so the zone filter starts as empty text and the position box
    // stays empty.
    m_zone->setCurrentIndex(-1);
    m_zone->setEditText(QString());
}

void CHistoryDlg::fillPositions()
{
    m_position->clear();
    const int index = m_zone->currentIndex();
    // m_zoneIds runs parallel to the zone rows. A typed zone that matches no row has index -1 and
    // leaves the positions empty.
    if (index < 0 || index >= m_zoneIds.size())
        return;
    const qint32 layer = m_zoneIds[index];
    QStringList names;
    for (const auto& caller : m_data.lists.callers()) {
        if (caller->LayerID == layer)
            names.append(caller->SName);
    }
    Texts::sortNames(&names);
    m_position->addItems(names);
    m_position->setCurrentIndex(-1);
    m_position->setEditText(QString());
}

std::optional<HistoryFilter> CHistoryDlg::filterFromControls()
{
    const QDate from = m_dateFrom->date();
    const QDate to = m_dateTo->date();
    HistoryFilter filter;
    // Packed as year*10000 + month*100 + day, dates compare as plain integers in calendar order.
    filter.dateFrom = from.year() * 10000 + from.month() * 100 + from.day();
    filter.dateTo = to.year() * 10000 + to.month() * 100 + to.day();
    filter.callTimeFrom = ticked(m_callFromOn, m_callFrom);
    filter.callTimeTo = ticked(m_callToOn, m_callTo);
    // Zone and position pass whatever text the editable boxes show, whether or not it names a
    // listed entry.
    filter.zone = m_zone->currentText();
    filter.position = m_position->currentText();
    if (m_serviceType->currentIndex() > 0)
        filter.serviceKey = m_serviceType->currentData().toInt();
    filter.responseFrom = ticked(m_responseFromOn, m_responseFrom);
    filter.responseTo = ticked(m_responseToOn, m_responseTo);
    // Index 0 is the leading entry from fillChoices; it sets no person, so the filter does not
    // restrict on it.
    if (m_servicePerson->currentIndex() > 0)
        filter.servicePerson = m_servicePerson->currentText();
    if (m_incharge->currentIndex() > 0)
        filter.inchargePerson = m_incharge->currentText();
    // Both checks run before any read, so an inverted range never reaches the database.
    if (filter.dateTo < filter.dateFrom || !filter.responseWindowValid()) {
        ShowMessage(712, 103, CMsgDlg::MB_OK, this);
        return std::nullopt;
    }
    return filter;
}

bool CHistoryDlg::query()
{
    if (busy())
        return false;
    std::optional<HistoryFilter> filter = filterFromControls();
    if (!filter)
        return false;
    const int perPage = m_perPage->currentData().toInt();
    // Shared by the worker lambda and the completion, so the results outlive this call while the
    // members stay as they were.
    struct Found
    {
        HistoryFilter filter;
        qint64 total = 0;
        QList<CALL_ITEM> rows;
    };
    auto found = std::make_shared<Found>();
    found->filter = *filter;
    return startRead(
        uiString(kCounting),
        [this, found, perPage, reading = uiString(kReadingPage)](Database& db) {
            CallRecords records(db);
            // The newest id is fixed before counting, so the count and the first page see the same
            // rows.
            found->filter.newestId = records.newestId();
            found->total = records.count(found->filter);
            if (found->total > 0) {
                // Queued to the window thread by tellProgress, since this lambda runs on the
                // worker.
                tellProgress(reading);
                found->rows = records.firstPage(found->filter, perPage);
            }
        },
        // Only a read that ended well changes anything: a failure or a
        // cancel keeps the previous list, filter and page.
        [this, found, perPage] {
            m_filter = found->filter;
            m_total = found->total;
            m_perPageCaptured = perPage;
            // Rounds up: 61 calls at 30 per page give 60 / 30 + 1 = 3 pages; 60 calls give 2.
            const qint64 pages = m_total > 0 ? (m_total - 1) / perPage + 1 : 0;
            // Capped so the page count fits the qint32 page fields.
            m_pageCount = qint32(std::min<qint64>(pages, std::numeric_limits<qint32>::max()));
            m_page = m_total > 0 ? 1 : 0;
            m_queried = true;
            showRows(found->rows);
            updatePageControls();
        });
}

bool CHistoryDlg::loadPage(qint64 wanted)
{
    // Paging needs a Query that found calls; without one nothing is read.
    if (m_total <= 0 || busy())
        return false;
    PageRequest request;
    request.filter = m_filter;
    request.perPage = m_perPageCaptured;
    request.total = m_total;
    // Clamped to 1..m_pageCount: a typed 0 loads page 1, and a huge number loads the last page.
    request.page = qint32(std::clamp<qint64>(wanted, 1, m_pageCount));
    request.shownPage = m_page;
    request.pageCount = m_pageCount;
    // Edge keys exist only while rows are shown; without them readPage reads by offset.
    if (m_rows.count() > 0) {
        request.firstShown = CallRecords::keyOf(*m_rows.at(0));
        request.lastShown = CallRecords::keyOf(*m_rows.at(m_rows.count() - 1));
    }
    auto rows = std::make_shared<QList<CALL_ITEM>>();
    return startRead(
        uiString(kReadingPage), [request, rows](Database& db) { *rows = readPage(db, request); },
        [this, rows, page = request.page] {
            // The page changes only here, so a cancel or a failure leaves m_page and the rows as
            // they were.
            m_page = page;
            showRows(*rows);
            updatePageControls();
        });
}

bool CHistoryDlg::startRead(const QString& what, ReadConnection::Read read, std::function<void()> done)
{
    const bool started =
        m_reader.start(std::move(read), [this, done = std::move(done)](ReadConnection::Outcome outcome,
                                                                       const QString& error) {
            // On every outcome the bar stops and the controls are refreshed. done runs only for
            // Done, and readFinished is emitted last, after the window has taken in the result.
            m_busy->stop();
            updatePageControls();
            updateEditButtons();
            if (outcome == ReadConnection::Failed)
                ShowMessageText(operatorError(1151, error), uiString(104), CMsgDlg::MB_OK, this);
            else if (outcome == ReadConnection::Done)
                done();
            emit readFinished(outcome == ReadConnection::Done);
        });
    // A read the reader does not start leaves the bar and the controls untouched.
    if (!started)
        return false;
    m_busy->start(what);
    // Refreshed after the start, so the controls reflect the read that now runs.
    updatePageControls();
    updateEditButtons();
    return true;
}

void CHistoryDlg::tellProgress(const QString& what)
{
    // Queued so that m_busy is touched only on the window thread, whichever thread calls this.
    QMetaObject::invokeMethod(
        this, [this, what] { m_busy->setWhat(what); }, Qt::QueuedConnection);
}

void CHistoryDlg::cancelRead()
{
    m_reader.cancel();
}

void CHistoryDlg::goToTypedPage()
{
    const qint64 typed = typedPage(m_pageEdit->text());
    // Typing the current page reads nothing but rewrites the edit: " 07" on page 7 becomes "7".
    if (typed != m_page)
        loadPage(typed);
    else
        m_pageEdit->setText(QString::number(m_page));
}

void CHistoryDlg::showRows(const QList<CALL_ITEM>& rows)
{
    // The old rows are dropped first, so the edge keys loadPage takes always come from the page
    // shown.
    m_rows.clear();
    for (const CALL_ITEM& row : rows)
        m_rows.append(row);
    updateEditButtons();
}

void CHistoryDlg::updatePageControls()
{
    // While a read runs, nothing starts another.
    const bool idle = !busy();
    const bool found = m_total > 0;
    m_query->setEnabled(idle);
    m_first->setEnabled(idle && found && m_page > 1);
    m_previous->setEnabled(idle && found && m_page > 1);
    m_next->setEnabled(idle && found && m_page < m_pageCount);
    m_last->setEnabled(idle && found && m_page < m_pageCount);
    // Go and the page edit need more than one page: 30 calls at 30 per page grey them, 31 enable
    // them.
    const bool paged = found && m_total > m_perPageCaptured;
    m_go->setEnabled(idle && paged);
    m_pageEdit->setEnabled(idle && paged);
    m_pageEdit->setText(found ? QString::number(m_page) : QString());
    m_export->setEnabled(idle && found);
    // Needs a finished Query, so the empty-result text appears only after one found nothing, not
    // at start.
    const bool none = m_queried && !found;
    m_pageLabel->setText(found ? foundText(m_total, m_pageCount) : (none ? uiString(kNoCalls) : QString()));
    m_noCalls->setVisible(none);
}

void CHistoryDlg::updateEditButtons()
{
    const bool selected = !busy() && m_list->selectedCount() > 0;
    m_setRemark->setEnabled(selected);
    // Setting the person in charge also needs a real person chosen, not entry 0.
    m_setIncharge->setEnabled(selected && m_incharge->currentIndex() > 0);
}

bool CHistoryDlg::setTextOfSelection(int questionId, bool incharge, const QString& text)
{
    // The question comes before anything is read; No leaves the rows and the table as they were.
    if (ShowMessage(questionId, 105, CMsgDlg::MB_YESNO, this) != CMsgDlg::IDYES)
        return false;
    const std::vector<CALL_ITEM*> selected = m_rows.selectedRecords();
    QList<qint64> ids;
    for (const CALL_ITEM* record : selected)
        ids.append(record->ID);
    if (ids.isEmpty())
        return false;
    try {
        CallRecords records(*m_data.db);
        if (incharge)
            records.setProcPersonnel(ids, text);
        else
            records.setRemark(ids, text);
    } catch (const DbError& error) {
        ShowMessageText(operatorError(1152, error.description()), uiString(104), CMsgDlg::MB_OK, this);
        return false;
    }
    // Stored: the rows show it now, cut as the table keeps it.
    const QString kept = TextField::fit(text, incharge ? CALL_ITEM::NameCapacity : CALL_ITEM::RemarkCapacity);
    for (CALL_ITEM* record : selected)
        (incharge ? record->ProcPersonnel : record->Remark) = kept;
    // Repaints the list so the patched texts show without a reload.
    m_list->viewport()->update();
    return true;
}

bool CHistoryDlg::setInchargeOfSelection()
{
    // Entry 0 names no person, so there is nothing to store.
    if (m_incharge->currentIndex() <= 0)
        return false;
    return setTextOfSelection(713, true, m_incharge->currentText());
}

bool CHistoryDlg::setRemarkOfSelection()
{
    return setTextOfSelection(714, false, m_remark->text());
}

bool CHistoryDlg::exportHistory()
{
    if (m_total <= 0 || busy())
        return false;
    const QString path = ExportTask::chooseTarget(this, m_data, QStringLiteral("History"));
    if (path.isEmpty())
        return false;
    // The worker gets copies of the filter and texts, not the members.
    const HistoryFilter filter = m_filter;
    const Workbook::HistoryTexts texts = cellTexts();
    auto result = std::make_shared<Workbook::Result>();
    // conclude runs only when the read ended as Done; the workbook's own Result may still be
    // Cancelled or Failed, and conclude handles those.
    return startRead(
        uiString(kWritingWorkbook),
        [this, path, filter, texts, result, written = uiString(kWrittenRows)](Database& db) {
            *result = Workbook::writeHistory(path, db, filter, texts, [this, written](qint64 rows) {
                // Called with the rows written so far; it returns false once a cancel has been
                // requested.
                tellProgress(fillMarks(written, {groupedNumber(rows)}));
                return !m_reader.cancelRequested();
            });
        },
        [this, path, result] { ExportTask::conclude(this, m_data, *result, path); });
}

void CHistoryDlg::showEvent(QShowEvent* event)
{
    CMyDialog::showEvent(event);
    // Maximised only on the first show, so a window the operator has restored keeps its size when
    // shown again.
    if (!m_shownMaximised) {
        m_shownMaximised = true;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}
