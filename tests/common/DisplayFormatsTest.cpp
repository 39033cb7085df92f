/*
 * Tests that DisplaySize picks a unit by powers of 1024 with one decimal, and that DisplayDate and
 * DisplayDateTime use a fixed numeric layout whatever the default locale is.
 */
#include <gtest/gtest.h>

#include "common/DisplayFormats.h"

TEST(DisplayFormats, SizesCarryChineseOrBinaryUnits)
{
    struct Case {
        qint64 bytes;
        const char* shown;
    };
    // Below 1024 bytes the count is whole with 字节; from 1024 up the value is divided. For example,
    // 434176/1024 = 424.0 KB, and 1048575 bytes stays in KB as 1024.0 after rounding, because the
    // unit changes only at 1048576.
    const Case cases[] = {
        {0, "0 字节"},         {1023, "1023 字节"},    {1024, "1.0 KB"},
        {434176, "424.0 KB"},  {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
        {19188941, "18.3 MB"}, {1288490189, "1.2 GB"}, {qint64(5) << 40, "5.0 TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplaySize(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

TEST(DisplayFormats, DatesAndTimesIgnoreTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DisplayDate(QDate(2026, 12, 8)), QStringLiteral("2026-12-08"));
    EXPECT_EQ(DisplayDateTime(QDateTime(QDate(2026, 12, 18), QTime(9, 5, 0))), QStringLiteral("2026-12-18 09:05:00"));
    QLocale::setDefault(QLocale::system());
}
