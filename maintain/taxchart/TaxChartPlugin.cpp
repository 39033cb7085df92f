// The plugin libfprz_taxchart.so: the statistics window's tax chart drawn
// with Qt Charts (see maintain/TaxChart.h), the one part of the program
// that needs that library.

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLocale>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <cmath>

#include "maintain/TaxChart.h"

extern "C" {

__attribute__((visibility("default"))) QWidget* fprz_taxchart_create(QWidget* parent, const QString& title)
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
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

__attribute__((visibility("default"))) void fprz_taxchart_fill(QWidget* chartView, const QStringList& categories,
                                                               const QString& categoryTitle,
                                                               const QList<TaxChart::Bars>& bars,
                                                               const TaxChart::ValueAxis& axis)
{
    auto* view = qobject_cast<QChartView*>(chartView);
    if (!view)
        return;
    QChart* chart = view->chart();
    auto* series = qobject_cast<QStackedBarSeries*>(chart->series().value(0));
    if (!series)
        return;
    series->clear();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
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

}  // extern "C"
