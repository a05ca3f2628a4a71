/*
 * Tests for CReportViewDlg, the view that lists open calls grouped under a header for each state.
 * Each test builds the view on the fixture's COMMON_CONFIG and ReferenceLists and feeds it
 * CALL_ITEM copies from the Calls helper through AddRow. It changes rows with UpdateRow or
 * RemoveRow, then reads the result back through rowCount, rowCall, cellText, rowGroup and the list
 * control's geometry. The tests rely on a fixed order of calls: UpdateRow only takes effect on
 * Refresh, a changed sort setting only on ReSort, and a selected language only on ReloadTexts.
 */
#include "CommonConfig.h"
#include "LanguageManager.h"
#include "MyHeaderCtrl.h"
#include "MyListCtrl.h"
#include "ReferenceLists.h"
#include "ReportViewDlg.h"
#include "Screenshots.h"
#include "TestSupport.h"

#include <QDialog>
#include <QFile>
#include <QtTest>

namespace {

// Calls as the call board hands them out: copies, each named by its CallId.
struct Calls
{
    // Starts at zero, so each Calls object hands out CallIds 1, 2, 3, and so on, and no two of its
    // calls share one.
    quint64 lastId = 0;

    // Every call gets the same date, so times alone decide the order. The position text goes into
    // CallerName, which is what the view shows as the call position. The call is returned by
    // value, so a test can change its copy without touching anything the view holds.
    CALL_ITEM add(quint32 callTime, qint32 state = 1, const QString& position = {})
    {
        CALL_ITEM call;
        call.CallId = ++lastId;
        call.CallDate = 20261216;
        call.CallTime = callTime;
        call.State = state;
        call.CallerName = position;
        return call;
    }
};

// Reads the CallTime of each row in the order the view shows them, so the sort and removal tests
// can compare orders as plain lists.
QList<quint32> callTimes(const CReportViewDlg& view)
{
    QList<quint32> times;
    for (int row = 0; row < view.rowCount(); ++row)
        times.append(view.rowCall(row)->CallTime);
    return times;
}

} // namespace

class TestReportView : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and every data row. This way a DateFormat or
    // SortOrder set by one row, or service types loaded by one test, do not carry into the next.
    void init();
    void cellTexts_data();
    void cellTexts();
    void refreshMovesARowToTheGroupOfItsNewState();
    void sortOrder_data();
    void sortOrder();
    void removeRow();
    void reloadTextsKeepsTheRows();
    void columnsShareTheWidth_data();
    void columnsShareTheWidth();
    void enterAndEscapeStayInTheView_data();
    void enterAndEscapeStayInTheView();

private:
    // The sort test changes this after the view is built and expects ReSort to follow. So the test
    // relies on the view reading this config rather than keeping its own snapshot.
    COMMON_CONFIG m_config;
    ReferenceLists m_lists;
};

void TestReportView::init()
{
    SetCommonConfigDefaults(m_config);
    m_lists.freeAll();
}

// Expected texts for all seven columns of one row. For example, a call time of 3723 seconds is 1 h
// 2 min 3 s and shows as "01:02:03". An elapsed time of 90061 seconds is 25 h 1 min 1 s and shows
// as "25:01:01", without wrapping at a day. Date formats 0, 1 and 2 put the year, month or day
// first.
void TestReportView::cellTexts_data()
{
    QTest::addColumn<int>("dateFormat");
    QTest::addColumn<quint32>("callTime");
    QTest::addColumn<quint32>("elapsed");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("year first, a key with a service type")
        << 0 << 3723u << 59u << 1
        << QStringList{"2026/12/16", "01:02:03", "Terrace", "Table 7", "Water", "Anna", "00:00:59"};
    QTest::newRow("month first, a key without a service type")
        << 1 << 86399u << 600u << 4
        << QStringList{"12/16/2026", "23:59:59", "Terrace", "Table 7", "Unknow", "Anna", "00:10:00"};
    QTest::newRow("day first, an elapsed time past a day keeps counting hours")
        << 2 << 0u << 90061u << 1
        << QStringList{"16/12/2026", "00:00:00", "Terrace", "Table 7", "Water", "Anna", "25:01:01"};
}

void TestReportView::cellTexts()
{
    QFETCH(int, dateFormat);
    QFETCH(quint32, callTime);
    QFETCH(quint32, elapsed);
    QFETCH(int, keyCode);
    QFETCH(QStringList, texts);

    TempDatabase temp;
    // Only key code 1 gets a service type, so the row with key code 4 shows the fallback text
    // "Unknow" as it stands.
    execSql(temp.db(), QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (1, 'Water')"));
    // The load must return an empty list for the test to go on.
    QVERIFY(m_lists.loadServiceTypes(temp.db()).isEmpty());
    m_config.DateFormat = quint8(dateFormat);

    Calls calls;
    CALL_ITEM call = calls.add(callTime, 1, QStringLiteral("Table 7"));
    call.LayerName = QStringLiteral("Terrace");
    call.SERType = quint8(keyCode);
    call.SERPersonnel = QStringLiteral("Anna");
    call.startTick = 5000; // on the board's monotonic clock

    // The elapsed time counts from the call's opening to the latest tick.
    CReportViewDlg view(m_config, m_lists);
    view.AddRow(call);
    // The added 999 ms checks that the elapsed text counts whole seconds only. For example, 59 s
    // plus 999 ms still shows as "00:00:59".
    view.SetNow(call.startTick + qint64{elapsed} * 1000 + 999);
    QStringList shown;
    for (int column = 0; column < CReportViewDlg::ColumnCount; ++column)
        shown.append(view.cellText(0, column));
    QCOMPARE(shown, texts);
}

// Checks that a state change reaches the view only through UpdateRow followed by Refresh. After
// the refresh, the row sits under its new group's header, which follows the lower-numbered group.
void TestReportView::refreshMovesARowToTheGroupOfItsNewState()
{
    Calls calls;
    const CALL_ITEM first = calls.add(100, 1, QStringLiteral("Table 1"));
    CALL_ITEM second = calls.add(200, 1, QStringLiteral("Table 2"));
    CReportViewDlg view(m_config, m_lists);
    view.resize(1000, 400);
    view.AddRow(first);
    view.AddRow(second);
    CMyListCtrl* list = view.list();
    // For these rows, rowGroup gives the state number, and state 1 is the "No answer" group.
    QCOMPARE(list->groupText(view.rowGroup(0)), QStringLiteral("No answer"));
    // No call is in state 3 yet, so that group has no header on screen.
    QVERIFY(list->groupHeaderRect(3).isEmpty());

    // The view lists copies: the caller's call changing tells it nothing.
    second.State = 3;
    view.Refresh();
    QCOMPARE(view.rowGroup(1), 1);
    QCOMPARE(view.rowCall(1)->State, 1);

    view.UpdateRow(second);
    QCOMPARE(view.rowGroup(1), 1); // nothing moves before the refresh
    view.Refresh();

    QCOMPARE(view.rowCount(), 2);
    QCOMPARE(view.rowCall(1)->CallId, second.CallId);
    QCOMPARE(view.rowCall(1)->State, 3);
    QCOMPARE(list->groupText(view.rowGroup(1)), QStringLiteral("1st Warning"));
    QCOMPARE(list->groupText(view.rowGroup(0)), QStringLiteral("No answer"));
    // Shown under the "1st Warning" header, below the "No answer" group.
    const QRect warningHeader = list->groupHeaderRect(3);
    QVERIFY(!warningHeader.isEmpty());
    // The moved row starts on the pixel just below the "1st Warning" header, while row 0 stays
    // above the header.
    QCOMPARE(list->rowRect(1).top(), warningHeader.bottom() + 1);
    QVERIFY(list->rowRect(0).bottom() < warningHeader.top());
}

void TestReportView::sortOrder_data()
{
    QTest::addColumn<int>("sortOrder");
    QTest::addColumn<QList<quint32>>("order");

    QTest::newRow("sort order 0 puts the oldest call first") << 0 << QList<quint32>{100, 200, 300, 400};
    QTest::newRow("sort order 1 puts the newest call first") << 1 << QList<quint32>{400, 300, 200, 100};
}

// The calls are added out of order (300, 100, 400, 200), so the expected order can only come from
// sorting by CallTime.
void TestReportView::sortOrder()
{
    QFETCH(int, sortOrder);
    QFETCH(QList<quint32>, order);

    m_config.SortOrder = quint8(sortOrder);
    Calls calls;
    CReportViewDlg view(m_config, m_lists);
    for (quint32 time : {300u, 100u, 400u, 200u})
        view.AddRow(calls.add(time));
    QCOMPARE(callTimes(view), order);

    // After a change of the setting the view follows on ReSort.
    m_config.SortOrder = sortOrder == 0 ? 1 : 0;
    // The setting was flipped on the shared config, so after ReSort the order is the reverse of
    // the first one.
    view.ReSort();
    std::reverse(order.begin(), order.end());
    QCOMPARE(callTimes(view), order);
}

// Checks that adding a listed CallId again does not duplicate it, and that removing a call also
// drops its group header once the group is empty. Removing unknown CallIds changes nothing, and an
// UpdateRow for a removed call does not bring it back.
void TestReportView::removeRow()
{
    Calls calls;
    CReportViewDlg view(m_config, m_lists);
    const CALL_ITEM early = calls.add(100);
    const CALL_ITEM middle = calls.add(200, 4);
    const CALL_ITEM late = calls.add(300);
    for (const CALL_ITEM& call : {early, middle, late})
        view.AddRow(call);
    view.AddRow(middle); // listed already: one row still
    QCOMPARE(callTimes(view), (QList<quint32>{100, 200, 300}));

    view.RemoveRow(middle.CallId);
    QCOMPARE(callTimes(view), (QList<quint32>{100, 300}));
    // The middle call was the only one in state 4, so that group's header goes away with it.
    QVERIFY(view.list()->groupHeaderRect(4).isEmpty());

    view.RemoveRow(middle.CallId); // no longer listed
    // A fresh Calls id that was never added to the view.
    view.RemoveRow(calls.add(500).CallId);
    view.UpdateRow(middle); // closed calls stay away
    view.Refresh();
    QCOMPARE(callTimes(view), (QList<quint32>{100, 300}));

    view.RemoveRow(early.CallId);
    view.RemoveRow(late.CallId);
    QCOMPARE(view.rowCount(), 0);
}

// The language pack is a plain text file with a [strings] section of id=text lines. It holds only
// a few entries, so any text it lacks keeps its English default.
void TestReportView::reloadTextsKeepsTheRows()
{
    QTemporaryDir languages;
    QFile pack(languages.filePath(QStringLiteral("LangDeutsch.dll")));
    QVERIFY(pack.open(QIODevice::WriteOnly));
    pack.write("[strings]\n102=Deutsch\n214=Rufdatum\n221=Durchschnittliche Wartezeit bis zur Bedienung\n"
               "225=Keine Antwort\n228=Letzte Warnung\n");
    pack.close();
    LanguageManager language(languages.path());

    Calls calls;
    CReportViewDlg view(m_config, m_lists);
    view.AddRow(calls.add(100, 1, QStringLiteral("Table 1")));
    view.AddRow(calls.add(200, 5, QStringLiteral("Table 2")));
    CMyListCtrl* list = view.list();
    QCOMPARE(list->columnText(0), QStringLiteral("Call Date"));

    // The language must be selected before ReloadTexts, which then relabels the columns and groups
    // while keeping the rows and their groups.
    QVERIFY(language.SelectLanguage(1));
    view.ReloadTexts();

    QCOMPARE(list->columnText(0), QStringLiteral("Rufdatum"));
    QCOMPARE(list->columnText(6), QStringLiteral("Durchschnittliche Wartezeit bis zur Bedienung"));
    // A column widens to its header text; one whose text is short keeps its width.
    const QFontMetrics header(list->header()->font());
    // The long header text makes column 6 grow to at least the header's pixel width plus 10.
    // Column 0's short text leaves it at 160.
    QVERIFY(view.columnWidth(6) > 150);
    QVERIFY(view.columnWidth(6) >= header.horizontalAdvance(list->columnText(6)) + 10);
    QCOMPARE(view.columnWidth(0), 160);
    QCOMPARE(list->columnText(1), QStringLiteral("Call Time")); // not in the pack
    QCOMPARE(list->groupText(1), QStringLiteral("Keine Antwort"));
    QCOMPARE(list->groupText(5), QStringLiteral("Letzte Warnung"));
    QCOMPARE(view.rowCount(), 2);
    QCOMPARE(view.cellText(1, CReportViewDlg::CallPosition), QStringLiteral("Table 2"));
    QCOMPARE(view.rowGroup(1), 5);
}

void TestReportView::columnsShareTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("widened"); // the column widened by hand, -1 none
    QTest::addColumn<bool>("ownWidths");

    QTest::newRow("at 1024 pixels every column shows inside the view") << 1024 << -1 << false;
    QTest::newRow("at 1920 pixels every column has its own width") << 1920 << -1 << true;
    QTest::newRow("a column widened by hand keeps its width, the others share the rest")
        << 1024 << 3 << false;
}

// Forty rows force a vertical scroll bar, which narrows the viewport that the columns must fit
// into. At 1024 pixels each column shrinks but stays at least 60 pixels wide. At 1920 pixels each
// column gets its wantedWidth, and these add up to 1330.
void TestReportView::columnsShareTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, widened);
    QFETCH(bool, ownWidths);

    Calls calls;
    CReportViewDlg view(m_config, m_lists);
    for (quint32 t = 1; t <= 40; ++t)
        view.AddRow(calls.add(t * 10, 1, QStringLiteral("Table %1").arg(t))); // a vertical scroll bar
    view.resize(width, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(50); // the list settles its scroll bars when it paints
    CMyListCtrl* list = view.list();
    int handWidth = 0;
    if (widened >= 0) {
        // Makes the hand-set width 200 pixels wider than the shared one, so it clearly differs
        // from anything the sharing would pick.
        handWidth = view.columnWidth(widened) + 200;
        list->header()->resizeSection(widened, handWidth);
        // Making the window 10 pixels narrower makes the view share the widths again; the
        // hand-widened column must come through unchanged.
        view.resize(width - 10, 600); // the widths are shared anew
        QTest::qWait(50);
        QCOMPARE(view.columnWidth(widened), handWidth);
    }
    saveScreenshot(QStringLiteral("windows-reportview-%1%2").arg(width).arg(widened >= 0 ? "-widened" : ""),
                   &view);
    int sum = 0;
    for (int column = 0; column < CReportViewDlg::ColumnCount; ++column) {
        sum += view.columnWidth(column);
        if (column != widened)
            QVERIFY2(view.columnWidth(column) >= 60, qPrintable(QString::number(column)));
        if (ownWidths)
            QCOMPARE(view.columnWidth(column), view.wantedWidth(column));
    }
    // The column widths together must fit in the viewport, which is inside the scroll bar, so no
    // horizontal scrolling is needed.
    QVERIFY2(sum <= list->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(sum).arg(list->viewport()->width())));
    if (ownWidths)
        QCOMPARE(sum, 1330);
}

void TestReportView::enterAndEscapeStayInTheView_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// A QDialog reacts to Escape by rejecting and hiding itself. The test presses each key in the list
// and checks that the surrounding window is still visible.
void TestReportView::enterAndEscapeStayInTheView()
{
    QFETCH(int, key);
    QDialog window;
    // The window is the parent, so it owns the view and deletes it when the test ends.
    auto* view = new CReportViewDlg(m_config, m_lists, &window);
    view->resize(600, 300);
    window.show();
    view->list()->setFocus();

    QTest::keyClick(view->list(), Qt::Key(key));
    QVERIFY(window.isVisible());
}

// QTEST_MAIN creates a full application object, which the widget tests need.
QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"
