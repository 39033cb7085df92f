#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;
class QWidget;

// The statistics window's bar chart of the tax per month, stacked by
// status. It is drawn with Qt Charts inside the plugin libfprz_taxchart.so,
// loaded when the first chart is made: linked to the program, Qt Charts and
// the OpenGL libraries it needs would be loaded and relocated every time
// the program starts.
namespace TaxChart {

// One segment of every bar: its label (a status) and a value per category.
struct Bars {
    QString label;
    QList<double> values;
};

// The value axis: from min to max in steps of step.
struct ValueAxis {
    double min = 0;
    double max = 1;
    double step = 1;
};

// An axis over low..high (zero always on it, below it for negative
// values) in round steps of 1, 2 or 5 × 10ⁿ, at least 1, about five of
// them; its ends are multiples of the step.
ValueAxis RoundValueAxis(double low, double high);

// A chart view titled title, child of parent; without the plugin a label
// saying why there is no chart.
QWidget* Create(QWidget* parent, const QString& title);

// Replaces what chart (made by Create) shows: one bar per category, stacked
// from bars (negative values below zero), the category axis titled
// categoryTitle, the value axis as axis says, its labels with thousands
// separators. Nothing happens for the label made without the plugin.
void Fill(QWidget* chart, const QStringList& categories, const QString& categoryTitle, const QList<Bars>& bars,
          const ValueAxis& axis);

// Paints the same chart, made afresh, into rect of painter (a printed
// page, in points). Without the plugin false, and *problem says why.
bool Paint(QPainter* painter, const QRectF& rect, const QString& title, const QStringList& categories,
           const QString& categoryTitle, const QList<Bars>& bars, const ValueAxis& axis, QString* problem);

}  // namespace TaxChart

// The plugin's two functions, looked up by these names.
#define FPRZ_TAXCHART_CREATE_SYMBOL "fprz_taxchart_create"
#define FPRZ_TAXCHART_FILL_SYMBOL "fprz_taxchart_fill"
#define FPRZ_TAXCHART_PAINT_SYMBOL "fprz_taxchart_paint"
using TaxChartCreateFunction = QWidget* (*)(QWidget* parent, const QString& title);
using TaxChartFillFunction = void (*)(QWidget* chart, const QStringList& categories, const QString& categoryTitle,
                                      const QList<TaxChart::Bars>& bars, const TaxChart::ValueAxis& axis);
using TaxChartPaintFunction = void (*)(QPainter* painter, const QRectF& rect, const QString& title,
                                       const QStringList& categories, const QString& categoryTitle,
                                       const QList<TaxChart::Bars>& bars, const TaxChart::ValueAxis& axis);
