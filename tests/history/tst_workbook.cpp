/*
 * Checks the workbook writer by writing history and statistics workbooks to disk and reading each
 * back through openpyxl, a separate Python reader, so the test judges the saved file rather than
 * the writer's own view of it. Each test builds its data (a CallTable fixture's database or a
 * hand-filled StatisticsSheet), calls Workbook::writeHistory or writeStatistics, then compares the
 * cells, sizes, styles, merges and pictures that readBack returns as JSON. Failure cases shrink
 * the file size limit or cancel through the progress callback, and then check that no partial or
 * temporary file remains.
 */
#include "CallTable.h"
#include "HistoryFilter.h"
#include "TestSupport.h"
#include "Workbook.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Reads a workbook with openpyxl, an independent reader, into JSON: per
// sheet its cells (value and type), column widths, row heights, merged
// ranges, the fill and borders of row 1, and its pictures (anchor cell,
// 0-based, and size in pixels).
const char kReader[] = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in book.worksheets:
    cells = [[[c.value, c.data_type] for c in row] for row in ws.iter_rows()]
    widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
    heights = {str(k): v.height for k, v in ws.row_dimensions.items() if v.height}
    first = []
    for c in ws[1]:
        first.append({"fill": c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None,
                      "border": [c.border.left.style, c.border.right.style, c.border.top.style, c.border.bottom.style],
                      "valign": c.alignment.vertical, "halign": c.alignment.horizontal})
    second = [[c.border.left.style, c.fill.fill_type] for c in ws[2]] if ws.max_row > 1 else []
    images = [{"col": i.anchor._from.col, "row": i.anchor._from.row, "width": i.width, "height": i.height}
              for i in ws._images]
    sheets.append({"cells": cells, "widths": widths, "heights": heights,
                   "merged": [str(r) for r in ws.merged_cells.ranges], "first": first, "second": second,
                   "images": images})
print(json.dumps(sheets))
)";

// Runs the reader script on path and returns one JSON object per sheet. A crash or a timeout after
// 60 seconds is only logged; stdout is still parsed, and output that is empty or not JSON yields
// an empty array, so the caller's size checks fail instead.
QJsonArray readBack(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qWarning("%s", python.readAllStandardError().constData());
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Collects the value, element 0 of each cell pair, of one row. A null value, and any value that is
// not a string, reads as an empty string.
QStringList rowTexts(const QJsonArray& cells, int row)
{
    QStringList texts;
    for (const QJsonValue& cell : cells[row].toArray())
        texts << cell.toArray()[0].toString();
    return texts;
}

// Labels shared by the history tests: eleven headers, one per column. serviceType maps key 11 to
// "Water" and every other key to "Bill".
Workbook::HistoryTexts texts()
{
    Workbook::HistoryTexts t;
    t.headers = QStringList{"Call Date",    "Call Time",       "Call Zone",    "Call Position",
                            "Service type", "Service Person",  "Average Time", "Service State",
                            "End Time",     "Incharge Person", "Remark"};
    t.completed = QStringLiteral("Completed");
    t.finalWarning = QStringLiteral("Final Warning");
    t.serviceType = [](quint8 key) { return key == 11 ? QStringLiteral("Water") : QStringLiteral("Bill"); };
    return t;
}

} // namespace

// Each slot ending in _data feeds rows to the slot of the same name without that suffix.
class TestWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void historyWorkbookReadsBack();
    void fullSheetGoesOnOnANewSheet_data();
    void fullSheetGoesOnOnANewSheet();
    void statisticsWorkbookReadsBack_data();
    void statisticsWorkbookReadsBack();
    void statisticsWorkbookCarriesItsChartBesideTheTable_data();
    void statisticsWorkbookCarriesItsChartBesideTheTable();
    void unwritableTargetLeavesNoFile_data();
    void unwritableTargetLeavesNoFile();
    void cancelLeavesThePreviousFile();
    void cancelWhileNoRowComesIsHeard();
};

void TestWorkbook::historyWorkbookReadsBack()
{
    CallTable site;
    const QString path = QDir(site.folder()).filePath(QStringLiteral("history.xlsx"));
    // An empty HistoryFilter exports every record in the fixture.
    const auto result = Workbook::writeHistory(path, site.db(), HistoryFilter{}, texts());
    QCOMPARE(result.outcome, Workbook::Result::Written);
    const QJsonArray sheets = readBack(path);
    QCOMPARE(sheets.size(), 1);
    const QJsonObject sheet = sheets[0].toObject();
    const QJsonArray cells = sheet[QLatin1String("cells")].toArray();
    // One header row plus the fixture's eight records.
    QCOMPARE(cells.size(), 9);
    QCOMPARE(rowTexts(cells, 0), texts().headers);
    // Newest first; the two calls sharing a time stamp by ID.
    QCOMPARE(rowTexts(cells, 1), (QStringList{"2026/04/30", "18:00:00", "Terrace", "Table 1", "Water", "Ines",
                                              "00:10:00", "Final Warning", "", "Ann",
                                              // A control character as the format escapes it.
                                              "ring_x0007_ tab\there"}));
    QCOMPARE(rowTexts(cells, 5), (QStringList{"2026/03/02", "12:00:00", "Hall", "Table 1", "Bill", "Ines",
                                              "00:04:00", "Final Warning", "", "", "=1+2"}));
    QCOMPARE(rowTexts(cells, 6)[3], QStringLiteral("Table 2"));
    // Every written cell is a string; NULL columns are empty cells.
    for (int row = 1; row < cells.size(); ++row) {
        for (const QJsonValue& cell : cells[row].toArray()) {
            const QJsonArray pair = cell.toArray();
            // "s" is openpyxl's string type, so numbers and the formula-like remark above must
            // come back as text.
            QVERIFY(pair[0].isNull() || pair[1].toString() == QLatin1String("s"));
        }
    }
    QVERIFY(cells[3].toArray()[5].toArray()[0].isNull()); // ID 6: NULL service person
    const QJsonObject widths = sheet[QLatin1String("widths")].toObject();
    // Columns A to J should come back about 18 characters wide and the remark column K about 30;
    // the tolerance of 1 allows for the padding a reader may add.
    for (const char* column : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"})
        QVERIFY2(qAbs(widths[QLatin1String(column)].toDouble() - 18.0) < 1.0, column);
    QVERIFY(qAbs(widths[QLatin1String("K")].toDouble() - 30.0) < 1.0);
    // Only the header row gets an explicit height of 40 points.
    QCOMPARE(sheet[QLatin1String("heights")].toObject()[QLatin1String("1")].toDouble(), 40.0);
    const QJsonArray first = sheet[QLatin1String("first")].toArray();
    QCOMPARE(first.size(), 11);
    // Every header cell gets the same solid fill, thin borders on all four sides and vertical
    // centring.
    for (const QJsonValue& value : first) {
        const QJsonObject cell = value.toObject();
        QCOMPARE(cell[QLatin1String("fill")].toString(), QStringLiteral("FFE6E6E6"));
        QCOMPARE(cell[QLatin1String("border")].toArray(), (QJsonArray{"thin", "thin", "thin", "thin"}));
        QCOMPARE(cell[QLatin1String("valign")].toString(), QStringLiteral("center"));
    }
    // Data cells in row 2 carry neither a border nor a fill.
    for (const QJsonValue& value : sheet[QLatin1String("second")].toArray())
        QVERIFY(value.toArray()[0].isNull() && value.toArray()[1].isNull());
}

void TestWorkbook::fullSheetGoesOnOnANewSheet_data()
{
    QTest::addColumn<int>("sheetRows");
    QTest::addColumn<QList<int>>("dataRows");
    // sheetRows counts the header, so a limit of 4 leaves 3 data rows a sheet, and the eight
    // records split 3, 3, 2. A limit of 5 gives 4 + 4, with no empty third sheet.
    QTest::newRow("three rows a sheet") << 4 << QList<int>{3, 3, 2};
    QTest::newRow("exactly full sheets") << 5 << QList<int>{4, 4};
}

void TestWorkbook::fullSheetGoesOnOnANewSheet()
{
    QFETCH(int, sheetRows);
    QFETCH(QList<int>, dataRows);
    CallTable site;
    const QString path = QDir(site.folder()).filePath(QStringLiteral("history.xlsx"));
    // The empty callback means no progress checks; sheetRows is the per-sheet row limit.
    QCOMPARE(Workbook::writeHistory(path, site.db(), HistoryFilter{}, texts(), {}, sheetRows).outcome,
             Workbook::Result::Written);
    const QJsonArray sheets = readBack(path);
    QCOMPARE(sheets.size(), dataRows.size());
    QStringList dates;
    for (int n = 0; n < sheets.size(); ++n) {
        const QJsonArray cells = sheets[n].toObject()[QLatin1String("cells")].toArray();
        // Each sheet repeats the header, so it holds dataRows[n] + 1 rows.
        QCOMPARE(cells.size(), dataRows[n] + 1);
        QCOMPARE(rowTexts(cells, 0), texts().headers);
        for (int row = 1; row < cells.size(); ++row)
            dates << rowTexts(cells, row)[0];
    }
    // Dates gathered across all sheets must keep one order with no loss or repeat at a sheet
    // boundary.
    QCOMPARE(dates, (QStringList{"2026/04/30", "2026/04/01", "2026/03/31", "2026/03/15", "2026/03/02",
                                 "2026/03/02", "2026/02/15", "2026/02/14"}));
}

void TestWorkbook::statisticsWorkbookReadsBack_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("headerRow");
    // With a title, the title takes row 1 and the headers move down to row 2.
    QTest::newRow("with a title") << QStringLiteral("Monthly Statistic  (03/2026)") << 2;
    QTest::newRow("without a title") << QString() << 1;
}

void TestWorkbook::statisticsWorkbookReadsBack()
{
    QFETCH(QString, title);
    QFETCH(int, headerRow);
    QTemporaryDir dir;
    Workbook::StatisticsSheet statistic;
    statistic.title = title;
    statistic.headers = QStringList{"Day", "Call Time", "Overtime", "Percent of pass"};
    // Widths are in pixels and come back as characters at 6 pixels each: 150 / 6 = 25.
    statistic.widths = {150, 150, 151, 155};
    statistic.rows = {{"2", "2", "1", "50.00 %"}, {"Total", "2", "1", "50.00 %"}};
    const QString path = dir.filePath(QStringLiteral("statistic.xlsx"));
    QCOMPARE(Workbook::writeStatistics(path, statistic).outcome, Workbook::Result::Written);
    const QJsonObject sheet = readBack(path)[0].toObject();
    const QJsonArray cells = sheet[QLatin1String("cells")].toArray();
    // Optional title row, header, and two data rows.
    QCOMPARE(cells.size(), headerRow + 2);
    QCOMPARE(rowTexts(cells, headerRow - 1), statistic.headers);
    QCOMPARE(rowTexts(cells, headerRow), statistic.rows[0]);
    QCOMPARE(rowTexts(cells, headerRow + 1), statistic.rows[1]);
    // Numeric-looking figures such as "2" must still be stored as text.
    QCOMPARE(cells[headerRow].toArray()[1].toArray()[1].toString(), QStringLiteral("s"));
    const QJsonObject heights = sheet[QLatin1String("heights")].toObject();
    // heights is keyed by 1-based row number: the header row is 50 points and each data row 20.
    QCOMPARE(heights[QString::number(headerRow)].toDouble(), 50.0);
    QCOMPARE(heights[QString::number(headerRow + 1)].toDouble(), 20.0);
    QCOMPARE(heights[QString::number(headerRow + 2)].toDouble(), 20.0);
    const QJsonObject widths = sheet[QLatin1String("widths")].toObject();
    QVERIFY(qAbs(widths[QLatin1String("A")].toDouble() - 25.0) < 1.0);
    QVERIFY(qAbs(widths[QLatin1String("D")].toDouble() - 25.0) < 1.0); // 155 / 6
    const QJsonArray merged = sheet[QLatin1String("merged")].toArray();
    if (title.isEmpty()) {
        QVERIFY(merged.isEmpty());
    } else {
        // The title is merged across the table's four columns and centred both ways.
        QCOMPARE(merged, QJsonArray{"A1:D1"});
        QCOMPARE(rowTexts(cells, 0)[0], title);
        QCOMPARE(heights[QLatin1String("1")].toDouble(), 50.0);
        const QJsonObject a1 = sheet[QLatin1String("first")].toArray()[0].toObject();
        QCOMPARE(a1[QLatin1String("halign")].toString(), QStringLiteral("center"));
        QCOMPARE(a1[QLatin1String("valign")].toString(), QStringLiteral("center"));
    }
}

void TestWorkbook::statisticsWorkbookCarriesItsChartBesideTheTable_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QSize>("chart");
    QTest::addColumn<int>("column");
    // The chart anchor column is 0-based and sits one empty column right of the table. Four
    // columns A to D end at index 3, so the chart goes to index 5, F. One column puts it at index
    // 2, C.
    QTest::newRow("four columns A to D: the chart in F, level with the title")
        << QStringList{"Day", "Call Time", "Overtime", "Percent of pass"} << QSize(64, 40) << 5;
    QTest::newRow("one column: the chart in C") << QStringList{"Day"} << QSize(30, 20) << 2;
    // An invalid QSize leaves chartPng empty, so no picture should be written.
    QTest::newRow("no chart: no picture") << QStringList{"Day", "Call Time"} << QSize() << -1;
}

void TestWorkbook::statisticsWorkbookCarriesItsChartBesideTheTable()
{
    QFETCH(QStringList, headers);
    QFETCH(QSize, chart);
    QFETCH(int, column);
    QTemporaryDir dir;
    Workbook::StatisticsSheet statistic;
    statistic.title = QStringLiteral("Yearly Statistic (2026)");
    statistic.headers = headers;
    // One data row of "1"s, as wide as the header list.
    statistic.rows = {QStringList(headers.size(), QStringLiteral("1"))};
    if (chart.isValid()) {
        QImage picture(chart, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The buffer writes the PNG bytes straight into statistic.chartPng.
        QBuffer buffer(&statistic.chartPng);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
    }
    const QString path = dir.filePath(QStringLiteral("statistic.xlsx"));
    QCOMPARE(Workbook::writeStatistics(path, statistic).outcome, Workbook::Result::Written);
    const QJsonObject sheet = readBack(path)[0].toObject();
    // The table is as it was without the picture.
    const QJsonArray cells = sheet[QLatin1String("cells")].toArray();
    // Row 0 holds the title, so the headers are at row 1.
    QCOMPARE(rowTexts(cells, 1), headers);
    QCOMPARE(rowTexts(cells, 2), statistic.rows[0]);
    const QJsonArray images = sheet[QLatin1String("images")].toArray();
    if (column < 0) {
        QVERIFY(images.isEmpty());
        return;
    }
    QCOMPARE(images.size(), 1);
    const QJsonObject image = images[0].toObject();
    QCOMPARE(image[QLatin1String("col")].toInt(), column);
    // Row 0 places the picture's top level with the title row.
    QCOMPARE(image[QLatin1String("row")].toInt(), 0);
    // The read-back size equals the source image, so the picture is not scaled.
    QCOMPARE(image[QLatin1String("width")].toInt(), chart.width());
    QCOMPARE(image[QLatin1String("height")].toInt(), chart.height());
}

void TestWorkbook::unwritableTargetLeavesNoFile_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("folder gone") << QStringLiteral("gone/history.xlsx");
    // "full" is a placeholder; the case rewrites it to history.xlsx under a file size limit.
    QTest::newRow("file system full") << QStringLiteral("full");
}

void TestWorkbook::unwritableTargetLeavesNoFile()
{
    QFETCH(QString, where);
    CallTable site;
    QString path = QDir(site.folder()).filePath(where);
    if (where == QLatin1String("full")) {
        // A file size limit makes the write fail as a full disk does.
        path = QDir(site.folder()).filePath(QStringLiteral("history.xlsx"));
        // One transaction holds the 20000 inserts, so they commit together.
        Transaction transaction(site.db());
        Statement insert = site.db().prepare(QStringLiteral(
            "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, Remark) VALUES (20260320, ?1, 1, ?2)"));
        for (int i = 1; i <= 20000; ++i) {
            // Ten random 32-bit words fill all 40 bytes; 80 hex characters of random text resist
            // zip compression, so the workbook outgrows the 200 KiB limit.
            QByteArray noise(40, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), 10);
            insert.bind(1, i).bind(2, QString::fromLatin1(noise.toHex())).run();
            // Resetting the prepared statement lets it be bound and run again on the next pass.
            insert.reset();
        }
        transaction.commit();
    }
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    if (where == QLatin1String("full")) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
        // Without this, passing RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default;
        // ignored, the write instead fails with an error the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
#pragma GCC diagnostic pop
        rlimit small = old;
        small.rlim_cur = 200 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    const auto result = Workbook::writeHistory(path, site.db(), HistoryFilter{}, texts());
    // The old limit is restored before any assertion, so a failing check cannot leave later tests
    // bound by it.
    setrlimit(RLIMIT_FSIZE, &old);
    QCOMPARE(result.outcome, Workbook::Result::Failed);
    // The error message must name the target file.
    QVERIFY(result.error.contains(path));
    QVERIFY(!QFileInfo::exists(path));
    // No temporary file stays behind either.
    const QStringList left = QDir(site.folder()).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, since a temporary file may carry a leading dot.
    for (const QString& name : left)
        QVERIFY2(!name.contains(QLatin1String("history")), qPrintable(name));
}

void TestWorkbook::cancelLeavesThePreviousFile()
{
    CallTable site;
    // Adds 3000 records so the export passes the 2000-row cancel point.
    execSql(site.db(), QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                      "WHERE i < 3000) INSERT INTO TB_CallRecord (CallDate, CallTime, Addr) "
                                      "SELECT 20260320, i, 1 FROM n"));
    const QString path = QDir(site.folder()).filePath(QStringLiteral("history.xlsx"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous");
    }
    qint64 seen = 0;
    // Open descriptors are counted through /proc, which ties this test to Linux.
    const qsizetype descriptors = QDir(QStringLiteral("/proc/self/fd")).count();
    const auto result =
        Workbook::writeHistory(path, site.db(), HistoryFilter{}, texts(), [&seen](qint64 rows) {
            seen = std::max(seen, rows);
            // Returning false asks to stop: the callback allows rows up to 1999 and refuses at
            // 2000.
            return rows < 2000;
        });
    QCOMPARE(result.outcome, Workbook::Result::Cancelled);
    // A peak of 2000 shows the writer stopped asking once it was refused.
    QCOMPARE(seen, 2000);
    // The cancelled export must leave the existing file byte for byte unchanged.
    QCOMPARE(fileBytes(path), QByteArray("previous"));
    // The rows written so far are dropped with their files.
    QCOMPARE(QDir(QStringLiteral("/proc/self/fd")).count(), descriptors);
}

// A filter that finds no row for long (a person in charge of a few old
// calls) asks nothing while it reads; the cancel given meanwhile still ends
// the export without a workbook.
void TestWorkbook::cancelWhileNoRowComesIsHeard()
{
    CallTable site;
    const QString path = QDir(site.folder()).filePath(QStringLiteral("history.xlsx"));
    HistoryFilter rare;
    // A person no record names, so the query yields no row.
    rare.inchargePerson = QStringLiteral("Nobody");
    // The callback refuses on its first call; the export must still be cancelled while no row
    // arrives.
    const auto result = Workbook::writeHistory(path, site.db(), rare, texts(), [](qint64) { return false; });
    QCOMPARE(result.outcome, Workbook::Result::Cancelled);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(TestWorkbook)
#include "tst_workbook.moc"
