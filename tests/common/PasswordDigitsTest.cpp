#include <gtest/gtest.h>

#include "common/PasswordDigits.h"
#include "platform/text/Gbk.h"

TEST(PasswordDigits, EncodeTable)
{
    const struct {
        QString plain;
        QString digits;
    } cases[] = {
        {"", ""},
        {"abc", "301302303"},
        {"A", "201"},
        {"1", "121"},
        {"中", "626620"},  // GBK D6 D0: one character, two bytes, six digits
        {"a中1", "301626620121"},
        {"\x7f", "337"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.digits, EncodePsd(c.plain)) << c.plain.toStdString();
        EXPECT_EQ(c.plain, DecodePsd(c.digits)) << c.digits.toStdString();
    }
}

TEST(PasswordDigits, DecodeNeverFails)
{
    const struct {
        QString digits;
        QString plain;
    } cases[] = {
        {"12", ""},  // length not a multiple of three
        {"3013023", ""},
        {"999", "q"},                // (9*32 + 9*8 + 9) mod 256 = 113
        {"3x1", "a"},                // a character that is not a digit counts as 0
        {"中1", QString(QChar(1))},  // three bytes in GBK: 0, 0, 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plain, DecodePsd(c.digits)) << c.digits.toStdString();
}

TEST(PasswordDigits, RoundTripsEveryGbkText)
{
    const QString texts[] = {"passw0rd", "密码", "财务部 Ａ组", "~!@#$%^&*()_+", "测试-test-テ"};
    for (const QString& t : texts) {
        // What GBK can hold comes back exactly.
        const QString expected = Gbk::toUnicode(Gbk::fromUnicode(t));
        EXPECT_EQ(expected, DecodePsd(EncodePsd(t))) << t.toStdString();
        EXPECT_EQ(Gbk::fromUnicode(t).size() * 3, EncodePsd(t).size());
    }
}
