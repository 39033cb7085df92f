/*
 * Loads the chart plugin on first use and forwards Create, Fill and Paint to its three functions.
 * When the plugin is absent, they fall back to a label, to doing nothing, or to false with the
 * reason. RoundValueAxis works without the plugin.
 */
#include "maintain/TaxChart.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>

#include <algorithm>
#include <cmath>

#include "platform/PrivateLibrary.h"

namespace {

struct Plugin {
    TaxChartCreateFunction create = nullptr;
    TaxChartFillFunction fill = nullptr;
    TaxChartPaintFunction paint = nullptr;
    QString problem;  // why there is none
};

const Plugin& plugin()
{
    // The static is filled once, on the first call, and its result is reused even when loading
    // failed, so a missing plugin is not searched for again.
    static const Plugin loaded = [] {
        Plugin p;
        const QString name = QStringLiteral("libfprz_taxchart.so");
        QStringList problems;
        // Candidates are tried in order, and the first that loads and resolves all three symbols
        // wins. Absent files add no problem.
        for (const QString& candidate :
             PrivateLibraryCandidates(QCoreApplication::applicationDirPath(), name, ThisBuildsPrivateLibraryPlaces())) {
            if (!QFileInfo(candidate).isFile())
                continue;
            QLibrary library(candidate);
            // Never unloaded: the charts it made live in the windows.
            library.setLoadHints(QLibrary::PreventUnloadHint);
            if (!library.load()) {
                problems << library.errorString();
                continue;
            }
            p.create = reinterpret_cast<TaxChartCreateFunction>(library.resolve(FPRZ_TAXCHART_CREATE_SYMBOL));
            p.fill = reinterpret_cast<TaxChartFillFunction>(library.resolve(FPRZ_TAXCHART_FILL_SYMBOL));
            p.paint = reinterpret_cast<TaxChartPaintFunction>(library.resolve(FPRZ_TAXCHART_PAINT_SYMBOL));
            if (p.create && p.fill && p.paint)
                return p;
            // Resetting drops any functions resolved from a library that lacks one of the three.
            p = Plugin();
            problems << candidate + QStringLiteral(": not the chart plugin");
        }
        // No collected problem means no candidate file existed.
        if (problems.isEmpty())
            problems << QStringLiteral("the chart plugin %1 is not installed").arg(name);
        p.problem = problems.join(QStringLiteral("; "));
        return p;
    }();
    return loaded;
}

}  // namespace

namespace TaxChart {

QWidget* Create(QWidget* parent, const QString& title)
{
    const Plugin& p = plugin();
    if (p.create)
        return p.create(parent, title);
    auto* label = new QLabel(QStringLiteral("没有图表：") + p.problem, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// For example, low -300 and high 1700 give wanted 400 and magnitude 100. Steps of 100 and 200 fall
// short, so the step is 500, min is floor(-0.6) × 500 = -500 and max is ceil(3.4) × 500 = 2000.
ValueAxis RoundValueAxis(double low, double high)
{
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
    // About five steps; the smallest round step that gives no more.
    const double wanted = std::max((high - low) / 5.0, 1.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * magnitude >= wanted * (1 - 1e-12)) {
            step = m * magnitude;
            break;
        }
    }
    ValueAxis axis;
    axis.step = step;
    // The small offsets keep a value already on a multiple, such as 1500 with step 500, from
    // moving a step outward through rounding error.
    axis.min = std::floor(low / step + 1e-9) * step;
    axis.max = std::ceil(high / step - 1e-9) * step;
    if (axis.max <= axis.min)
        axis.max = axis.min + step;
    return axis;
}

void Fill(QWidget* chart, const QStringList& categories, const QString& categoryTitle, const QList<Bars>& bars,
          const ValueAxis& axis)
{
    const Plugin& p = plugin();
    // The fallback label from Create is never handed to the plugin.
    if (p.fill && !qobject_cast<QLabel*>(chart))
        p.fill(chart, categories, categoryTitle, bars, axis);
}

bool Paint(QPainter* painter, const QRectF& rect, const QString& title, const QStringList& categories,
           const QString& categoryTitle, const QList<Bars>& bars, const ValueAxis& axis, QString* problem)
{
    const Plugin& p = plugin();
    if (!p.paint) {
        *problem = p.problem;
        return false;
    }
    p.paint(painter, rect, title, categories, categoryTitle, bars, axis);
    return true;
}

}  // namespace TaxChart
