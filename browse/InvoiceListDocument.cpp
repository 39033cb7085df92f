/*
 * Builds the printable invoice list. DefaultListPrintColumns derives columns from the list's
 * column table, and ListPrintRows picks the row indices to print. InvoiceListDocument keeps a
 * reference to the ListViewData, so that data must outlive the document. It sums the chosen rows
 * once at construction. paginate must run before paintPage, because it sets the column widths,
 * rows per page and page count that painting relies on.
 */
#include "browse/InvoiceListDocument.h"

#include <QPainter>

#include <cmath>

#include "common/Commonu.h"
#include "common/InvoiceColumns.h"
#include "common/NumberText.h"

const char* const NothingToPrintText = "没有要打印的发票。";
const char* const PrintListCaption = "打印列表…";
const char* const PrintCheckedQuestionText = "列表中选中了 %1 张发票（共 %2 张）。\n要打印哪些发票？";
const char* const PrintCheckedAnswerText = "打印选中的发票";
const char* const PrintAllAnswerText = "打印全部发票";

namespace {

constexpr double kCellPoints = 7;
constexpr double kRowHeight = 11;
constexpr double kCaptionRowHeight = 13;
constexpr double kGapBelowHeader = 4;

}  // namespace

QVector<ListPrintColumn> DefaultListPrintColumns()
{
    QVector<ListPrintColumn> columns;
    for (int c = 0; c < InvoiceListColumnCount; ++c) {
        const int width = InvoiceListColumnWidth(c);
        // The check-box column and columns exactly 1 pixel wide are left out.
        if (c == colSelect || width == 1)
            continue;
        // A column as wide as its caption: about a character's width each.
        const QString caption = InvoiceListCaptions().at(c);
        // A zero or negative width is replaced by one derived from the caption: four characters
        // give 4 × 12 + 16 = 64.
        columns.append({c, caption, width > 0 ? double(width) : double(caption.size() * 12 + 16)});
    }
    return columns;
}

QString PrintingUser()
{
    // Falls back to the user id when the name is empty.
    return CurUserName.isEmpty() ? CurUserId : CurUserName;
}

QVector<int> ListPrintRows(const ListViewData& list, bool checkedOnly)
{
    QVector<int> rows;
    for (int i = 0; i < list.rows.size(); ++i)
        if (!checkedOnly || list.rows.at(i).checked)
            rows.append(i);
    return rows;
}

InvoiceListDocument::InvoiceListDocument(const ListViewData& list, QVector<int> rows, QVector<ListPrintColumn> columns,
                                         ListPrintFacts facts)
    : m_list(list), m_rows(std::move(rows)), m_columns(std::move(columns)), m_facts(std::move(facts))
{
    // Totals cover only the chosen rows, whose indices point into m_list.rows.
    for (int i : m_rows)
        m_totals.add(m_list.rows.at(i));
}

QString InvoiceListDocument::title() const
{
    return QStringLiteral("发票列表 - %1").arg(m_facts.window);
}

ReportHeader InvoiceListDocument::header() const
{
    ReportHeader h;
    h.title = m_facts.company;
    h.subtitle = QStringLiteral("%1 发票列表").arg(m_facts.window);
    h.left = QStringLiteral("发票状态：%1　接收日期：%2 至 %3　打印范围：%4")
                 .arg(m_facts.status, m_facts.from.toString(QStringLiteral("yyyy-MM-dd")),
                      m_facts.to.toString(QStringLiteral("yyyy-MM-dd")),
                      m_facts.checkedOnly ? QStringLiteral("选中的发票") : QStringLiteral("列出的全部发票"));
    const std::pair<const char16_t*, const QString*> filters[] = {
        {u"订单号码", &m_facts.orderId}, {u"销方税号", &m_facts.saleTaxId}, {u"销方名称", &m_facts.saleName}};
    // Only filters with non-blank text are added, trimmed: an order id of "  A1 " adds "订单号码：A1".
    for (const auto& [caption, text] : filters)
        if (!text->trimmed().isEmpty())
            h.left += QStringLiteral("　%1：%2").arg(QString::fromUtf16(caption), text->trimmed());
    h.right = QStringLiteral("打印人：%1　打印时间：%2")
                  .arg(m_facts.printedBy, m_facts.printedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    return h;
}

QString InvoiceListDocument::totalsText() const
{
    return QStringLiteral("合计：张数 %1　金额 %2　税额 %3")
        .arg(m_totals.count)
        .arg(FormatCents(m_totals.amountCents), FormatCents(m_totals.taxCents));
}

int InvoiceListDocument::paginate(const QSizeF& page)
{
    m_page = page;
    QVector<double> weights;
    for (const ListPrintColumn& c : m_columns)
        weights << c.width;
    // Page width is shared out in proportion to the columns' on-screen widths.
    m_widths = FitWidths(weights, page.width());
    // Row space left after the header, the gap, the caption row and the footer.
    const double body = page.height() - ReportHeaderHeight() - kGapBelowHeader - kCaptionRowHeight - PageFooterHeight();
    m_rowsPerPage = std::max(1, int(body / kRowHeight));
    // The totals take the line after the last row.
    const qsizetype lines = m_rows.isEmpty() ? 1 : m_rows.size() + 1;
    m_pages = int((lines + m_rowsPerPage - 1) / m_rowsPerPage);
    return m_pages;
}

void InvoiceListDocument::paintPage(QPainter& painter, int page)
{
    const double width = m_page.width();
    DrawReportHeader(painter, width, header());
    double y = ReportHeaderHeight() + kGapBelowHeader;
    // An empty selection prints the header, a message and the footer, with no grid.
    if (m_rows.isEmpty()) {
        painter.setFont(PrintFont(12));
        DrawCell(painter, QRectF(0, y + 20, width, 24), QString::fromUtf8(NothingToPrintText), Qt::AlignHCenter);
        DrawPageFooter(painter, m_page, page, m_pages);
        return;
    }
    const double top = y;
    const QPen grid(QColor(0x80, 0x80, 0x80), 0.3);

    painter.fillRect(QRectF(0, y, width, kCaptionRowHeight), QColor(0xe8, 0xe8, 0xe8));
    painter.setFont(PrintFont(kCellPoints, true));
    double x = 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        DrawCell(painter, QRectF(x, y, m_widths.at(c), kCaptionRowHeight), m_columns.at(c).caption, Qt::AlignHCenter);
        x += m_widths.at(c);
    }
    y += kCaptionRowHeight;

    const QFont cellFont = PrintFont(kCellPoints);
    const qsizetype first = qsizetype(page) * m_rowsPerPage;
    // The bound runs to m_rows.size() + 1, so that the totals line's index can fall on this page.
    const qsizetype last = std::min<qsizetype>(first + m_rowsPerPage, m_rows.size() + 1);
    double rowsBottom = y;
    for (qsizetype line = first; line < last; ++line) {
        // The index equal to the row count is the totals line: it gets no grid rule and ends the
        // page.
        if (line == m_rows.size()) {
            painter.setFont(PrintFont(kCellPoints + 1, true));
            DrawCell(painter, QRectF(0, y + 2, width, kRowHeight + 2), totalsText(), Qt::AlignLeft);
            break;
        }
        painter.setFont(cellFont);
        const RowCells& cells = m_list.rows.at(m_rows.at(line)).cells;
        x = 0;
        for (int c = 0; c < m_columns.size(); ++c) {
            const int column = m_columns.at(c).column;
            DrawCell(painter, QRectF(x, y, m_widths.at(c), kRowHeight), cells.value(column),
                     InvoiceColumnIsNumeric(column) ? Qt::AlignRight : Qt::AlignLeft);
            x += m_widths.at(c);
        }
        y += kRowHeight;
        // On a page with only the totals line, rowsBottom stays at the caption row's bottom, so
        // the outline frames just the captions.
        rowsBottom = y;
        painter.setPen(grid);
        painter.drawLine(QPointF(0, y), QPointF(width, y));
        painter.setPen(Qt::black);
    }
    painter.setPen(grid);
    // The outline and column lines are drawn after the rows, from the top of the caption row down
    // to the last row painted.
    painter.drawRect(QRectF(0, top, width, rowsBottom - top));
    x = 0;
    for (int c = 0; c + 1 < m_columns.size(); ++c) {
        x += m_widths.at(c);
        painter.drawLine(QPointF(x, top), QPointF(x, rowsBottom));
    }
    painter.setPen(Qt::black);
    DrawPageFooter(painter, m_page, page, m_pages);
}
