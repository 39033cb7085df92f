#include <gtest/gtest.h>

#include "common/Dates.h"
#include "platform/AppError.h"

TEST(Dates, StrToDateTimeStdParsesDateAndOptionalTime)
{
    const struct {
        QString text;
        QDateTime expected;
    } cases[] = {
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2024-02-29 13:05:09", QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9))},
        {"2009-1-5 0:00:00", QDateTime(QDate(2009, 1, 5), QTime(0, 0))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, StrToDateTimeStd(c.text)) << c.text.toStdString();

    const QString bad[] = {"", "2023-02-29", "2024/01/05", "20240105", "2024-01-05 24:00:00", "2024-13-01",
                           "2024-01-05T10:00:00", "abc"};
    for (const QString& text : bad)
        EXPECT_THROW(StrToDateTimeStd(text), ConversionError) << text.toStdString();
}

TEST(Dates, MonthFirstAndLastDayAtMidnight)
{
    const struct {
        QDate day;
        QDate first, last;
    } cases[] = {
        {QDate(2000, 2, 15), QDate(2000, 2, 1), QDate(2000, 2, 29)},   // divisible by 400
        {QDate(1900, 2, 10), QDate(1900, 2, 1), QDate(1900, 2, 28)},   // divisible by 100 only
        {QDate(2024, 2, 29), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2023, 2, 1), QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2023, 4, 30), QDate(2023, 4, 1), QDate(2023, 4, 30)},
        {QDate(2023, 12, 31), QDate(2023, 12, 1), QDate(2023, 12, 31)},
        {QDate(2023, 9, 1), QDate(2023, 9, 1), QDate(2023, 9, 30)},
    };
    for (const auto& c : cases) {
        const QDateTime at(c.day, QTime(17, 45, 12));
        EXPECT_EQ(QDateTime(c.first, QTime(0, 0)), MonthFirstDay(at)) << c.day.toString().toStdString();
        EXPECT_EQ(QDateTime(c.last, QTime(0, 0)), MonthLastDay(at)) << c.day.toString().toStdString();
    }
}
