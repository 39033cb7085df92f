/*
 * Turns loose text boxes from an invoice page into invoice fields by position. The Page
 * constructor filters the boxes and groups them into lines by vertical centre. Each line gets a
 * text with a per-character map back to its box and an estimated x. Single CJK characters stacked
 * one below another become vertical labels, and their boxes are marked as stops. Fields are then
 * found by matching spaced-out label patterns in line texts and taking what follows, up to the
 * next label, a stop box or a wide gap. FindPdfFields runs this in a fixed order: titles, single
 * fields, party fields, sums, goods rows, then the cipher and remark blocks.
 */
#include "platform/einvoice/PdfFields.h"

#include "platform/einvoice/EInvoiceFields.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Cap on the boxes kept; boxes past it are dropped, which bounds the line building and the
// neighbour search in Page::below.
constexpr int kMaxBoxes = 20000;

// A label's characters with any blanks between them: labels are spaced out
// to fill their cells.
QRegularExpression Label(const QString& chars, const QString& tail = QString())
{
    // Blanks are allowed only between characters. For example, "名称" becomes "名\s*称", which also
    // matches "名       称". The tail is appended after the last character with no blank allowed
    // before it, unless the tail's own pattern allows one.
    QString pattern;
    for (QChar c : chars) {
        if (!pattern.isEmpty())
            pattern += QStringLiteral("\\s*");
        pattern += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(pattern + tail);
}

// Compiled once and shared through TheLabels. money matches an amount with an optional ¥ or ￥
// sign, an optional minus, thousands commas and one or two decimals, or else a run of asterisks.
struct Labels {
    QRegularExpression name = Label(QStringLiteral("名称"));
    QRegularExpression taxId = Label(QStringLiteral("纳税人识别号"));
    QRegularExpression addressTel = Label(QStringLiteral("地址"), QStringLiteral("\\s*[、,，]?\\s*电\\s*话"));
    QRegularExpression bank = Label(QStringLiteral("开户行及账号"));
    QRegularExpression code = Label(QStringLiteral("发票代码"));
    QRegularExpression number = Label(QStringLiteral("发票号码"));
    QRegularExpression date = Label(QStringLiteral("开票日期"));
    QRegularExpression checkCode = Label(QStringLiteral("校验码"));
    QRegularExpression payee = Label(QStringLiteral("收款人"));
    QRegularExpression checker = Label(QStringLiteral("复核"));
    QRegularExpression drawer = Label(QStringLiteral("开票人"));
    QRegularExpression sum = Label(QStringLiteral("合计"));
    QRegularExpression grandSum = Label(QStringLiteral("价税合计"));
    QRegularExpression lowerCase = Label(QStringLiteral("小写"), QStringLiteral("\\s*[)）]?"));
    QRegularExpression model = Label(QStringLiteral("规格型号"));
    QRegularExpression unit = Label(QStringLiteral("单位"));
    QRegularExpression count = Label(QStringLiteral("数量"));
    QRegularExpression price = Label(QStringLiteral("单价"));
    QRegularExpression amount = Label(QStringLiteral("金额"));
    QRegularExpression rate = Label(QStringLiteral("税率"), QStringLiteral("(?:\\s*/\\s*征\\s*收\\s*率)?"));
    QRegularExpression tax = Label(QStringLiteral("税额"));
    QRegularExpression money = QRegularExpression(QStringLiteral("[¥￥]?\\s*-?\\d[\\d,]*\\.\\d{1,2}|\\*+"));
    // Every label, where a value before it ends.
    QVector<QRegularExpression> all;

    Labels()
    {
        // Only these patterns end a value in valueAfter. sum, model, unit, count, price, amount,
        // rate and tax are not in this list, so those words inside a value do not cut it short.
        // 机器编号, 销售方, 大写 and 统一社会信用代码 appear only here, as terminators.
        all = {name,
               taxId,
               addressTel,
               bank,
               code,
               number,
               date,
               checkCode,
               payee,
               checker,
               drawer,
               grandSum,
               lowerCase,
               Label(QStringLiteral("机器编号")),
               Label(QStringLiteral("销售方")),
               Label(QStringLiteral("大写"), QStringLiteral("\\s*[)）]?")),
               Label(QStringLiteral("统一社会信用代码"))};
    }
};

const Labels& TheLabels()
{
    // A function-local static, built on first use; C++ makes this initialisation thread-safe.
    static const Labels labels;
    return labels;
}

bool IsCjk(QChar c)
{
    // Only the CJK Unified Ideographs block counts, so full-width punctuation or digits never form
    // a vertical label.
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
}

// cy and height are taken from the line's first box in y order and are never updated as more boxes
// join. charBox and charX run parallel to text, with one entry per character; the joining blank
// has box -1.
struct Line {
    QVector<int> boxes;  // left to right
    double cy = 0;
    double height = 0;
    QString text;  // the boxes' texts joined by a blank
    QVector<int> charBox;
    QVector<double> charX;  // an estimate of each character's centre
};

// Characters printed one a line down the page (购买方, 密码区, 备注).
struct VerticalLabel {
    // text holds the characters read from top to bottom; rect is the union of their boxes.
    QString text;
    QRectF rect;
};

class Page {
public:
    // A box is dropped if any coordinate is non-finite, its width is negative, its height is zero
    // or negative, its position or size exceeds 1e6 in magnitude, or its trimmed text is empty.
    // Zero width is accepted. Filtering stops once kMaxBoxes boxes are kept. m_stop must be sized
    // before findVerticalLabels, which sets entries in it.
    explicit Page(const QVector<PdfTextBox>& input)
    {
        for (const PdfTextBox& b : input) {
            if (m_boxes.size() >= kMaxBoxes)
                break;
            const QRectF& r = b.rect;
            const bool finite =
                std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
            if (!finite || r.width() < 0 || r.height() <= 0 || std::abs(r.x()) > 1e6 || std::abs(r.y()) > 1e6
                || r.width() > 1e6 || r.height() > 1e6)
                continue;
            const QString text = b.text.trimmed();
            if (!text.isEmpty())
                m_boxes.append({text, r});
        }
        m_stop.fill(false, m_boxes.size());
        buildLines();
        findVerticalLabels();
    }

    const QVector<Line>& lines() const { return m_lines; }
    const QVector<VerticalLabel>& verticals() const { return m_verticals; }
    const PdfTextBox& box(int i) const { return m_boxes[i]; }
    bool isStop(int i) const { return m_stop[i]; }

    // The text after a label at [pos, …) on line, up to the next label, a
    // vertical label or a wide gap.
    QString valueAfter(const Line& line, qsizetype pos) const
    {
        static const QRegularExpression lead(QStringLiteral("^[\\s:：]*"));
        // Skips blanks and ASCII or full-width colons after the label. pos must not exceed the
        // text size.
        pos += lead.match(line.text.mid(pos)).capturedLength();
        qsizetype stop = line.text.size();
        // The value ends at the earliest start of any terminator match at or after pos. For
        // example, in "名 称: 某公司 纳税人识别号: 1" the value after 名称 is cut at 纳税人识别号, giving "某公司".
        for (const QRegularExpression& label : TheLabels().all) {
            const QRegularExpressionMatch m = label.match(line.text, pos);
            if (m.hasMatch() && m.capturedStart() < stop)
                stop = m.capturedStart();
        }
        int lastBox = -1;
        // A second cut comes at the first character from a stop box, or at a jump to a new box
        // whose left edge lies more than 12 line heights past the previous box's right edge. The
        // blanks between boxes (box -1) are skipped in this check.
        for (qsizetype c = pos; c < stop; ++c) {
            const int b = line.charBox[c];
            if (b < 0)
                continue;
            if (m_stop[b]) {
                stop = c;
                break;
            }
            if (lastBox >= 0 && b != lastBox
                && m_boxes[b].rect.left() - m_boxes[lastBox].rect.right() > 12 * line.height) {
                stop = c;
                break;
            }
            lastBox = b;
        }
        return line.text.mid(pos, stop - pos).trimmed();
    }

private:
    void buildLines()
    {
        // A stable sort by centre y keeps input order for boxes on equal heights.
        QVector<int> order(m_boxes.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return m_boxes[a].rect.center().y() < m_boxes[b].rect.center().y(); });
        for (int i : order) {
            const QRectF& r = m_boxes[i].rect;
            if (!m_lines.isEmpty()) {
                Line& last = m_lines.last();
                // The tolerance is 0.45 of the smaller height. For example, with a line cy of 100
                // and height 10, a box of height 8 joins at centre 103 (3 ≤ 3.6) but starts a new
                // line at 104. Boxes are compared only with the most recent line.
                if (std::abs(r.center().y() - last.cy) <= 0.45 * std::min(r.height(), last.height)) {
                    last.boxes.append(i);
                    continue;
                }
            }
            Line line;
            line.boxes = {i};
            line.cy = r.center().y();
            line.height = r.height();
            m_lines.append(line);
        }
        // Characters are spread evenly across their box. A two-character box at left 10 with width
        // 20 gets x estimates of 15 and 25. A joining blank takes the next box's left edge.
        for (Line& line : m_lines) {
            std::stable_sort(line.boxes.begin(), line.boxes.end(),
                             [&](int a, int b) { return m_boxes[a].rect.left() < m_boxes[b].rect.left(); });
            for (int b : line.boxes) {
                if (!line.text.isEmpty()) {
                    line.text += u' ';
                    line.charBox.append(-1);
                    line.charX.append(m_boxes[b].rect.left());
                }
                const QString& t = m_boxes[b].text;
                const QRectF& r = m_boxes[b].rect;
                for (qsizetype k = 0; k < t.size(); ++k) {
                    line.text += t[k];
                    line.charBox.append(b);
                    line.charX.append(r.left() + r.width() * (double(k) + 0.5) / double(t.size()));
                }
            }
        }
    }

    bool single(int i) const { return m_boxes[i].text.size() == 1 && IsCjk(m_boxes[i].text[0]); }

    // The single character box just below box i in its column, or -1.
    int below(int i) const
    {
        const QRectF& r = m_boxes[i].rect;
        int best = -1;
        for (int j = 0; j < m_boxes.size(); ++j) {
            if (j == i || !single(j))
                continue;
            const QRectF& s = m_boxes[j].rect;
            const double dy = s.center().y() - r.center().y();
            if (std::abs(s.center().x() - r.center().x()) < 0.5 * r.width() && dy > 0.8 * r.height()
                && dy < 4 * r.height() && (best < 0 || s.center().y() < m_boxes[best].rect.center().y()))
                best = j;
        }
        return best;
    }

    void findVerticalLabels()
    {
        // More than 400 single characters means no vertical labels at all, so every box stays a
        // non-stop.
        QVector<int> singles;
        for (int i = 0; i < m_boxes.size(); ++i)
            if (single(i))
                singles.append(i);
        // Guard the quadratic search below against pages of scattered glyphs.
        if (singles.size() > 400)
            return;
        QVector<int> next(m_boxes.size(), -1);
        QVector<bool> hasAbove(m_boxes.size(), false);
        // next links each single to the one below it; hasAbove marks every single that some other
        // single links to.
        for (int i : singles) {
            next[i] = below(i);
            if (next[i] >= 0)
                hasAbove[next[i]] = true;
        }
        // A chain starts at a single with nothing above and something below, so a lone character
        // never becomes a label. At most 10 characters are taken from a chain, and each of them
        // becomes a stop box.
        for (int i : singles) {
            if (hasAbove[i] || next[i] < 0)
                continue;
            VerticalLabel v;
            v.rect = m_boxes[i].rect;
            int steps = 0;
            for (int k = i; k >= 0 && steps < 10; k = next[k], ++steps) {
                v.text += m_boxes[k].text;
                v.rect = v.rect.united(m_boxes[k].rect);
                m_stop[k] = true;
            }
            m_verticals.append(v);
        }
    }

    QVector<PdfTextBox> m_boxes;
    QVector<bool> m_stop;
    QVector<Line> m_lines;
    QVector<VerticalLabel> m_verticals;
};

// end is the match end in the line text; x is the estimated x of the label's first character.
struct Hit {
    int line;
    qsizetype end;  // where the value may start
    double x;       // the label's left
};

// Returns every non-overlapping match, lines from top to bottom and left to right within a line.
QVector<Hit> Find(const Page& page, const QRegularExpression& label)
{
    QVector<Hit> hits;
    for (int l = 0; l < page.lines().size(); ++l) {
        const Line& line = page.lines()[l];
        auto it = label.globalMatch(line.text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            hits.append({l, m.capturedEnd(), line.charX[m.capturedStart()]});
        }
    }
    return hits;
}

// The first hit with a non-empty value wins. The result is empty when the label is absent or every
// hit has nothing after it.
QString FirstValue(const Page& page, const QRegularExpression& label)
{
    for (const Hit& h : Find(page, label)) {
        const QString v = page.valueAfter(page.lines()[h.line], h.end);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

enum class Party { Unknown, Buyer, Seller };

// Whose label this is: the party whose vertical label stands nearest to
// its left on the same height.
Party OwnerOf(const Page& page, const Hit& hit)
{
    // Only labels that begin with 购买, 购货, 销售 or 销货 count. The label's left edge must not be to the
    // right of the hit, and the line's centre must fall within the label's span widened by two
    // line heights. The rightmost qualifying label wins, being the closest on the left.
    const Line& line = page.lines()[hit.line];
    const VerticalLabel* best = nullptr;
    for (const VerticalLabel& v : page.verticals()) {
        const bool buyer = v.text.startsWith(QStringLiteral("购买")) || v.text.startsWith(QStringLiteral("购货"));
        const bool seller = v.text.startsWith(QStringLiteral("销售")) || v.text.startsWith(QStringLiteral("销货"));
        if (!buyer && !seller)
            continue;
        const double margin = 2 * line.height;
        if (v.rect.left() > hit.x || line.cy < v.rect.top() - margin || line.cy > v.rect.bottom() + margin)
            continue;
        if (!best || v.rect.left() > best->rect.left())
            best = &v;
    }
    if (!best)
        return Party::Unknown;
    return best->text.startsWith(u'购') ? Party::Buyer : Party::Seller;
}

// Fills the buyer's and the seller's field for one label.
void FindPartyField(const Page& page, const QRegularExpression& label, QString* buyer, QString* seller)
{
    // Values are collected with their owners in Find order. The first Buyer value and the first
    // Seller value each fill their output only if it is still empty.
    QVector<QPair<Party, QString>> found;
    for (const Hit& h : Find(page, label)) {
        const QString v = page.valueAfter(page.lines()[h.line], h.end);
        if (!v.isEmpty())
            found.append({OwnerOf(page, h), v});
    }
    for (const auto& f : found) {
        if (f.first == Party::Buyer && buyer->isEmpty())
            *buyer = f.second;
        else if (f.first == Party::Seller && seller->isEmpty())
            *seller = f.second;
    }
    // Without vertical labels the buyer's block comes first on the page.
    QVector<QString> unknown;
    for (const auto& f : found)
        if (f.first == Party::Unknown)
            unknown.append(f.second);
    // Unowned values are used only when neither side got an owned value. The first goes to the
    // buyer and the second to the seller, so two 名称 lines without vertical labels give the upper
    // one to the buyer.
    if (!unknown.isEmpty() && buyer->isEmpty() && seller->isEmpty()) {
        *buyer = unknown[0];
        if (unknown.size() > 1)
            *seller = unknown[1];
    }
}

// The lines of text to the right of a vertical label, within its height.
QStringList TextBeside(const Page& page, const QString& verticalStart)
{
    QStringList out;
    // Only the first vertical label that starts so is used. The final break leaves the loop after
    // it.
    for (const VerticalLabel& v : page.verticals()) {
        if (!v.text.startsWith(verticalStart))
            continue;
        for (const Line& line : page.lines()) {
            const double margin = 1.5 * line.height;
            // Lines whose centre lies within the label's span widened by 1.5 line heights are
            // taken, giving one string per line from top to bottom.
            if (line.cy < v.rect.top() - margin || line.cy > v.rect.bottom() + margin)
                continue;
            QString text;
            bool started = false;
            for (int b : line.boxes) {
                const PdfTextBox& box = page.box(b);
                if (box.rect.left() < v.rect.right())
                    continue;
                // Stop boxes before any text are skipped, and the first stop after text ends the
                // line. This keeps another vertical label and whatever follows it out of the
                // result.
                if (page.isStop(b)) {
                    if (started)
                        break;
                    continue;
                }
                if (started)
                    text += u' ';
                text += box.text;
                started = true;
            }
            if (!text.isEmpty())
                out.append(text);
        }
        break;
    }
    return out;
}

// Returns the matches in order, with signs and commas as printed and asterisk runs included.
QStringList MoneyAfter(const Line& line, qsizetype pos)
{
    QStringList out;
    auto it = TheLabels().money.globalMatch(line.text, pos);
    while (it.hasNext())
        out.append(it.next().captured());
    return out;
}

void FindGoods(const Page& page, int sumLine, EInvoice* inv)
{
    const Labels& L = TheLabels();
    int header = -1;
    // The header is the first line that holds 规格型号, 税额 and 金额 together. Without it, no goods lines
    // are added.
    for (int l = 0; l < page.lines().size() && header < 0; ++l) {
        const QString& t = page.lines()[l].text;
        if (L.model.match(t).hasMatch() && L.tax.match(t).hasMatch() && L.amount.match(t).hasMatch())
            header = l;
    }
    if (header < 0)
        return;
    const Line& h = page.lines()[header];
    // Columns: name, model, unit, count, price, sum, rate, tax.
    const QRegularExpression* columns[] = {&L.model, &L.unit, &L.count, &L.price, &L.amount, &L.rate, &L.tax};
    // Eight column centres are used. The name column's centre comes from the header's leftmost
    // box, and each other column sits midway between the estimated x of its label's first and last
    // characters. A missing label, or centres that are not strictly increasing, leaves the goods
    // list untouched.
    QVector<double> centres = {page.box(h.boxes.first()).rect.center().x()};
    for (const QRegularExpression* c : columns) {
        const QRegularExpressionMatch m = c->match(h.text);
        if (!m.hasMatch() || m.capturedLength() == 0)
            return;
        centres.append((h.charX[m.capturedStart()] + h.charX[m.capturedEnd() - 1]) / 2);
    }
    for (int i = 1; i < centres.size(); ++i)
        if (centres[i] <= centres[i - 1])
            return;
    // Rows run from just under the header up to the 合计 line. If that line is not below the header,
    // they run to the page end.
    const int end = sumLine > header ? sumLine : int(page.lines().size());
    for (int l = header + 1; l < end; ++l) {
        const Line& line = page.lines()[l];
        QString cells[8];
        for (int b : line.boxes) {
            const double x = page.box(b).rect.center().x();
            int column = 0;
            // A box falls into the column whose centre is nearest along x, using midpoints as
            // bounds. With centres 50 and 150, a box centred at 99 goes to the name column and one
            // at 101 to the model column.
            while (column + 1 < centres.size() && x > (centres[column] + centres[column + 1]) / 2)
                ++column;
            if (!cells[column].isEmpty())
                cells[column] += u' ';
            cells[column] += page.box(b).text;
        }
        bool onlyName = true;
        for (int c = 1; c < 8; ++c)
            if (!cells[c].isEmpty())
                onlyName = false;
        if (onlyName && cells[0].isEmpty())
            continue;
        // A name too long for its cell wraps onto a line of its own.
        if (onlyName && !inv->lines.isEmpty()) {
            inv->lines.last().goodsName += cells[0];
            continue;
        }
        EInvoiceLine goods;
        goods.goodsName = cells[0];
        goods.model = cells[1];
        goods.unit = cells[2];
        goods.count = cells[3];
        goods.price = cells[4];
        goods.sum = cells[5];
        goods.taxRate = cells[6];
        goods.tax = cells[7];
        inv->lines.append(goods);
    }
}

}  // namespace

PdfFields FindPdfFields(const QVector<PdfTextBox>& boxes)
{
    const Labels& L = TheLabels();
    const Page page(boxes);
    PdfFields out;
    EInvoice& inv = out.invoice;
    // Every value is raw page text. Amounts keep their ¥ sign and commas.
    inv.format = EInvoiceFormat::Pdf;
    for (const Line& line : page.lines()) {
        // A title flag is set if any line contains the phrase. Both full-width and ASCII opening
        // brackets are accepted for 电子发票.
        if (line.text.contains(QStringLiteral("专用发票")))
            out.specialTitle = true;
        if (line.text.contains(QStringLiteral("电子发票（")) || line.text.contains(QStringLiteral("电子发票(")))
            out.fullyDigitalTitle = true;
    }
    inv.code = FirstValue(page, L.code);
    inv.number = FirstValue(page, L.number);
    inv.date = FirstValue(page, L.date);
    // The check code, tax IDs and cipher lines are passed through EInvoiceFields::WithoutBlanks;
    // the other fields are not.
    inv.checkCode = EInvoiceFields::WithoutBlanks(FirstValue(page, L.checkCode));
    inv.payee = FirstValue(page, L.payee);
    inv.checker = FirstValue(page, L.checker);
    inv.drawer = FirstValue(page, L.drawer);
    FindPartyField(page, L.name, &inv.buyerName, &inv.sellerName);
    FindPartyField(page, L.taxId, &inv.buyerTaxId, &inv.sellerTaxId);
    FindPartyField(page, L.addressTel, &inv.buyerAddressTel, &inv.sellerAddressTel);
    FindPartyField(page, L.bank, &inv.buyerBank, &inv.sellerBank);
    inv.buyerTaxId = EInvoiceFields::WithoutBlanks(inv.buyerTaxId);
    inv.sellerTaxId = EInvoiceFields::WithoutBlanks(inv.sellerTaxId);

    // A line holding 价税合计 is never taken as the 合计 line, since that label also contains 合计 and the
    // continue skips it. The total is the first money after 小写 on the first such line that has
    // any.
    int sumLine = -1;
    for (int l = 0; l < page.lines().size(); ++l) {
        const Line& line = page.lines()[l];
        if (L.grandSum.match(line.text).hasMatch()) {
            const QRegularExpressionMatch m = L.lowerCase.match(line.text);
            if (m.hasMatch() && inv.total.isEmpty()) {
                const QStringList money = MoneyAfter(line, m.capturedEnd());
                if (!money.isEmpty())
                    inv.total = money.first();
            }
            continue;
        }
        const QRegularExpressionMatch m = L.sum.match(line.text);
        // Only the first 合计 line counts, even when it has no money. For "合 计 ¥100.00 ¥13.00",
        // amount becomes "¥100.00" and tax becomes "¥13.00".
        if (m.hasMatch() && sumLine < 0) {
            sumLine = l;
            const QStringList money = MoneyAfter(line, m.capturedEnd());
            if (!money.isEmpty())
                inv.amount = money[0];
            if (money.size() > 1)
                inv.tax = money[1];
        }
    }
    // sumLine bounds the goods rows, so this must run after the scan above.
    FindGoods(page, sumLine, &inv);

    const QStringList cipher = TextBeside(page, QStringLiteral("密码"));
    // At most four lines beside 密码 are kept; further lines are ignored.
    for (int i = 0; i < 4 && i < cipher.size(); ++i)
        inv.cipher[i] = EInvoiceFields::WithoutBlanks(cipher[i]);
    inv.remark = TextBeside(page, QStringLiteral("备注")).join(u'\n');

    // The page counts as an invoice if any of these four fields was found.
    out.sawInvoice =
        !inv.number.isEmpty() || !inv.amount.isEmpty() || !inv.total.isEmpty() || !inv.sellerName.isEmpty();
    return out;
}
