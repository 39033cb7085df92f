/*
 * Turns the detail window's panel into a printable form and paints it page by page.
 * CopyInvoiceForm walks the panel's direct children once: labels, line edits and the memo become
 * positioned texts, widgets marked as rules and plain QFrames become lines and boxes, and the
 * goods table becomes captions, widths and rows. InvoiceFormDocument splits the goods rows by how
 * many fit the goods area. Each page then repaints the whole form scaled to the page, with that
 * page's rows, the totals only on the last page, and a page number below.
 */
#include "browse/InvoiceFormDocument.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocumentFragment>

#include "platform/widgets/PrintPage.h"

const char* const ContinuedText = "（续下页）";

namespace {

// The colour of the window's rules (its style sheet's); a printed form
// has them in the same colour.
const QColor kRuleColor(0x8c, 0x4a, 0x2f);
// Extra height, in form pixels, added below the form to hold the page number.
constexpr double kFooterHeight = 22;

// A font as the form's pixels measure it (the window's point-sized fonts
// at the window's resolution).
QFont PixelFont(const QWidget* w, QFont font)
{
    // A point-sized font is converted at the widget's vertical DPI: 9 pt at 96 DPI gives 9 × 96 /
    // 72 = 12 px, and never less than 1.
    if (font.pixelSize() <= 0)
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * w->logicalDpiY() / 72.0)));
    // Hinting is off, so glyphs are not snapped to the screen's pixel grid before the page scale
    // is applied.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString PlainText(const QLabel* label)
{
    // An AutoText label counts as rich only when mightBeRichText says so; rich labels print their
    // plain text with the tags dropped.
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    return label->text();
}

}  // namespace

bool IsInvoiceTotalText(const QString& objectName)
{
    return objectName == u"lbSum" || objectName == u"lbTax" || objectName == u"lbtotalsum";
}

InvoiceForm CopyInvoiceForm(QWidget* panel, QTableWidget* goods)
{
    panel->ensurePolished();
    InvoiceForm form;
    form.size = panel->size();
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The goods table is skipped here and copied separately below.
        if (w->isHidden() || w == goods || qobject_cast<QPushButton*>(w))
            continue;
        InvoiceForm::Text t;
        t.name = w->objectName();
        t.rect = w->geometry();
        t.font = PixelFont(w, w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            t.text = PlainText(label);
            t.color = label->palette().color(label->foregroundRole());
            t.alignment = label->alignment();
            t.wrap = label->wordWrap();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            t.text = edit->text();
            t.color = edit->palette().color(QPalette::Text);
            t.alignment = edit->alignment();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            t.text = memo->toPlainText();
            t.color = memo->palette().color(QPalette::Text);
            t.alignment = Qt::AlignLeft | Qt::AlignTop;
            t.wrap = true;
            // The memo's text is inset 3 pixels on every side, so a 100-pixel-wide memo prints in
            // 94.
            t.rect.adjust(3, 3, -3, -3);
        } else if (w->property("rule").toBool()) {
            form.rules.append(w->geometry());
            continue;
        } else if (QByteArrayView(w->metaObject()->className()) == "QFrame") {
            form.frames.append(w->geometry());
            continue;
        } else {
            continue;
        }
        form.texts.append(t);
    }
    if (goods) {
        form.goodsRect = goods->geometry();
        form.goodsFont = PixelFont(goods, goods->font());
        form.goodsRowHeight = goods->verticalHeader()->defaultSectionSize();
        // The caption row is at least 18 pixels high, whatever the header's size hint says.
        form.goodsCaptionHeight = std::max(18, goods->horizontalHeader()->sizeHint().height());
        for (int c = 0; c < goods->columnCount(); ++c) {
            const QTableWidgetItem* h = goods->horizontalHeaderItem(c);
            // A column without a header item gets an empty caption, which keeps captions and
            // widths the same length.
            form.goodsCaptions << (h ? h->text() : QString());
            form.goodsWidths << goods->columnWidth(c);
        }
        for (int r = 0; r < goods->rowCount(); ++r) {
            QStringList line;
            for (int c = 0; c < goods->columnCount(); ++c) {
                const QTableWidgetItem* item = goods->item(r, c);
                line << (item ? item->text() : QString());
            }
            form.goodsLines.append(line);
        }
    }
    return form;
}

InvoiceFormDocument::InvoiceFormDocument(InvoiceForm form, QString title)
    : m_form(std::move(form)), m_title(std::move(title))
{
}

int InvoiceFormDocument::linesPerPage() const
{
    // For example, a goods area 120 high with a 20-pixel caption row and 18-pixel rows gives (120
    // − 20) / 18 = 5 lines; it is never below 1.
    return std::max(1, int((m_form.goodsRect.height() - m_form.goodsCaptionHeight) / m_form.goodsRowHeight));
}

int InvoiceFormDocument::paginate(const QSizeF& page)
{
    m_page = page;
    const qsizetype lines = m_form.goodsLines.size();
    // Rounds up and never goes below one page: 11 lines at 5 per page gives 3 pages, and no lines
    // gives 1.
    m_pages = std::max(1, int((lines + linesPerPage() - 1) / linesPerPage()));
    return m_pages;
}

void InvoiceFormDocument::paintPage(QPainter& painter, int page)
{
    const QSizeF whole(m_form.size.width(), m_form.size.height() + kFooterHeight);
    // The whole form plus the footer band fits the page: a 400 × 523 form on an 800 × 500 page
    // gets min(2, 0.956) = 0.956.
    const double scale = std::min(m_page.width() / whole.width(), m_page.height() / whole.height());
    // Centred horizontally only; the form starts at the top of the page.
    painter.translate((m_page.width() - whole.width() * scale) / 2, 0);
    painter.scale(scale, scale);
    const bool last = page == m_pages - 1;

    painter.setPen(QPen(kRuleColor, 1));
    painter.setBrush(Qt::NoBrush);
    for (const QRectF& r : m_form.frames)
        painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    for (const QRectF& r : m_form.rules)
        painter.fillRect(r, kRuleColor);

    for (const InvoiceForm::Text& t : m_form.texts) {
        if (!last && IsInvoiceTotalText(t.name)) {
            // The totals are the whole invoice's: only its last page has them.
            if (t.name == u"lbtotalsum") {
                painter.setFont(t.font);
                painter.setPen(t.color);
                painter.drawText(t.rect, int(Qt::AlignLeft | Qt::AlignVCenter), QString::fromUtf8(ContinuedText));
            }
            continue;
        }
        painter.setFont(t.font);
        painter.setPen(t.color);
        if (t.wrap) {
            painter.drawText(t.rect, int(t.alignment) | Qt::TextWordWrap, t.text);
        } else {
            const Qt::Alignment a =
                (t.alignment & Qt::AlignVertical_Mask) ? t.alignment : t.alignment | Qt::AlignVCenter;
            // Each single-line text is passed through FitText with its rectangle's width.
            painter.drawText(t.rect, int(a) | Qt::TextSingleLine, FitText(t.text, t.font, t.rect.width()));
        }
    }

    // The goods lines of this page, in the columns of the window's list.
    const QRectF g = m_form.goodsRect;
    painter.setFont(m_form.goodsFont);
    painter.fillRect(QRectF(g.left(), g.top(), g.width(), m_form.goodsCaptionHeight), QColor(0xf0, 0xf0, 0xf0));
    const QPen grid(QColor(0xa0, 0xa0, 0xa0), 0.5);
    painter.setPen(Qt::black);
    double x = g.left();
    for (int c = 0; c < m_form.goodsCaptions.size(); ++c) {
        // A column is cut at the goods area's right edge; once no width is left, the remaining
        // columns are dropped.
        const double w = std::min(m_form.goodsWidths.at(c), g.right() - x);
        if (w <= 0)
            break;
        DrawCell(painter, QRectF(x, g.top(), w, m_form.goodsCaptionHeight), m_form.goodsCaptions.at(c),
                 Qt::AlignHCenter);
        x += w;
    }
    double y = g.top() + m_form.goodsCaptionHeight;
    // This page's slice of lines; the last page may hold fewer than linesPerPage.
    const qsizetype first = qsizetype(page) * linesPerPage();
    const qsizetype end = std::min<qsizetype>(first + linesPerPage(), m_form.goodsLines.size());
    for (qsizetype i = first; i < end; ++i) {
        const QStringList& line = m_form.goodsLines.at(i);
        x = g.left();
        painter.setPen(Qt::black);
        // A line with fewer cells than captions leaves its trailing columns blank.
        for (int c = 0; c < m_form.goodsCaptions.size() && c < line.size(); ++c) {
            const double w = std::min(m_form.goodsWidths.at(c), g.right() - x);
            if (w <= 0)
                break;
            DrawCell(painter, QRectF(x, y, w, m_form.goodsRowHeight), line.at(c), Qt::AlignLeft);
            x += w;
        }
        y += m_form.goodsRowHeight;
        painter.setPen(grid);
        painter.drawLine(QPointF(g.left(), y), QPointF(g.right(), y));
    }
    painter.setPen(grid);
    x = g.left();
    for (int c = 0; c + 1 < m_form.goodsCaptions.size(); ++c) {
        x += m_form.goodsWidths.at(c);
        if (x >= g.right())
            break;
        // Column lines reach at least the bottom of the caption row, even on a page with no goods
        // lines.
        painter.drawLine(QPointF(x, g.top()), QPointF(x, std::max(y, g.top() + m_form.goodsCaptionHeight)));
    }
    painter.setPen(Qt::black);
    painter.setFont(PrintFont(11));
    // Drawn in the kFooterHeight band below the form, which the scale above leaves room for.
    DrawCell(painter, QRectF(0, m_form.size.height() + 2, m_form.size.width(), kFooterHeight - 4),
             PageNumberText(page, m_pages), Qt::AlignHCenter);
}
