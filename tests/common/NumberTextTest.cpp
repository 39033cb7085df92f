/*
 * Tests the numeric text helpers. ParseAmountCents reads an amount into whole cents, accepts a
 * sign, blanks around the number, a bare leading or trailing point and an exponent, and refuses
 * overflow, infinity, NaN and malformed text. FormatCents writes cents with thousands commas and
 * two decimals. NumberFromText reads a number from either text type or throws ConversionError with
 * a quoted message. CompareWholeNumbers compares integer texts of any length exactly.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "common/NumberText.h"
#include "platform/AppError.h"

TEST(NumberText, AmountCents)
{
    // Halves round away from zero: " -0.005 " gives -1 cent. "2.675" gives 268, so rounding
    // follows the decimal digits, since 2.675 as a double lies just below 2.675. 99999999999999.99
    // is the largest value accepted, and 10^14 is already refused.
    const struct {
        const char* text;
        bool ok;
        qint64 cents;
    } cases[] = {
        {"1234.56", true, 123456},
        {" -0.005 ", true, -1},
        {"0.004", true, 0},
        {"2.675", true, 268},
        {"7", true, 700},
        {".5", true, 50},
        {"1.", true, 100},
        {"+3.10", true, 310},
        {"1e2", true, 10000},
        {"99999999999999.99", true, 9999999999999999},
        {"100000000000000", false, 0},
        {"1e300", false, 0},
        {"inf", false, 0},
        {"-nan", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"1.2.3", false, 0},
        {"1,5", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
    };
    for (const auto& c : cases) {
        // The -42 start is checked only when parsing succeeds, so a failed parse may leave any
        // value.
        qint64 cents = -42;
        EXPECT_EQ(c.ok, ParseAmountCents(QString::fromUtf8(c.text), &cents)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.cents, cents) << c.text;
        }
    }
    // The locale's own decimal separator, besides ".".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    qint64 cents = 0;
    EXPECT_TRUE(ParseAmountCents(u"1,5", &cents));
    EXPECT_EQ(150, cents);
    // The default locale is reset so later cases read "," as invalid again.
    QLocale::setDefault(QLocale::c());

    // A negative value keeps its sign before the grouped digits, e.g. -123456705 cents gives
    // -1,234,567.05.
    EXPECT_EQ("-1,234,567.05", FormatCents(-123456705));
    EXPECT_EQ("0.00", FormatCents(0));
    EXPECT_EQ("999.09", FormatCents(99909));
}

// The one reader of amounts that must be numbers (detail, send, export).
TEST(NumberText, NumberFromTextReadsBothFormsAndRefusesTheRest)
{
    EXPECT_DOUBLE_EQ(1234.5, NumberFromText(u" 1234.5"));
    EXPECT_DOUBLE_EQ(-0.25, NumberFromText(QByteArrayView("-0.25")));
    // Each bad text is tried through both the QString and the QByteArrayView overloads; a
    // thousands separator is refused.
    for (const char* bad : {"", "abc", "1,234.50", "12x", "inf", "nan"}) {
        EXPECT_THROW(NumberFromText(QString::fromUtf8(bad)), ConversionError) << bad;
        EXPECT_THROW(NumberFromText(QByteArrayView(bad)), ConversionError) << bad;
    }
    try {
        NumberFromText(u"n/a");
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(QStringLiteral("“n/a”不是有效的数值"), e.message());
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(1.5, NumberFromText(u"1,5"));
    // Under German, the grouping point of "1.234,5" is refused; only a single decimal separator is
    // read.
    EXPECT_THROW(NumberFromText(u"1.234,5"), ConversionError);
    QLocale::setDefault(QLocale::c());
}

TEST(NumberText, WholeNumbersCompareExactly)
{
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"12345678901234567890", "12345678901234567891", -1},
        {"007", "7", 0},
        {"-0", "0", 0},
        {"-12", "-3", -1},
        {" +5", "5", 0},
        {"100", "99", 1},
        {"-100000000000000000000", "1", -1},
        {"0000000000000000000000009", "10", -1},
    };
    for (const auto& c : cases) {
        // Each pair is checked in both directions, so the result must flip sign when the arguments
        // swap.
        EXPECT_EQ(c.order, CompareWholeNumbers(QString::fromUtf8(c.a), QString::fromUtf8(c.b))) << c.a << " " << c.b;
        EXPECT_EQ(-c.order, CompareWholeNumbers(QString::fromUtf8(c.b), QString::fromUtf8(c.a))) << c.b << " " << c.a;
    }
}
