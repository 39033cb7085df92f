/*
 * Shared drawing helpers for printed pages, all in points. PrintFont makes the Chinese-capable
 * font every piece uses. DrawCell fits text into a padded cell through FitText. The report header
 * and the page footer are built from such cells. ReportHeaderHeight and PageFooterHeight must
 * match the space their draw functions use, because a document reserves that space when it lays
 * out its rows.
 */
#include "platform/widgets/PrintPage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <numeric>

namespace {

constexpr double kCellPadding = 2;
constexpr double kTitlePoints = 14;
constexpr double kSubtitlePoints = 11;
constexpr double kFactsPoints = 8;
constexpr double kFooterPoints = 8;

}  // namespace

QFont PrintFont(double points, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(std::max(1, qRound(points)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QVector<double> FitWidths(const QVector<double>& weights, double total)
{
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    QVector<double> widths;
    widths.reserve(weights.size());
    for (double w : weights)
        widths << (sum > 0 ? total * w / sum : total / std::max<qsizetype>(1, weights.size()));
    return widths;
}

QString FitText(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    // A line break would print as a second line over the next row.
    QString line = text;
    // Both CR and LF become spaces, so "a\r\nb" turns into "a  b".
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    // A negative width is treated as 0.
    return metrics.elidedText(line, Qt::ElideRight, std::max(0.0, width));
}

void DrawCell(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment alignment)
{
    const QRectF inner = rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    // Vertical centring and single-line drawing are always added, whatever alignment is passed.
    painter.drawText(inner, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                     FitText(text, painter.font(), inner.width()));
}

double ReportHeaderHeight()
{
    // 14×1.5 + 11×1.5 + 8×1.6 + 6 = 56.3 points: the title, subtitle and facts rows, the 3-point
    // gap before the rule, and 3 points below it.
    return kTitlePoints * 1.5 + kSubtitlePoints * 1.5 + kFactsPoints * 1.6 + 6;
}

void DrawReportHeader(QPainter& painter, double width, const ReportHeader& header)
{
    painter.save();
    double y = 0;
    painter.setFont(PrintFont(kTitlePoints, true));
    DrawCell(painter, QRectF(0, y, width, kTitlePoints * 1.5), header.title, Qt::AlignHCenter);
    y += kTitlePoints * 1.5;
    painter.setFont(PrintFont(kSubtitlePoints));
    DrawCell(painter, QRectF(0, y, width, kSubtitlePoints * 1.5), header.subtitle, Qt::AlignHCenter);
    y += kSubtitlePoints * 1.5;
    const QFont facts = PrintFont(kFactsPoints);
    painter.setFont(facts);
    // The right-hand facts get their measured width plus 8, at most half the width; the left-hand
    // facts take the rest.
    const double rightWidth = std::min(width / 2, QFontMetricsF(facts).horizontalAdvance(header.right) + 8);
    DrawCell(painter, QRectF(0, y, width - rightWidth, kFactsPoints * 1.6), header.left, Qt::AlignLeft);
    DrawCell(painter, QRectF(width - rightWidth, y, rightWidth, kFactsPoints * 1.6), header.right, Qt::AlignRight);
    // The rule sits at 21 + 16.5 + 12.8 + 3 = 53.3 points, leaving the last 3 points of
    // ReportHeaderHeight below it.
    y += kFactsPoints * 1.6 + 3;
    painter.setPen(QPen(Qt::black, 0.8));
    painter.drawLine(QPointF(0, y), QPointF(width, y));
    painter.restore();
}

QString PageNumberText(int page, int pages)
{
    // page counts from 0, so page 0 of 5 reads as page 1 of 5.
    return QStringLiteral("第 %1 页，共 %2 页").arg(page + 1).arg(pages);
}

double PageFooterHeight()
{
    return kFooterPoints * 2;
}

void DrawPageFooter(QPainter& painter, const QSizeF& page, int pageIndex, int pages)
{
    painter.save();
    painter.setFont(PrintFont(kFooterPoints));
    // The footer is the bottom 16 points of the page size passed in, so the document must leave
    // that band free.
    DrawCell(painter, QRectF(0, page.height() - PageFooterHeight(), page.width(), PageFooterHeight()),
             PageNumberText(pageIndex, pages), Qt::AlignHCenter);
    painter.restore();
}
