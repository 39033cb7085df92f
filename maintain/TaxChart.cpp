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
    QString problem;  // why there is none
};

const Plugin& plugin()
{
    static const Plugin loaded = [] {
        Plugin p;
        const QString name = QStringLiteral("libfprz_taxchart.so");
        QStringList problems;
        for (const QString& candidate : PrivateLibraryCandidates(
                 QCoreApplication::applicationDirPath(), name, QStringLiteral(FPRZ_TAXCHART_PLUGIN_LIBDIR),
                 QStringLiteral(FPRZ_TAXCHART_PLUGIN_MULTIARCH), QStringLiteral(FPRZ_TAXCHART_PLUGIN_BUILD_DIR))) {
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
            if (p.create && p.fill)
                return p;
            p = Plugin();
            problems << candidate + QStringLiteral(": not the chart plugin");
        }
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
    if (p.fill && !qobject_cast<QLabel*>(chart))
        p.fill(chart, categories, categoryTitle, bars, axis);
}

}  // namespace TaxChart
