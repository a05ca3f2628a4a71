#pragma once

#include "StatisticChart.h"

#include <QImage>
#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;

namespace StatisticChart {

// A new chart of `kind` over `rows` (Qt Charts), in the stage colours of
// `config`; `title` goes above it. The caller owns it.
QChart* build(Kind kind, Period period, const QList<CallStatistics::Row>& rows, const COMMON_CONFIG& config,
              int dateFormat, const QString& title);
// A chart drawn offscreen at `size` on white.
QImage render(QChart* chart, const QSize& size);

} // namespace StatisticChart

// The chart beside a statistic's table: a chooser of the charts the
// statistic offers, for the period chart a chooser of the period, and Save
// Chart (PNG or SVG by the file's suffix). It draws the rows it is given,
// or the selected ones of them.
class CStatisticChartView : public QWidget
{
    Q_OBJECT

public:
    using Kind = StatisticChart::Kind;
    using Period = StatisticChart::Period;

    CStatisticChartView(const COMMON_CONFIG& config, QWidget* parent = nullptr);

    // A new statistic: its rows (the total row left out), the charts it
    // offers (the first is shown) and the finest period of its rows.
    void setStatistic(const QList<CallStatistics::Row>& rows, const QList<Kind>& kinds, Period finest);
    // Draws only these rows (indexes into the statistic's rows) and names
    // them in the title; every row when empty.
    void setSelection(const QList<int>& rows, const QString& caption);
    void clear();

    bool hasChart() const { return !m_kinds.isEmpty(); }
    Kind kind() const;
    void setKind(Kind kind);
    Period period() const;
    void setPeriod(Period period);
    QChart* chart() const;
    QChartView* chartView() const { return m_view; }
    // The chart as it is shown, drawn at `size` (the view's own size when
    // empty), as PNG bytes for a workbook.
    QByteArray png(const QSize& size = {}) const;
    // Writes the chart as shown to a PNG or SVG file (by its suffix; PNG
    // otherwise); false when the file cannot be written.
    bool saveTo(const QString& path) const;
    // Save Chart: asks for a file and writes it, telling a failure.
    void saveChosen();

private:
    void redraw();
    QList<CallStatistics::Row> shownRows() const;
    QString title() const;

    const COMMON_CONFIG& m_config;
    QList<CallStatistics::Row> m_rows;
    QList<Kind> m_kinds;
    QList<int> m_selection;
    QString m_caption;
    QComboBox* m_kindBox;
    QComboBox* m_periodBox;
    QPushButton* m_save;
    QChartView* m_view;
};
