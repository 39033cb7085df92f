/*
 * Tests how FindPdfFields turns the text runs of an invoice PDF's page into fields, and how
 * PdfReadingFrom turns those fields, with or without a parsed QR code, into an EInvoiceReading.
 * Each case builds its runs with B, which gives every run a box from its baseline and a width made
 * up from its characters. The layout the parser sees is therefore set entirely by the x and y
 * numbers written here. The cases cover an old-style page with spaced-out labels, a fully digital
 * page with the parties side by side, parties found by order alone, and pages with no invoice or
 * only a QR code.
 */
#include "platform/einvoice/PdfFields.h"
#include "platform/einvoice/EInvoicePdf.h"

#include <gtest/gtest.h>

namespace {

// A text run as a PDF's text layer gives it: y its baseline, widths by the
// characters' kind.
PdfTextBox B(const QString& text, double x, double y)
{
    // The width adds 9 for each code point above 0x2000 (CJK text, full-width signs such as "￥")
    // and 5 for any other. So "12345" at x 530 spans 530 to 555, and the next group at 560 starts
    // 5 units after it.
    double width = 0;
    for (QChar c : text)
        width += c.unicode() > 0x2000 ? 9 : 5;
    // The box runs from y-9 to y+1, so the given y sits one unit above the bottom edge. For
    // example, y 30 gives top 21 and bottom 31.
    return {text, QRectF(x, y - 9, width, 10)};
}

// Labels first, values later, as the text comes out of the file.
QVector<PdfTextBox> LabelsThenValues(const QVector<PdfTextBox>& labels, const QVector<PdfTextBox>& values)
{
    // Every value comes after every label in the list, so nothing in the order puts a value next
    // to its label; only the boxes' positions can.
    return labels + values;
}

// An old-style page's text: spaced labels in several runs, ASCII colons,
// the date spaced, the check code in groups, "￥" apart from its figure,
// thousands separators, a tax-exempt line.
TEST(PdfFields, OldStyleLayout)
{
    // The header labels stand at x 470 from y 30 to 75, with the check-code label split into three
    // runs 15 apart. The buyer's vertical label is stacked at x 25 from y 114 down, and the
    // seller's from y 309. The item table's header row is at y 180, and the two total rows are at
    // 262 and 280.
    const QVector<PdfTextBox> labels = {
        B(QStringLiteral("增值税电子普通发票"), 220, 30),
        B(QStringLiteral("发票代码:"), 470, 30),
        B(QStringLiteral("发票号码:"), 470, 45),
        B(QStringLiteral("开票日期:"), 470, 60),
        B(QStringLiteral("校"), 470, 75),
        B(QStringLiteral("验"), 485, 75),
        B(QStringLiteral("码:"), 500, 75),
        B(QStringLiteral("购"), 25, 114),
        B(QStringLiteral("买"), 25, 133),
        B(QStringLiteral("方"), 25, 152),
        B(QStringLiteral("名"), 45, 110),
        B(QStringLiteral("称:"), 100, 110),
        B(QStringLiteral("纳税人识别号:"), 45, 125),
        B(QStringLiteral("销"), 25, 309),
        B(QStringLiteral("售"), 25, 328),
        B(QStringLiteral("方"), 25, 347),
        B(QStringLiteral("名"), 45, 305),
        B(QStringLiteral("称:"), 100, 305),
        B(QStringLiteral("纳税人识别号:"), 45, 320),
        B(QStringLiteral("货物或应税劳务、服务名称"), 30, 180),
        B(QStringLiteral("规格型号"), 205, 180),
        B(QStringLiteral("单"), 270, 180),
        B(QStringLiteral("位"), 282, 180),
        B(QStringLiteral("数"), 318, 180),
        B(QStringLiteral("量"), 330, 180),
        B(QStringLiteral("单"), 388, 180),
        B(QStringLiteral("价"), 400, 180),
        B(QStringLiteral("金"), 463, 180),
        B(QStringLiteral("额"), 475, 180),
        B(QStringLiteral("税率"), 528, 180),
        B(QStringLiteral("税"), 595, 180),
        B(QStringLiteral("额"), 607, 180),
        B(QStringLiteral("合"), 60, 262),
        B(QStringLiteral("计"), 100, 262),
        B(QStringLiteral("价税合计（大写）"), 30, 280),
        B(QStringLiteral("（小写）"), 450, 280),
    };
    // The date comes in four runs along its row and the check code in four five-digit groups. The
    // items fill rows 195 and 208, and a lone run at 221 carries only the rest of the second goods
    // name. "￥" stands apart from 1,300.50 but is joined to 18.03.
    const QVector<PdfTextBox> values = {
        B(QStringLiteral("031001900111"), 530, 30),
        B(QStringLiteral("12345678"), 530, 45),
        B(QStringLiteral("2019"), 530, 60),
        B(QStringLiteral("年07"), 552, 60),
        B(QStringLiteral("月20"), 575, 60),
        B(QStringLiteral("日"), 598, 60),
        B(QStringLiteral("12345"), 530, 75),
        B(QStringLiteral("67890"), 560, 75),
        B(QStringLiteral("11111"), 590, 75),
        B(QStringLiteral("22222"), 620, 75),
        B(QStringLiteral("演示采购股份有限公司"), 130, 110),
        B(QStringLiteral("91310000DEMO00001X"), 130, 125),
        B(QStringLiteral("示例商贸有限公司"), 130, 305),
        B(QStringLiteral("91440300SAMPLE0001"), 130, 320),
        B(QStringLiteral("*图书*演示手册"), 30, 195),
        B(QStringLiteral("1"), 350, 195),
        B(QStringLiteral("1000.00"), 395, 195),
        B(QStringLiteral("1000.00"), 475, 195),
        B(QStringLiteral("免税"), 530, 195),
        B(QStringLiteral("***"), 630, 195),
        B(QStringLiteral("*服务*这是一个很长的"), 30, 208),
        B(QStringLiteral("个"), 265, 208),
        B(QStringLiteral("2"), 350, 208),
        B(QStringLiteral("150.25"), 400, 208),
        B(QStringLiteral("300.50"), 478, 208),
        B(QStringLiteral("6%"), 530, 208),
        B(QStringLiteral("18.03"), 625, 208),
        B(QStringLiteral("服务名称"), 30, 221),
        B(QStringLiteral("￥"), 455, 262),
        B(QStringLiteral("1,300.50"), 465, 262),
        B(QStringLiteral("￥18.03"), 615, 262),
        B(QStringLiteral("￥"), 490, 280),
        B(QStringLiteral("1,318.53"), 500, 280),
    };
    // The title here is the ordinary electronic invoice's, so both title flags are expected to
    // stay false while sawInvoice is true.
    const PdfFields f = FindPdfFields(LabelsThenValues(labels, values));
    EXPECT_TRUE(f.sawInvoice);
    EXPECT_FALSE(f.specialTitle);
    EXPECT_FALSE(f.fullyDigitalTitle);
    // With no QR code, every value in the reading has to come from the page's fields.
    const EInvoiceReading r = PdfReadingFrom(f, std::nullopt, true);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    const EInvoice& inv = r.invoice;
    EXPECT_EQ(inv.code, QStringLiteral("031001900111"));
    EXPECT_EQ(inv.number, QStringLiteral("12345678"));
    // The runs "2019", "年07", "月20" and "日" are expected to join into yyyyMMdd, giving 20190720.
    EXPECT_EQ(inv.date, QStringLiteral("20190720"));
    // The four groups are expected joined without spaces, giving 20 digits.
    EXPECT_EQ(inv.checkCode, QStringLiteral("12345678901111122222"));
    EXPECT_EQ(inv.buyerName, QStringLiteral("演示采购股份有限公司"));
    EXPECT_EQ(inv.buyerTaxId, QStringLiteral("91310000DEMO00001X"));
    EXPECT_EQ(inv.sellerName, QStringLiteral("示例商贸有限公司"));
    EXPECT_EQ(inv.sellerTaxId, QStringLiteral("91440300SAMPLE0001"));
    // The separate "￥" and the thousands separator are both expected to drop out: "1,300.50"
    // becomes "1300.50".
    EXPECT_EQ(inv.amount, QStringLiteral("1300.50"));
    EXPECT_EQ(inv.tax, QStringLiteral("18.03"));
    EXPECT_EQ(inv.total, QStringLiteral("1318.53"));
    // The run at y 221 has nothing in the other columns, so it is expected not to make a third
    // line.
    ASSERT_EQ(inv.lines.size(), 2);
    EXPECT_EQ(inv.lines[0].goodsName, QStringLiteral("*图书*演示手册"));
    EXPECT_EQ(inv.lines[0].taxRate, QStringLiteral("免税"));
    EXPECT_EQ(inv.lines[0].tax, QStringLiteral("*"));
    // The continuation run from y 221, 13 below its row, is appended directly to the name with no
    // space between.
    EXPECT_EQ(inv.lines[1].goodsName, QStringLiteral("*服务*这是一个很长的服务名称"));
    EXPECT_EQ(inv.lines[1].unit, QStringLiteral("个"));
    EXPECT_EQ(inv.lines[1].price, QStringLiteral("150.25"));
    EXPECT_EQ(inv.lines[1].taxRate, QStringLiteral("6%"));
    EXPECT_FALSE(inv.fullyDigital);
}

// The fully digital page: buyer and seller side by side, told apart by
// their vertical labels; full-width colons inside the label's run; the
// value in the label's own run.
TEST(PdfFields, FullyDigitalSideBySide)
{
    // The number sits in its label's own run after a full-width colon, while the date is a run of
    // its own. The vertical labels stand at x 25 and x 345, both from y 88 to 128. The two "名称："
    // labels share row 98 at x 45 and 365, so only the left or right half can say whose name
    // follows. The totals use the half-width "¥", and the grand total sits inside its label's run.
    const QVector<PdfTextBox> boxes = {
        B(QStringLiteral("电子发票（增值税专用发票）"), 200, 30),
        B(QStringLiteral("发票号码：24312000000000000042"), 480, 30),
        B(QStringLiteral("开票日期："), 480, 45),
        B(QStringLiteral("2024年03月05日"), 540, 45),
        B(QStringLiteral("购"), 25, 88),
        B(QStringLiteral("买"), 25, 98),
        B(QStringLiteral("方"), 25, 108),
        B(QStringLiteral("信"), 25, 118),
        B(QStringLiteral("息"), 25, 128),
        B(QStringLiteral("销"), 345, 88),
        B(QStringLiteral("售"), 345, 98),
        B(QStringLiteral("方"), 345, 108),
        B(QStringLiteral("信"), 345, 118),
        B(QStringLiteral("息"), 345, 128),
        B(QStringLiteral("名称："), 45, 98),
        B(QStringLiteral("名称："), 365, 98),
        B(QStringLiteral("统一社会信用代码/纳税人识别号："), 45, 118),
        B(QStringLiteral("统一社会信用代码/纳税人识别号："), 365, 118),
        B(QStringLiteral("Demo Buying Co"), 80, 98),
        B(QStringLiteral("样本服务有限公司"), 400, 98),
        B(QStringLiteral("91310000DEMO00001X"), 190, 118),
        B(QStringLiteral("91440300SAMPLE0002"), 510, 118),
        B(QStringLiteral("合 计"), 60, 240),
        B(QStringLiteral("¥100.00"), 470, 240),
        B(QStringLiteral("¥6.00"), 620, 240),
        B(QStringLiteral("价税合计（大写）"), 30, 258),
        B(QStringLiteral("（小写）¥106.00"), 450, 258),
    };
    // The title carries both the special and the fully digital wording, so both flags are expected
    // true.
    const PdfFields f = FindPdfFields(boxes);
    EXPECT_TRUE(f.specialTitle);
    EXPECT_TRUE(f.fullyDigitalTitle);
    const EInvoice& inv = f.invoice;
    EXPECT_EQ(inv.number, QStringLiteral("24312000000000000042"));
    EXPECT_EQ(inv.buyerName, QStringLiteral("Demo Buying Co"));
    EXPECT_EQ(inv.sellerName, QStringLiteral("样本服务有限公司"));
    EXPECT_EQ(inv.buyerTaxId, QStringLiteral("91310000DEMO00001X"));
    EXPECT_EQ(inv.sellerTaxId, QStringLiteral("91440300SAMPLE0002"));

    // With the QR code of a fully digital invoice: its total checked.
    InvoiceQr qr;
    qr.type = QStringLiteral("31");
    qr.number = QStringLiteral("24312000000000000042");
    qr.amount = QStringLiteral("106.00");
    qr.date = QStringLiteral("20240305");
    // The QR code's number and date agree with the page (2024年03月05日), and its amount matches the
    // page's 106.00 total.
    const EInvoiceReading r = PdfReadingFrom(f, qr, true);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_TRUE(r.invoice.special);
    EXPECT_TRUE(r.invoice.fullyDigital);
    EXPECT_EQ(r.invoice.date, QStringLiteral("20240305"));

    // The QR number now differs from the page's in its last digit. The reading is expected to fail
    // with a reason naming the QR code's number first and the page's second.
    qr.number = QStringLiteral("24312000000000000043");
    const EInvoiceReading wrongNumber = PdfReadingFrom(f, qr, true);
    EXPECT_FALSE(wrongNumber.ok);
    EXPECT_EQ(wrongNumber.reason,
              QStringLiteral("二维码的发票号码 24312000000000000043 与发票上的 24312000000000000042 不符"));
}

// Without vertical labels the buyer's block is the first on the page.
TEST(PdfFields, PartiesByOrderWithoutVerticalLabels)
{
    // Neither block has a vertical label, and both sit at x 45. Each value sits in its label's
    // run, and the number's run comes last in the list.
    const QVector<PdfTextBox> boxes = {
        B(QStringLiteral("名称：甲公司"), 45, 100),
        B(QStringLiteral("名称：乙公司"), 45, 300),
        B(QStringLiteral("发票号码：00000001"), 400, 30),
    };
    // The 甲公司 block is both first in the list and higher on the page (y 100 against 300), so
    // either rule makes it the buyer's.
    const PdfFields f = FindPdfFields(boxes);
    EXPECT_EQ(f.invoice.buyerName, QStringLiteral("甲公司"));
    EXPECT_EQ(f.invoice.sellerName, QStringLiteral("乙公司"));
    EXPECT_EQ(f.invoice.number, QStringLiteral("00000001"));
}

// A page that is no invoice, and one with a QR code only.
TEST(PdfFields, NoInvoiceOnThePage)
{
    // A page with none of the invoice labels leaves sawInvoice false, and the reading fails with
    // its own reason.
    const PdfFields letter =
        FindPdfFields({B(QStringLiteral("Dear customer"), 10, 10), B(QStringLiteral("此致"), 10, 30)});
    EXPECT_FALSE(letter.sawInvoice);
    const EInvoiceReading r = PdfReadingFrom(letter, std::nullopt, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, QStringLiteral("PDF中找不到发票的字段，不是电子发票"));

    // The QR code alone does not say which figure its amount is: no guess.
    InvoiceQr qr;
    qr.type = QStringLiteral("10");
    qr.code = QStringLiteral("031001900111");
    qr.number = QStringLiteral("12345678");
    qr.amount = QStringLiteral("100.00");
    qr.date = QStringLiteral("20190720");
    // The QR code is taken with an empty page. Its single amount could be the amount or the total,
    // so the reading is refused rather than filled in.
    const EInvoiceReading qrOnly = PdfReadingFrom(FindPdfFields({}), qr, false);
    EXPECT_FALSE(qrOnly.ok);
    EXPECT_EQ(qrOnly.reason, QStringLiteral("PDF中只有二维码，读不出金额和税额"));
}

}  // namespace
