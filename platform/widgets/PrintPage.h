#pragma once

// The pieces every printed page shares: its fonts, the report header and
// the page numbers, table columns fitted to the page and cells whose text
// is cut with an ellipsis rather than running into the next one. Sizes in
// points, as PrintDocument paints.

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;

// A font that holds Chinese, sized in whole points (set as the pixel size
// of a painter that works in points), unhinted so that what is measured is
// what prints.
QFont PrintFont(double points, bool bold = false);

// Widths in proportion to weights that together fill total.
QVector<double> FitWidths(const QVector<double>& weights, double total);

// text as it fits in width with font: whole, or cut with "…".
QString FitText(const QString& text, const QFont& font, double width);

// One cell: its text fitted to the rect less a small padding, with alignment.
void DrawCell(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment alignment);

// The head of a report page: title (bold, centred), subtitle (centred), and
// one line of facts at the left and one at the right, each cut to fit.
struct ReportHeader {
    QString title;
    QString subtitle;
    QString left;
    QString right;
};
// Its height on the page.
double ReportHeaderHeight();
void DrawReportHeader(QPainter& painter, double width, const ReportHeader& header);

// "第 n 页，共 m 页" (page from 0) centred at the foot of the page.
QString PageNumberText(int page, int pages);
double PageFooterHeight();
void DrawPageFooter(QPainter& painter, const QSizeF& page, int pageIndex, int pages);
