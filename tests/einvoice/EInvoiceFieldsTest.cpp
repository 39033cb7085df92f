/*
 * Checks the EInvoiceFields helpers that turn printed figures, dates and tax rates into their
 * stored forms. Also checks CompleteAndCheck, which normalises an invoice's fields, fills in the
 * figure that follows from the other two, and refuses invoices it cannot store, with a named
 * reason.
 */
#include "platform/einvoice/EInvoiceFields.h"

#include <gtest/gtest.h>

namespace {

using namespace EInvoiceFields;

// Stored amounts have exactly two decimals. Currency signs, thousands separators and spaces are
// dropped and full-width digits converted, e.g. ¥1,234.50 to 1234.50 and ￥ 12 to 12.00. Three
// decimals, words, a lone minus sign or two points give an empty string.
TEST(EInvoiceFields, AmountsInTheirStoredForm)
{
    // clang-format off
    const struct { const char* printed; const char* stored; } cases[] = {
        {"¥1,234.50", "1234.50"}, {"￥ 12", "12.00"}, {"-3.1", "-3.10"}, {"０.５０", "0.50"},
        {"1 000.00", "1000.00"}, {"12.345", ""}, {"十元", ""}, {"", ""}, {"-", ""}, {"1.2.3", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeAmount(QString::fromUtf8(c.printed)), QString::fromUtf8(c.stored)) << c.printed;
}

// Stored dates are eight digits, YYYYMMDD. Single-digit months and days are padded (2023/5/1 to
// 20230501), and a time after the date is dropped. The leap day 2024-02-29 passes, while
// 2023-02-29, month 13, the year 1899 and five digits give an empty string.
TEST(EInvoiceFields, DatesInTheirStoredForm)
{
    // clang-format off
    const struct { const char* printed; const char* stored; } cases[] = {
        {"2019年07月20日", "20190720"}, {"2019 年07 月20 日", "20190720"}, {"2023-05-10 10:00:00", "20230510"},
        {"20230510", "20230510"}, {"2023/5/1", "20230501"}, {" 2024-02-29 ", "20240229"},
        {"2023-02-29", ""}, {"2023-13-01", ""}, {"1899-01-01", ""}, {"20231", ""}, {"yesterday", ""}, {"", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeDate(QString::fromUtf8(c.printed)), QString::fromUtf8(c.stored)) << c.printed;
}

// Fractions become percentages, 0.13 to 13% and 0.015 to 1.5%, and a bare 9 gains a percent sign.
// Rates in words pass through unchanged.
TEST(EInvoiceFields, RatesAsPrinted)
{
    // clang-format off
    const struct { const char* given; const char* shown; } cases[] = {
        {"0.13", "13%"}, {"0.06", "6%"}, {"13%", "13%"}, {"9", "9%"}, {"0.015", "1.5%"}, {"0", "0%"},
        {"免税", "免税"}, {"不征税", "不征税"}, {"", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeTaxRate(QString::fromUtf8(c.given)), QString::fromUtf8(c.shown)) << c.given;
}

// A number, a date in dashed form, and two of the three figures (amount 100 and tax 13) with no
// total, which the tests below complete or spoil.
EInvoice Minimal()
{
    EInvoice inv;
    inv.number = QStringLiteral("12345678");
    inv.date = QStringLiteral("2024-01-05");
    inv.amount = QStringLiteral("100");
    inv.tax = QStringLiteral("13");
    return inv;
}

// What follows from the rest is completed; a cent of rounding is allowed.
TEST(EInvoiceFields, CompletesTheMissingFigure)
{
    EInvoice inv = Minimal();
    QString reason;
    ASSERT_TRUE(CompleteAndCheck(inv, &reason)) << reason.toStdString();
    // The total is derived as 100 + 13 = 113.00, and the dashed date is stored as 20240105.
    EXPECT_EQ(inv.total, QStringLiteral("113.00"));
    EXPECT_EQ(inv.date, QStringLiteral("20240105"));

    inv = Minimal();
    inv.amount.clear();
    inv.total = QStringLiteral("¥113.00");
    ASSERT_TRUE(CompleteAndCheck(inv, &reason));
    // With the amount cleared, it is derived as 113.00 − 13 = 100.00 once the ¥ is stripped from
    // the total.
    EXPECT_EQ(inv.amount, QStringLiteral("100.00"));

    inv = Minimal();
    // 113.01 is one cent off 113 and is accepted; 113.02 is two cents off and is refused.
    inv.total = QStringLiteral("113.01");
    EXPECT_TRUE(CompleteAndCheck(inv, &reason));
    inv = Minimal();
    inv.total = QStringLiteral("113.02");
    EXPECT_FALSE(CompleteAndCheck(inv, &reason));
    EXPECT_EQ(reason, QStringLiteral("金额 100.00 加税额 13.00 不等于价税合计 113.02"));
}

TEST(EInvoiceFields, RefusesWhatCannotBeStored)
{
    // clang-format off
    const struct { const char* what; void (*spoil)(EInvoice&); const char* reason; } cases[] = {
        {"no number", [](EInvoice& i) { i.number.clear(); }, "缺少发票号码"},
        {"letters in the number", [](EInvoice& i) { i.number = QStringLiteral("12AB5678"); }, "发票号码不对：12AB5678"},
        {"no date", [](EInvoice& i) { i.date.clear(); }, "缺少开票日期"},
        {"one figure only", [](EInvoice& i) { i.tax.clear(); }, "缺少金额"},
        {"long buyer", [](EInvoice& i) { i.buyerName = QString(101, u'甲'); }, "购买方名称过长（101 个字符，至多 100 个）"},
        {"long remark", [](EInvoice& i) { i.remark = QString(1001, u'注'); }, "备注过长（1001 个字符，至多 1000 个）"},
        {"bad tax id", [](EInvoice& i) { i.sellerTaxId = QStringLiteral("9144-0300"); }, "纳税人识别号不对：9144-0300"},
        {"line tax off", [](EInvoice& i) {
             // A single line with sum 100, rate 13% and tax 12, so the lines' tax total of 12.00
             // differs from the invoice's 13.00.
             i.lines = {EInvoiceLine{QStringLiteral("笔"), {}, {}, {}, {}, QStringLiteral("100"), QStringLiteral("13%"), QStringLiteral("12")}};
         }, "货物行的税额合计 12.00 不等于发票税额 13.00"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case spoils a fresh Minimal invoice in one field only, so the exact reason compared
        // belongs to that field alone.
        EInvoice inv = Minimal();
        c.spoil(inv);
        QString reason;
        EXPECT_FALSE(CompleteAndCheck(inv, &reason)) << c.what;
        EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << c.what;
    }
}

}  // namespace
