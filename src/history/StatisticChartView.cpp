/*
 * Builds Qt Charts charts from statistic rows and shows, renders or saves them. In StatisticChart,
 * build() makes a new QChart on each call and fills it through one add* function chosen by Kind.
 * Each add* function turns a series from StatisticChart.cpp into Qt series and axes. render()
 * paints a chart off screen through a temporary scene. CStatisticChartView holds the rows, the
 * kinds offered, and an optional selection of row indices with a caption. clear(), setStatistic(),
 * setSelection() and each combo change all end in redraw(), which builds a new chart from
 * shownRows() and replaces and deletes the old one. png() builds a chart of its own; saveTo()
 * writes what the view shows.
 */
#include "StatisticChartView.h"

#include "BusyBar.h"
#include "Choosers.h"
#include "CommonConfig.h"
#include "LanguageManager.h"
#include "MsgDlg.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace StatisticChart {

namespace {

using CallStatistics::Row;

constexpr int kInTime = 1308;
constexpr int kOvertime = 1309;
constexpr int kMeanResponse = 1310;
constexpr int kCalls = 1311;
constexpr int kHourOfDay = 1322;
constexpr int kDayOfWeek = 1335;
constexpr int kAnsweredWithin = 1337;
constexpr int kDarkest = 1338;
// Category labels turn upright past this many bars; past the second number
// only some bars have one.
constexpr int kUprightLabels = 12;
constexpr int kLabelledBars = 62;
// Shades of the hours of the week.
constexpr int kShades = 8;

QBarSet* barSet(const QString& name, const QColor& color)
{
    auto* set = new QBarSet(name);
    set->setColor(color);
    // An outline, so that a light stage colour still shows on white.
    set->setBorderColor(color.darker(160));
    return set;
}

QValueAxis* valueAxis(const QString& title, double top)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    // A top of 0 still gives a range of 0 to 1. applyNiceNumbers() rounds both ends, so the
    // minimum is set back to 0 afterwards, where the bars start.
    axis->setRange(0, std::max(top, 1.0));
    axis->applyNiceNumbers();
    axis->setMin(0);
    return axis;
}

// A count axis from 0 with whole-number ticks 1, 2 or 5 times a power of
// ten apart, about five of them.
QValueAxis* countAxis(const QString& title, qint64 top)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%d"));
    qint64 step = 1;
    // Tries 1, 2 and 5 times each power of ten until five steps reach top. For top 37, steps 1, 2
    // and 5 fall short and 10 is the first to reach it; the inner break leaves only the inner
    // loop, and the outer condition then ends the search.
    for (qint64 power = 1; step * 5 < top; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            step = factor * power;
            if (step * 5 >= top)
                break;
        }
    }
    // Rounds top up to a whole step, here 40 with ticks every 10. A top of 0 skips the search and
    // gives a range of 0 to 1.
    const qint64 end = std::max<qint64>(step, (top + step - 1) / step * step);
    axis->setRange(0, double(end));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(double(step));
    return axis;
}

QBarCategoryAxis* categoryAxis(const QStringList& labels)
{
    auto* axis = new QBarCategoryAxis;
    axis->append(labels);
    // Whole labels, turned upright and a little smaller when there are many,
    // so that the first and the last keep room beside the plot.
    axis->setTruncateLabels(false);
    if (labels.size() > kUprightLabels) {
        // Upright labels use 80% of the font size, never more than 7 points.
        axis->setLabelsAngle(-90);
        QFont font = axis->labelsFont();
        font.setPointSizeF(std::min(font.pointSizeF() * 0.8, 7.0));
        axis->setLabelsFont(font);
    }
    return axis;
}

// The periods under their bars: each with its label up to kLabelledBars;
// past that (a year of days) a label every so many bars, about twelve.
QAbstractAxis* periodAxis(const QStringList& labels)
{
    // Up to 62 labels use a plain category axis; past that, a value-based category axis labels
    // only some bars.
    if (labels.size() <= kLabelledBars)
        return categoryAxis(labels);
    auto* axis = new QCategoryAxis;
    // The range from -0.5 to n-0.5 centres each bar index on its own position, so a label placed
    // on value bar sits under that bar.
    axis->setRange(-0.5, double(labels.size()) - 0.5);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setTruncateLabels(false);
    axis->setLabelsAngle(-90);
    // Rounds up so that at most twelve labels appear: 365 bars give every 31, which labels bars 0,
    // 31 and so on up to 341, twelve in all.
    const int every = int((labels.size() + 11) / 12);
    for (int bar = 0; bar < labels.size(); bar += every)
        axis->append(labels[bar], bar);
    return axis;
}

void addPeriods(QChart* chart, const QList<Row>& rows, Period period, const COMMON_CONFIG& config,
                int dateFormat)
{
    const PeriodSeries series = periods(rows, period, dateFormat);
    // In-time bars use the colour of state 2 and overtime bars the colour of state 5.
    auto* inTime = barSet(uiString(kInTime), stageColor(2, config));
    auto* overtime = barSet(uiString(kOvertime), stageColor(5, config));
    qint64 most = 0;
    for (int bar = 0; bar < series.labels.size(); ++bar) {
        inTime->append(double(series.inTime[bar]));
        overtime->append(double(series.overtime[bar]));
        // The tallest stacked bar sets the top of the count axis.
        most = std::max(most, series.inTime[bar] + series.overtime[bar]);
    }
    auto* bars = new QStackedBarSeries;
    bars->append(inTime);
    bars->append(overtime);
    chart->addSeries(bars);

    // The line joins the periods with calls; one without has no mean.
    auto* line = new QLineSeries;
    line->setName(uiString(kMeanResponse));
    QPen pen(stageColor(4, config).darker(220));
    pen.setWidth(2);
    line->setPen(pen);
    line->setPointsVisible(true);
    double slowest = 0;
    for (int bar = 0; bar < series.averageMinutes.size(); ++bar) {
        if (series.inTime[bar] + series.overtime[bar] == 0)
            continue;
        // The x value is the bar index, which matches the category positions of the period axis.
        line->append(bar, series.averageMinutes[bar]);
        slowest = std::max(slowest, series.averageMinutes[bar]);
    }
    chart->addSeries(line);

    QAbstractAxis* periodsAxis = periodAxis(series.labels);
    chart->addAxis(periodsAxis, Qt::AlignBottom);
    // Both series share the bottom axis; the bars use the count axis on the left and the line uses
    // the minutes axis on the right.
    bars->attachAxis(periodsAxis);
    line->attachAxis(periodsAxis);
    auto* callsAxis = countAxis(uiString(kCalls), most);
    chart->addAxis(callsAxis, Qt::AlignLeft);
    bars->attachAxis(callsAxis);
    auto* minutesAxis = valueAxis(uiString(kMeanResponse), slowest);
    chart->addAxis(minutesAxis, Qt::AlignRight);
    line->attachAxis(minutesAxis);
}

// Bars of several stage colours: one stacked set per stage, each bar's value
// in the set of its own stage.
template <typename Series>
Series* stageBars(const QList<double>& values, const QList<int>& barStages, const COMMON_CONFIG& config)
{
    // Each bar index has its value in the set of its stage and 0 in every other set, so the stack
    // shows one segment in the stage's colour.
    auto* series = new Series;
    for (const int stage : stages()) {
        auto* set = barSet(stageName(stage, config), stageColor(stage, config));
        for (int bar = 0; bar < values.size(); ++bar)
            set->append(barStages[bar] == stage ? values[bar] : 0.0);
        series->append(set);
    }
    return series;
}

void addRanking(QChart* chart, const QList<Row>& rows, const COMMON_CONFIG& config)
{
    RankingSeries series = ranking(rows, config);
    // Horizontal bars run from the bottom up: the fastest last, so on top.
    std::reverse(series.labels.begin(), series.labels.end());
    // The three lists are reversed together so that their indices stay aligned.
    std::reverse(series.averageMinutes.begin(), series.averageMinutes.end());
    std::reverse(series.stages.begin(), series.stages.end());
    auto* bars = stageBars<QHorizontalStackedBarSeries>(series.averageMinutes, series.stages, config);
    chart->addSeries(bars);
    auto* names = new QBarCategoryAxis;
    names->append(series.labels);
    names->setTruncateLabels(false);
    chart->addAxis(names, Qt::AlignLeft);
    bars->attachAxis(names);
    // An empty ranking gives 0, which valueAxis() turns into a range of 0 to 1.
    const double slowest = series.averageMinutes.isEmpty() ? 0.0
                                                           : *std::max_element(series.averageMinutes.begin(),
                                                                               series.averageMinutes.end());
    auto* minutesAxis = valueAxis(uiString(kMeanResponse), slowest);
    chart->addAxis(minutesAxis, Qt::AlignBottom);
    bars->attachAxis(minutesAxis);
}

void addDistribution(QChart* chart, const QList<Row>& rows, const COMMON_CONFIG& config)
{
    const DistributionSeries series = distribution(rows, config);
    // The fixed arrays are copied into lists, the form stageBars() takes.
    const QList<double> values(series.calls.begin(), series.calls.end());
    const QList<int> barStages(series.stages.begin(), series.stages.end());
    auto* bars = stageBars<QStackedBarSeries>(values, barStages, config);
    chart->addSeries(bars);
    auto* classes = categoryAxis(series.labels);
    classes->setTitleText(uiString(kAnsweredWithin));
    chart->addAxis(classes, Qt::AlignBottom);
    bars->attachAxis(classes);
    auto* callsAxis =
        countAxis(uiString(kCalls), *std::max_element(series.calls.begin(), series.calls.end()));
    chart->addAxis(callsAxis, Qt::AlignLeft);
    bars->attachAxis(callsAxis);
}

void addWeekHours(QChart* chart, const QList<Row>& rows, const COMMON_CONFIG& config)
{
    const WeekHourSeries series = weekHours(rows);
    auto* hours = new QValueAxis;
    hours->setTitleText(uiString(kHourOfDay));
    // A range of 0 to 24 with 13 ticks puts a major tick every two hours, and one minor tick
    // between them marks each hour.
    hours->setRange(0, 24);
    // A label every two hours, a grid line every hour.
    hours->setTickCount(13);
    hours->setMinorTickCount(1);
    hours->setLabelFormat(QStringLiteral("%d"));
    auto* days = new QCategoryAxis;
    days->setTitleText(uiString(kDayOfWeek));
    days->setRange(0, 7);
    days->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    for (int day = 0; day < 7; ++day)
        days->append(series.days[day], day + 1);
    // Sunday on top.
    days->setReverse(true);
    chart->addAxis(hours, Qt::AlignBottom);
    chart->addAxis(days, Qt::AlignLeft);

    // The hours with calls in eight shades from white to the final warning's
    // colour; a day's hours of one shade are one area, so a week is drawn
    // with a few dozen series whatever its calls.
    const QColor hot = stageColor(5, config);
    const auto shade = [&](int day, int hour) {
        const qint64 calls = series.at(day, hour);
        // Rounds up calls × 8 / most, so any call gives at least shade 1 and the busiest hour
        // gives 8. With most 40, 1 call gives 1, 21 calls give 5 and 40 calls give 8. Empty hours
        // return before the division, which also covers a week without calls.
        return calls == 0 ? 0 : int((calls * kShades + series.most - 1) / series.most);
    };
    for (int day = 0; day < 7; ++day) {
        for (int level = 1; level <= kShades; ++level) {
            auto* top = new QLineSeries;
            bool any = false;
            for (int hour = 0; hour < 24; ++hour) {
                const bool inShade = shade(day, hour) == level;
                any = any || inShade;
                // The top line is a step outline: at d + 1 over the hours in this shade and at d
                // elsewhere, so the area down to the bottom line fills only those hours.
                top->append(hour, inShade ? day + 1 : day);
                top->append(hour + 1, inShade ? day + 1 : day);
            }
            if (!any) {
                // A shade that a day never reaches adds no series.
                delete top;
                continue;
            }
            auto* bottom = new QLineSeries;
            bottom->append(0, day);
            bottom->append(24, day);
            const double share = double(level) / kShades;
            // Blends from white towards the final warning's colour: share 1/8 is nearly white and
            // share 1 is that colour itself.
            const QColor color = QColor::fromRgbF(float(1.0 + (hot.redF() - 1.0) * share),
                                                  float(1.0 + (hot.greenF() - 1.0) * share),
                                                  float(1.0 + (hot.blueF() - 1.0) * share));
            auto* area = new QAreaSeries(top, bottom);
            area->setColor(color);
            area->setPen(Qt::NoPen);
            chart->addSeries(area);
            area->attachAxis(hours);
            area->attachAxis(days);
        }
    }
    // The key to the shades: what the darkest stands for.
    if (series.most > 0)
        hours->setTitleText(QStringLiteral("%1 (%2)").arg(
            uiString(kHourOfDay), fillMarks(uiString(kDarkest), {QString::number(series.most)})));
    // The shade areas carry no names, so a legend would show nothing useful.
    chart->legend()->hide();
}

} // namespace

QChart* build(Kind kind, Period period, const QList<Row>& rows, const COMMON_CONFIG& config, int dateFormat,
              const QString& title)
{
    // The caller owns the returned chart; redraw() hands it to the view and png() deletes it after
    // rendering.
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setBackgroundRoundness(0);
    // The legend sits at the bottom unless a kind moves it.
    switch (kind) {
    case Kind::Periods:
        addPeriods(chart, rows, period, config, dateFormat);
        break;
    case Kind::Ranking:
        addRanking(chart, rows, config);
        // The stages' names beside the plot, where they need not be cut.
        chart->legend()->setAlignment(Qt::AlignRight);
        break;
    case Kind::Distribution:
        addDistribution(chart, rows, config);
        chart->legend()->setAlignment(Qt::AlignRight);
        break;
    case Kind::WeekHours:
        addWeekHours(chart, rows, config);
        break;
    }
    return chart;
}

QImage render(QChart* chart, const QSize& size)
{
    QGraphicsScene scene;
    // The chart is sized and laid out inside the scene before painting, so that it draws at the
    // requested size and not at its previous geometry.
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    chart->layout()->activate();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A white fill gives the premultiplied image an opaque background behind the chart.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(image.rect()), QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // The caller keeps the chart.
    scene.removeItem(chart);
    return image;
}

} // namespace StatisticChart

namespace {

constexpr int kSaveChart = 1330;
constexpr int kChartLabel = 1331;
constexpr int kCannotSave = 1333;
constexpr int kSelectedRows = 1336;

} // namespace

CStatisticChartView::CStatisticChartView(const COMMON_CONFIG& config, QWidget* parent)
    : QWidget(parent), m_config(config), m_kindBox(new QComboBox(this)), m_periodBox(new QComboBox(this)),
      m_save(new QPushButton(uiString(kSaveChart), this)), m_view(new QChartView(this))
{
    setObjectName(QStringLiteral("statisticChart"));
    m_kindBox->setObjectName(QStringLiteral("chartKindBox"));
    m_periodBox->setObjectName(QStringLiteral("chartPeriodBox"));
    m_save->setObjectName(QStringLiteral("saveChartButton"));
    m_view->setObjectName(QStringLiteral("chartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(320, 240);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    auto* label = new QLabel(uiString(kChartLabel), this);
    bar->addWidget(label);
    bar->addWidget(m_kindBox, 1);
    bar->addWidget(m_periodBox);
    bar->addWidget(m_save);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);
    // Each period's item data is its enum value, and its index equals that value; setStatistic()
    // relies on this when it enables items and picks the current index.
    for (int period = int(Period::Day); period <= int(Period::Year); ++period)
        m_periodBox->addItem(StatisticChart::periodName(Period(period)), period);

    connect(m_kindBox, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
    connect(m_periodBox, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveChosen(); });
    // Starts empty, with the kind box cleared and a blank chart shown.
    clear();
}

void CStatisticChartView::clear()
{
    m_rows.clear();
    m_kinds.clear();
    m_selection.clear();
    m_caption.clear();
    // Blocking the kind box keeps clear() from redrawing once per removed item; the single redraw
    // comes at the end.
    const QSignalBlocker blockKinds(m_kindBox);
    m_kindBox->clear();
    redraw();
}

void CStatisticChartView::setStatistic(const QList<CallStatistics::Row>& rows, const QList<Kind>& kinds,
                                       Period finest)
{
    m_rows = rows;
    m_kinds = kinds;
    m_selection.clear();
    m_caption.clear();
    {
        const QSignalBlocker blockKinds(m_kindBox);
        // Both boxes are blocked while they are refilled, so the new rows are drawn once, by the
        // redraw() below.
        const QSignalBlocker blockPeriods(m_periodBox);
        m_kindBox->clear();
        for (const Kind kind : kinds)
            m_kindBox->addItem(StatisticChart::kindName(kind), int(kind));
        // Only the periods the rows can be folded into.
        auto* model = qobject_cast<QStandardItemModel*>(m_periodBox->model());
        for (int index = 0; index < m_periodBox->count(); ++index)
            model->item(index)->setEnabled(index >= int(finest));
        // The index of the chosen period equals its enum value, and readablePeriod() never returns
        // one finer than finest.
        m_periodBox->setCurrentIndex(int(StatisticChart::readablePeriod(rows, finest)));
    }
    redraw();
}

void CStatisticChartView::setSelection(const QList<int>& rows, const QString& caption)
{
    m_selection = rows;
    // An empty selection drops the caption; a selection without a caption gets the default text.
    m_caption = rows.isEmpty() ? QString() : caption.isEmpty() ? uiString(kSelectedRows) : caption;
    redraw();
}

CStatisticChartView::Kind CStatisticChartView::kind() const
{
    // When the box is empty, currentData() is invalid, its toInt() gives 0, and the result is the
    // first kind.
    return Kind(m_kindBox->currentData().toInt());
}

void CStatisticChartView::setKind(Kind kind)
{
    // A kind not offered gives findData() -1, which leaves the box with no current item.
    m_kindBox->setCurrentIndex(m_kindBox->findData(int(kind)));
}

CStatisticChartView::Period CStatisticChartView::period() const
{
    return Period(m_periodBox->currentData().toInt());
}

void CStatisticChartView::setPeriod(Period period)
{
    m_periodBox->setCurrentIndex(m_periodBox->findData(int(period)));
}

QChart* CStatisticChartView::chart() const
{
    return m_view->chart();
}

QList<CallStatistics::Row> CStatisticChartView::shownRows() const
{
    if (m_selection.isEmpty())
        return m_rows;
    QList<CallStatistics::Row> rows;
    for (const int row : m_selection) {
        // Indices outside the rows are skipped; the rows follow the selection's order, and
        // repeated indices repeat their row.
        if (row >= 0 && row < m_rows.size())
            rows << m_rows[row];
    }
    return rows;
}

QString CStatisticChartView::title() const
{
    const QString name = StatisticChart::kindName(kind());
    return m_caption.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, m_caption);
}

void CStatisticChartView::redraw()
{
    const bool shown = hasChart();
    m_kindBox->setEnabled(shown);
    m_save->setEnabled(shown);
    m_periodBox->setVisible(shown && kind() == Kind::Periods);
    // Without a chart, an empty QChart is shown, so the view always holds one.
    QChart* chart =
        shown ? StatisticChart::build(kind(), period(), shownRows(), m_config, m_config.DateFormat, title())
              : new QChart;
    // build() already turns animation off; this covers the empty chart as well.
    chart->setAnimationOptions(QChart::NoAnimation);
    QChart* old = m_view->chart();
    m_view->setChart(chart);
    // setChart() releases the previous chart without deleting it, so it is deleted here, after the
    // view holds the new one.
    delete old;
}

QByteArray CStatisticChartView::png(const QSize& size) const
{
    // An empty size means the view's current size.
    const QSize target = size.isEmpty() ? m_view->size() : size;
    QChart* chart =
        StatisticChart::build(kind(), period(), shownRows(), m_config, m_config.DateFormat, title());
    const QImage image = StatisticChart::render(chart, target);
    // render() has taken the chart out of its scene, so the chart is deleted here, once.
    delete chart;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool CStatisticChartView::saveTo(const QString& path) const
{
    // Any suffix other than svg is saved as a PNG grab of the view.
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) != 0)
        return m_view->grab().save(path, "PNG");
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(m_view->size());
    // The view box equals the widget size, so the SVG uses the view's own coordinates.
    svg.setViewBox(QRect(QPoint(0, 0), m_view->size()));
    svg.setTitle(title());
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    m_view->render(&painter);
    // Success requires the painter to finish and a file that is not empty.
    return painter.end() && QFileInfo(path).size() > 0;
}

void CStatisticChartView::saveChosen()
{
    if (!hasChart())
        return;
    QString path = Choosers::saveFileName(this, uiString(kSaveChart), QString(),
                                          QStringLiteral("PNG (*.png);;SVG (*.svg)"));
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A path like "report" becomes "report.png"; "chart.SVG" keeps its suffix, because the
    // comparison uses the lower-cased suffix.
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        path += QLatin1String(".png");
    if (!saveTo(path))
        ShowMessageText(fillMarks(uiString(kCannotSave), {path}), uiString(104), CMsgDlg::MB_OK, this);
}
