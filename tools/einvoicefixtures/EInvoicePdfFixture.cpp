/*
 * Renders a made-up e-invoice as a one-page PDF in memory: a QPdfWriter writes into a QBuffer over
 * the returned byte array, and a QPainter draws on it through the small Drawer helper, which sets
 * the Chinese font at the requested size before each string. The QR code comes from
 * EInvoiceQrPayload, optionally with its amount field replaced, is encoded by libqrencode into a
 * one-pixel-per-module image, and is scaled into a 66-point square. The text follows one of two
 * layouts, chosen by the invoice's fullyDigital flag; both share DrawGoods for the goods table and
 * WithSeparators for totals.
 */
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <QBuffer>
#include <QDate>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <qrencode.h>

namespace {

// A Chinese font the PDF writer embeds (a subset), so that the text is
// searchable and extractable as on a real e-invoice.
QString ChineseFontFamily()
{
    // Runs once per process because of the static initialiser. If the font file is missing or
    // fails to load, addApplicationFont returns -1 and the family name is used as is, so the
    // system font lookup decides what gets embedded.
    static const QString family = [] {
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("WenQuanYi Zen Hei") : families.first();
    }();
    return family;
}

// Encodes with version 0 (the smallest symbol that fits), error correction M, 8-bit mode and case
// sensitivity on; a failed encode returns a null QImage.
QImage QrImage(const QString& payload)
{
    const QByteArray text = payload.toUtf8();
    QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int quiet = 4;
    // Adds a 4-module quiet zone on every side, so a 25-module symbol gives a 33×33 image; the
    // painter later scales it to the target rectangle.
    const int size = code->width + 2 * quiet;
    QImage image(size, size, QImage::Format_Mono);
    // Index 1 is the light background; dark modules get index 0, taken from bit 0 of each
    // libqrencode data byte.
    image.fill(1);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + quiet, y + quiet, 0);
    QRcode_free(code);
    return image;
}

// "1234567.80" as totals print it, "1,234,567.80".
QString WithSeparators(const QString& amount)
{
    // Traced for "-1234567.80": the sign is set aside, whole is "1234567" and fraction "80";
    // commas go in at 4 then 1, giving "1,234,567", and the result is "-1,234,567.80". Three
    // digits or fewer get no comma, and an amount with no dot gets no fraction.
    const bool negative = amount.startsWith(u'-');
    QString whole = amount.mid(negative ? 1 : 0).section(u'.', 0, 0);
    const QString fraction = amount.section(u'.', 1);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, u',');
    return (negative ? QStringLiteral("-") : QString()) + whole + (fraction.isEmpty() ? QString() : u'.' + fraction);
}

class Drawer {
public:
    explicit Drawer(QPainter& painter) : m_p(painter) {}
    void text(double x, double y, const QString& s, double size = 9)
    {
        setSize(size);
        m_p.drawText(QPointF(x, y), s);
    }
    void right(double x, double y, const QString& s, double size = 9)
    {
        setSize(size);
        // x is the right edge of the text. Measuring comes after setSize, so the width is taken at
        // the size actually drawn.
        m_p.drawText(QPointF(x - m_p.fontMetrics().horizontalAdvance(s), y), s);
    }
    void centre(double x, double y, const QString& s, double size = 9)
    {
        setSize(size);
        m_p.drawText(QPointF(x - m_p.fontMetrics().horizontalAdvance(s) / 2, y), s);
    }
    // Characters one a line, spread over a block's height.
    void vertical(double x, double top, double bottom, const QString& s)
    {
        // For "购买方信息" from 88 to 128 the step is 40 / 4 = 10, so the five characters sit at 88,
        // 98, …, 128. A single character has step 0 and sits at top.
        const double step = s.size() > 1 ? (bottom - top) / double(s.size() - 1) : 0;
        for (qsizetype i = 0; i < s.size(); ++i)
            text(x, top + step * double(i), QString(s[i]));
    }

private:
    void setSize(double size)
    {
        // Builds a fresh font on every call. right and centre depend on this having been called
        // first, because they measure with the painter's current font.
        QFont font(ChineseFontFamily());
        font.setPointSizeF(size);
        m_p.setFont(font);
    }
    QPainter& m_p;
};

// The goods table: headers centred over their cells, texts at the cells'
// left, figures at their right, the rate centred.
void DrawGoods(Drawer& d, const EInvoice& inv, double headerY, bool fullyDigital)
{
    // clang-format off
    struct Cell { double left; double right; };
    // Column edges in points (the writer runs at 72 dpi); each cell's right edge is the next
    // cell's left edge.
    const Cell name{25, 190}, model{190, 260}, unit{260, 300}, count{300, 365}, price{365, 435}, sum{435, 515},
        rate{515, 560}, tax{560, 655};
    // clang-format on
    auto centred = [&](const Cell& c, double y, const QString& s) { d.centre((c.left + c.right) / 2, y, s); };
    centred(name, headerY, fullyDigital ? QStringLiteral("项目名称") : QStringLiteral("货物或应税劳务、服务名称"));
    centred(model, headerY, QStringLiteral("规格型号"));
    centred(unit, headerY, QStringLiteral("单 位"));
    centred(count, headerY, QStringLiteral("数 量"));
    centred(price, headerY, QStringLiteral("单 价"));
    centred(sum, headerY, QStringLiteral("金 额"));
    centred(rate, headerY, fullyDigital ? QStringLiteral("税率/征收率") : QStringLiteral("税率"));
    centred(tax, headerY, QStringLiteral("税 额"));
    // The first row sits 15 points below the header, and each further row 13 points lower.
    double y = headerY + 15;
    for (const EInvoiceLine& line : inv.lines) {
        d.text(name.left + 5, y, line.goodsName);
        d.text(model.left + 5, y, line.model);
        d.text(unit.left + 5, y, line.unit);
        d.right(count.right - 5, y, line.count);
        d.right(price.right - 5, y, line.price);
        d.right(sum.right - 5, y, line.sum);
        centred(rate, y, line.taxRate);
        // A tax of "*" prints as "***"; any other value prints unchanged.
        d.right(tax.right - 5, y, line.tax == u"*" ? QStringLiteral("***") : line.tax);
        y += 13;
    }
}

}  // namespace

// Default options: a QR code at the top left carrying the invoice's own amount, plus all the text.
QByteArray MakeEInvoicePdf(const EInvoice& invoice)
{
    return MakeEInvoicePdf(invoice, PdfFixtureOptions());
}

QByteArray MakeEInvoicePdf(const EInvoice& inv, const PdfFixtureOptions& options)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // 240 × 140 mm is about 680 × 397 points at 72 dpi, which is the coordinate space every
        // position below uses.
        writer.setPageSize(QPageSize(QSizeF(240, 140), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("fixtures"));
        QPainter painter(&writer);
        Drawer d(painter);
        if (options.drawQr) {
            QString payload = EInvoiceQrPayload(inv);
            // Replaces the fifth comma-separated field (index 4), the amount. This relies on the
            // payload having at least five fields.
            if (!options.qrAmount.isEmpty()) {
                QStringList parts = payload.split(u',');
                parts[4] = options.qrAmount;
                payload = parts.join(u',');
            }
            // The bottom-right square ends at 666 × 386, inside the page; the usual one sits near
            // the top left.
            const QRectF place = options.qrBottomRight ? QRectF(600, 320, 66, 66) : QRectF(20, 12, 66, 66);
            painter.drawImage(place, QrImage(payload));
        }
        if (options.drawText) {
            const QDate date = QDate::fromString(inv.date, QStringLiteral("yyyyMMdd"));
            // Four titles: the kind picks the wording family, and special picks special versus
            // ordinary.
            const QString title = inv.fullyDigital ? (inv.special ? QStringLiteral("电子发票（增值税专用发票）")
                                                                  : QStringLiteral("电子发票（普通发票）"))
                                                   : (inv.special ? QStringLiteral("增值税电子专用发票")
                                                                  : QStringLiteral("增值税电子普通发票"));
            d.text(220, 30, title, 16);
            if (inv.fullyDigital) {
                d.text(480, 30, QStringLiteral("发票号码："));
                d.text(540, 30, inv.number);
                d.text(480, 45, QStringLiteral("开票日期："));
                d.text(540, 45, date.toString(QStringLiteral("yyyy年MM月dd日")));
                d.vertical(25, 88, 128, QStringLiteral("购买方信息"));
                d.text(45, 98, QStringLiteral("名称："));
                d.text(80, 98, inv.buyerName);
                d.text(45, 118, QStringLiteral("统一社会信用代码/纳税人识别号："));
                d.text(190, 118, inv.buyerTaxId);
                d.vertical(345, 88, 128, QStringLiteral("销售方信息"));
                d.text(365, 98, QStringLiteral("名称："));
                d.text(400, 98, inv.sellerName);
                d.text(365, 118, QStringLiteral("统一社会信用代码/纳税人识别号："));
                d.text(510, 118, inv.sellerTaxId);
                DrawGoods(d, inv, 150, true);
                d.text(60, 240, QStringLiteral("合 计"));
                // The fully digital layout prints the yen sign U+00A5, whereas the old-style
                // layout uses the fullwidth U+FFE5.
                d.right(510, 240, QStringLiteral("¥") + WithSeparators(inv.amount));
                d.right(650, 240, QStringLiteral("¥") + WithSeparators(inv.tax));
                d.text(30, 258, QStringLiteral("价税合计（大写）"));
                // The uppercase amount is fixed text and is not derived from the total.
                d.text(130, 258, QStringLiteral("⊗（大写金额）"));
                d.text(450, 258, QStringLiteral("（小写）"));
                d.text(495, 258, QStringLiteral("¥") + WithSeparators(inv.total));
                d.vertical(25, 280, 300, QStringLiteral("备注"));
                double y = 283;
                // Each remark line goes 13 points lower. An empty remark still yields one empty
                // line.
                for (const QString& line : inv.remark.split(u'\n')) {
                    d.text(45, y, line);
                    y += 13;
                }
                d.text(30, 380, QStringLiteral("开票人："));
                d.text(75, 380, inv.drawer);
            } else {
                d.text(20, 92, QStringLiteral("机器编号："));
                // Every old-style invoice prints the same machine number.
                d.text(75, 92, QStringLiteral("499000000000"));
                d.text(470, 30, QStringLiteral("发票代码："));
                d.text(530, 30, inv.code);
                d.text(470, 45, QStringLiteral("发票号码："));
                d.text(530, 45, inv.number);
                d.text(470, 60, QStringLiteral("开票日期："));
                d.text(530, 60,
                       QStringLiteral("%1 年%2 月%3 日")
                           .arg(date.year())
                           .arg(date.month(), 2, 10, QLatin1Char('0'))
                           .arg(date.day(), 2, 10, QLatin1Char('0')));
                d.text(470, 75, QStringLiteral("校 验 码："));
                // Splits the check code into groups of five, so 20 characters print as four
                // space-separated groups, and 7 characters as "xxxxx xx".
                QStringList groups;
                for (qsizetype i = 0; i < inv.checkCode.size(); i += 5)
                    groups << inv.checkCode.mid(i, 5);
                d.text(530, 75, groups.join(u' '));
                // Draws one party block: four label/value rows 15 points apart starting at top,
                // with the vertical caption spread from top+4 to top+42.
                auto party = [&](double top, const QString& vertical, const QString& name, const QString& taxId,
                                 const QString& addressTel, const QString& bank) {
                    d.vertical(25, top + 4, top + 42, vertical);
                    d.text(45, top, QStringLiteral("名        称："));
                    d.text(130, top, name);
                    d.text(45, top + 15, QStringLiteral("纳税人识别号："));
                    d.text(130, top + 15, taxId);
                    d.text(45, top + 30, QStringLiteral("地 址、电 话："));
                    d.text(130, top + 30, addressTel);
                    d.text(45, top + 45, QStringLiteral("开户行及账号："));
                    d.text(130, top + 45, bank);
                };
                party(110, QStringLiteral("购买方"), inv.buyerName, inv.buyerTaxId, inv.buyerAddressTel, inv.buyerBank);
                d.vertical(400, 114, 148, QStringLiteral("密码区"));
                // Reads cipher[0] to cipher[3], so an old-style invoice needs all four rows; they
                // are drawn at 8 points to fit the area.
                for (int i = 0; i < 4; ++i)
                    d.text(420, 112 + 12 * i, inv.cipher[i], 8);
                DrawGoods(d, inv, 180, false);
                d.text(60, 262, QStringLiteral("合      计"));
                d.right(510, 262, QStringLiteral("￥") + WithSeparators(inv.amount));
                d.right(650, 262, QStringLiteral("￥") + WithSeparators(inv.tax));
                d.text(30, 280, QStringLiteral("价税合计（大写）"));
                d.text(130, 280, QStringLiteral("ⓧ（大写金额）"));
                d.text(450, 280, QStringLiteral("（小写）"));
                d.text(495, 280, QStringLiteral("￥") + WithSeparators(inv.total));
                party(305, QStringLiteral("销售方"), inv.sellerName, inv.sellerTaxId, inv.sellerAddressTel,
                      inv.sellerBank);
                d.vertical(400, 309, 340, QStringLiteral("备注"));
                double y = 307;
                for (const QString& line : inv.remark.split(u'\n')) {
                    d.text(420, y, line);
                    y += 13;
                }
                d.text(30, 385, QStringLiteral("收款人："));
                d.text(75, 385, inv.payee);
                d.text(200, 385, QStringLiteral("复核："));
                d.text(235, 385, inv.checker);
                d.text(350, 385, QStringLiteral("开票人："));
                d.text(395, 385, inv.drawer);
                d.text(520, 385, QStringLiteral("销售方：（章）"));
            }
        }
    }
    // By now the painter and writer are gone, so out holds the complete PDF.
    buffer.close();
    return out;
}
