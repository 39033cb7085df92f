/*
 * Lays out and paints the printed statistics. paginate measures every column from the table rows,
 * packs columns into bands no wider than the page with column 0 leading each band, stacks whole
 * bands down the pages, puts the notes after the last band and adds a final page for the chart.
 * paintPage draws the header and whatever paginate placed on the given page, and the chart from
 * StatsChartOf on the last page. paintPage reads only what paginate stored, so paginate must run
 * first.
 */
#include "maintain/StatsDocument.h"

#include <QFontMetricsF>
#include <QPainter>

#include "common/InvoiceStatus.h"

const char* const StatsChartTitle = "每月税额";
const char* const StatsChartMonthAxis = "月份";

namespace {

constexpr double kCellPoints = 8;
constexpr double kRowHeight = 13;
constexpr double kBandGap = 12;
constexpr double kCellSlack = 8;

}  // namespace

// Builds one bar series per status, each with a value per month, and an axis spanning the tallest
// positive stack and the deepest negative one. A month with cells 300, 200 and -50 stacks from -50
// to 500, giving low -50 and high 500.
StatsChart StatsChartOf(const InvoiceStats& stats)
{
    StatsChart chart;
    const StatsPeriod& p = stats.period;
    // Stacked bars: a month's positive cells above zero, its red-letter
    // (negative) ones below.
    double low = 0, high = 0;
    for (int month = p.fromMonth; month <= p.toMonth; ++month) {
        chart.months << QString::number(month);
        double up = 0, down = 0;
        for (int status : StatsStatuses()) {
            // Cents become currency units: 12345 cents give 123.45.
            const double tax = double(stats.cell(month, status).taxCents) / 100.0;
            (tax < 0 ? down : up) += tax;
        }
        low = std::min(low, down);
        high = std::max(high, up);
    }
    for (int status : StatsStatuses()) {
        TaxChart::Bars b{StatsStatusText(status), {}};
        for (int month = p.fromMonth; month <= p.toMonth; ++month)
            b.values.append(double(stats.cell(month, status).taxCents) / 100.0);
        chart.bars.append(b);
    }
    // low and high start at zero, so the axis holds zero even when every cell is positive.
    chart.axis = TaxChart::RoundValueAxis(low, high);
    return chart;
}

// Only a reference to stats is kept, so the stats must outlive the document.
StatsDocument::StatsDocument(const InvoiceStats& stats, StatsPrintFacts facts)
    : m_stats(stats), m_rows(StatsTableRows(stats)), m_facts(std::move(facts))
{
}

ReportHeader StatsDocument::header() const
{
    const StatsPeriod& p = m_stats.period;
    ReportHeader h;
    h.title = m_facts.company;
    h.subtitle = QStringLiteral("发票统计");
    h.left = QStringLiteral("统计依据：%1　月份：%2 至 %3")
                 .arg(m_facts.grouping, StatsMonthText(p.year, p.fromMonth), StatsMonthText(p.year, p.toMonth));
    h.right = QStringLiteral("打印人：%1　打印时间：%2")
                  .arg(m_facts.printedBy, m_facts.printedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    return h;
}

int StatsDocument::paginate(const QSizeF& page)
{
    m_page = page;
    const QFontMetricsF plain(PrintFont(kCellPoints));
    const QFontMetricsF bold(PrintFont(kCellPoints, true));
    // The first row sets the column count, and a shorter later row is measured only up to its own
    // length.
    const int columns = m_rows.isEmpty() ? 0 : int(m_rows.first().size());
    m_widths = QVector<double>(columns, 0);
    for (int r = 0; r < m_rows.size(); ++r)
        for (int c = 0; c < columns && c < m_rows.at(r).size(); ++c)
            m_widths[c] =
                std::max(m_widths[c], (r == 0 ? bold : plain).horizontalAdvance(m_rows.at(r).at(c)) + kCellSlack);

    // Columns side by side as long as they fit; the month column starts every band.
    m_bands.clear();
    QVector<int> band;
    double used = 0;
    // With widths 40, 100, 100, 100 on a page 250 wide, the bands are {0,1,2} (used 240) and
    // {0,3}, because adding column 3 would reach 340.
    for (int c = 1; c < columns; ++c) {
        if (band.isEmpty()) {
            band = {0};
            used = m_widths.at(0);
        }
        // The band.size() > 1 test gives every band at least one column beside column 0, even a
        // column wider than the page.
        if (band.size() > 1 && used + m_widths.at(c) > page.width()) {
            m_bands << band;
            band = {0};
            used = m_widths.at(0);
        }
        band << c;
        used += m_widths.at(c);
    }
    if (!band.isEmpty())
        m_bands << band;

    m_placed.clear();
    const double top = ReportHeaderHeight() + 6;
    const double bottom = page.height() - PageFooterHeight();
    // Every band prints all rows, so a band is never split across pages.
    const double bandHeight = kRowHeight * m_rows.size();
    int at = 0;
    double y = top;
    for (int b = 0; b < m_bands.size(); ++b) {
        // The y > top test keeps the first band of a page there even when it overflows, so a band
        // too tall for a page does not leave an empty page before it.
        if (y > top && y + bandHeight > bottom) {
            ++at;
            y = top;
        }
        m_placed.append({at, b, y});
        y += bandHeight + kBandGap;
    }
    // The notes under the last band, on the next page when they do not fit.
    const QFontMetricsF noteFont(PrintFont(kCellPoints));
    m_noteHeights.clear();
    double notesHeight = 0;
    for (const QString& note : std::as_const(m_facts.notes)) {
        // Each note is measured wrapped to the page width, with 2 added. The 1000-high rectangle
        // only bounds the measurement.
        m_noteHeights << noteFont.boundingRect(QRectF(0, 0, page.width(), 1000), int(Qt::TextWordWrap), note).height()
                             + 2;
        notesHeight += m_noteHeights.last();
    }
    if (!m_facts.notes.isEmpty() && y > top && y + notesHeight > bottom) {
        ++at;
        y = top;
    }
    m_notesPage = at;
    m_notesY = y;
    // The chart has the page after the table to itself.
    m_pages = at + 2;
    return m_pages;
}

void StatsDocument::paintPage(QPainter& painter, int page)
{
    const double width = m_page.width();
    DrawReportHeader(painter, width, header());
    const double top = ReportHeaderHeight() + 6;
    if (page == m_pages - 1) {
        const QRectF area(0, top, width, m_page.height() - PageFooterHeight() - top);
        const StatsChart chart = StatsChartOf(m_stats);
        QString problem;
        // Without the chart plugin, the area shows the reason centred in place of the chart.
        if (!TaxChart::Paint(&painter, area, QString::fromUtf8(StatsChartTitle), chart.months,
                             QString::fromUtf8(StatsChartMonthAxis), chart.bars, chart.axis, &problem)) {
            painter.setFont(PrintFont(10));
            painter.drawText(area, int(Qt::AlignCenter | Qt::TextWordWrap), QStringLiteral("没有图表：") + problem);
        }
        DrawPageFooter(painter, m_page, page, m_pages);
        return;
    }
    const QPen grid(QColor(0x80, 0x80, 0x80), 0.3);
    for (const Placed& placed : std::as_const(m_placed)) {
        if (placed.page != page)
            continue;
        const QVector<int>& columns = m_bands.at(placed.band);
        double bandWidth = 0;
        for (int c : columns)
            bandWidth += m_widths.at(c);
        double y = placed.y;
        painter.fillRect(QRectF(0, y, bandWidth, kRowHeight), QColor(0xe8, 0xe8, 0xe8));
        for (int r = 0; r < m_rows.size(); ++r) {
            // The header row and the totals row stand out.
            painter.setFont(PrintFont(kCellPoints, r == 0 || r == m_rows.size() - 1));
            painter.setPen(Qt::black);
            double x = 0;
            for (int c : columns) {
                // value(c) gives an empty cell for a row shorter than the header.
                DrawCell(painter, QRectF(x, y, m_widths.at(c), kRowHeight), m_rows.at(r).value(c),
                         r == 0 ? Qt::AlignHCenter : (c == 0 ? Qt::AlignLeft : Qt::AlignRight));
                x += m_widths.at(c);
            }
            y += kRowHeight;
            painter.setPen(grid);
            painter.drawLine(QPointF(0, y), QPointF(bandWidth, y));
        }
        painter.setPen(grid);
        painter.drawRect(QRectF(0, placed.y, bandWidth, y - placed.y));
        double x = 0;
        // Separators go only between columns, because the frame above draws the outer edges.
        for (int i = 0; i + 1 < columns.size(); ++i) {
            x += m_widths.at(columns.at(i));
            painter.drawLine(QPointF(x, placed.y), QPointF(x, y));
        }
    }
    painter.setPen(Qt::black);
    // The notes start at the y paginate chose and use the heights it measured, in the same order.
    if (page == m_notesPage) {
        painter.setFont(PrintFont(kCellPoints));
        double y = m_notesY;
        for (int i = 0; i < m_facts.notes.size(); ++i) {
            painter.drawText(QRectF(0, y, width, m_noteHeights.at(i)), int(Qt::AlignLeft | Qt::TextWordWrap),
                             m_facts.notes.at(i));
            y += m_noteHeights.at(i);
        }
    }
    DrawPageFooter(painter, m_page, page, m_pages);
}
