// The plugin libfprz_taxchart.so: the statistics window's tax chart drawn
// with Qt Charts (see maintain/TaxChart.h), the one part of the program
// that needs that library.

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLocale>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <cmath>

#include "maintain/TaxChart.h"

namespace {

void FillChart(QChart* chart, const QStringList& categories, const QString& categoryTitle,
               const QList<TaxChart::Bars>& bars, const TaxChart::ValueAxis& axis)
{
    auto* series = qobject_cast<QStackedBarSeries*>(chart->series().value(0));
    if (!series)
        return;
    series->clear();
    for (QAbstractAxis* old : chart->axes())
        chart->removeAxis(old);
    for (const TaxChart::Bars& b : bars) {
        auto* set = new QBarSet(b.label);
        for (double v : b.values)
            set->append(v);
        series->append(set);
    }
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setTitleText(categoryTitle);
    auto* y = new QValueAxis;
    y->setRange(axis.min, axis.max);
    y->setTickCount(int(std::lround((axis.max - axis.min) / axis.step)) + 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

QChart* NewChart(const QString& title)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->addSeries(new QStackedBarSeries);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Amounts of millions: the value labels with thousands separators.
    chart->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    chart->setLocalizeNumbers(true);
    QFont small = chart->legend()->font();
    small.setPixelSize(11);
    chart->legend()->setFont(small);
    return chart;
}

// A printer's painter measures point-sized fonts at the printer's
// resolution; sized in pixels they scale with the chart instead.
QFont InPixels(QFont font)
{
    if (font.pixelSize() <= 0)
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * 96 / 72)));
    return font;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) QWidget* fprz_taxchart_create(QWidget* parent, const QString& title)
{
    auto* view = new QChartView(NewChart(title), parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

__attribute__((visibility("default"))) void fprz_taxchart_fill(QWidget* chartView, const QStringList& categories,
                                                               const QString& categoryTitle,
                                                               const QList<TaxChart::Bars>& bars,
                                                               const TaxChart::ValueAxis& axis)
{
    if (auto* view = qobject_cast<QChartView*>(chartView))
        FillChart(view->chart(), categories, categoryTitle, bars, axis);
}

__attribute__((visibility("default"))) void
fprz_taxchart_paint(QPainter* painter, const QRectF& rect, const QString& title, const QStringList& categories,
                    const QString& categoryTitle, const QList<TaxChart::Bars>& bars, const TaxChart::ValueAxis& axis)
{
    QGraphicsScene scene;
    QChart* chart = NewChart(title);
    scene.addItem(chart);
    FillChart(chart, categories, categoryTitle, bars, axis);
    chart->setTitleFont(InPixels(chart->titleFont()));
    chart->legend()->setFont(InPixels(chart->legend()->font()));
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsFont(InPixels(axis->labelsFont()));
        axis->setTitleFont(InPixels(axis->titleFont()));
    }
    // Laid out as a window of the page's size on a 96-dpi screen would be.
    const QRectF source(0, 0, rect.width() * 96 / 72, rect.height() * 96 / 72);
    chart->setGeometry(source);
    scene.setSceneRect(source);
    // The chart lays itself out from the events it posts to itself.
    if (chart->layout())
        chart->layout()->activate();
    QCoreApplication::sendPostedEvents();
    scene.render(painter, rect, source);
}

}  // extern "C"
