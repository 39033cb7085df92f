/*
 * Tests the date helpers. StrToDateTimeStd turns a "year-month-day" text, with an optional
 * "hour:minute:second" part, into a UTC QDateTime and throws ConversionError for any other form.
 * The second test shows that the result does not depend on the process time zone. The third pins
 * MonthFirstDay and MonthLastDay to midnight on the month's first and last day. The zone test
 * changes TZ and calls tzset so the C runtime rereads it, then puts the variable back as it found
 * it.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "common/Dates.h"
#include "platform/AppError.h"

TEST(Dates, StrToDateTimeStdParsesDateAndOptionalTime)
{
    // Each text is paired with the UTC value it must yield; the third case shows that one-digit
    // months, days and hours are accepted.
    const struct {
        QString text;
        QDateTime expected;
    } cases[] = {
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
        {"2024-02-29 13:05:09", QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9), Qt::UTC)},
        {"2009-1-5 0:00:00", QDateTime(QDate(2009, 1, 5), QTime(0, 0), Qt::UTC)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, StrToDateTimeStd(c.text)) << c.text.toStdString();

    // Each of these must throw: 2023 has no February 29, 24:00:00 is past the last valid time, and
    // slashes, the compact form, a "T" separator and empty text are not the accepted layout.
    const QString bad[] = {"",           "2023-02-29",          "2024/01/05", "20240105", "2024-01-05 24:00:00",
                           "2024-13-01", "2024-01-05T10:00:00", "abc"};
    for (const QString& text : bad)
        EXPECT_THROW(StrToDateTimeStd(text), ConversionError) << text.toStdString();
}

// A reading in a daylight-saving gap or overlap of the machine's zone is
// the same valid reading as anywhere else.
TEST(Dates, StrToDateTimeStdIgnoresTheMachinesTimeZone)
{
    // Both the value and whether TZ is set at all are kept, because an unset TZ and an empty one
    // differ to the C library.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    const struct {
        const char* zone;
        QString text;
        QDate date;
        QTime time;
    } cases[] = {
        {"Europe/Berlin", "2024-03-31 02:30:00", {2024, 3, 31}, {2, 30}},   // spring gap
        {"Europe/Berlin", "2024-10-27 02:30:00", {2024, 10, 27}, {2, 30}},  // autumn overlap
        {"America/Sao_Paulo", "2018-11-04", {2018, 11, 4}, {0, 0}},         // a day starting in a gap
    };
    for (const auto& c : cases) {
        // tzset makes the C runtime's local-time conversions pick up the new zone before the call.
        qputenv("TZ", c.zone);
        tzset();
        const QDateTime got = StrToDateTimeStd(c.text);
        EXPECT_TRUE(got.isValid()) << c.zone << " " << c.text.toStdString();
        EXPECT_EQ(got.date(), c.date) << c.zone;
        EXPECT_EQ(got.time(), c.time) << c.zone;
        // Comparing the rendered text with the UTC value catches a reading that was shifted by an
        // hour into or out of the gap.
        EXPECT_EQ(got.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                  QDateTime(c.date, c.time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    // Restoring or unsetting TZ, followed by tzset, keeps the zone change from reaching later
    // tests.
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(Dates, MonthFirstAndLastDayAtMidnight)
{
    // The cases include both century rules: 2000 is divisible by 400 and has February 29, while
    // 1900 is divisible only by 100 and does not.
    const struct {
        QDate day;
        QDate first, last;
    } cases[] = {
        {QDate(2000, 2, 15), QDate(2000, 2, 1), QDate(2000, 2, 29)},  // divisible by 400
        {QDate(1900, 2, 10), QDate(1900, 2, 1), QDate(1900, 2, 28)},  // divisible by 100 only
        {QDate(2024, 2, 29), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2023, 2, 1), QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2023, 4, 30), QDate(2023, 4, 1), QDate(2023, 4, 30)},
        {QDate(2023, 12, 31), QDate(2023, 12, 1), QDate(2023, 12, 31)},
        {QDate(2023, 9, 1), QDate(2023, 9, 1), QDate(2023, 9, 30)},
    };
    for (const auto& c : cases) {
        // A late time of day on the input shows that both results are reset to midnight, e.g.
        // 2000-02-15 17:45:12 gives 2000-02-01 00:00 and 2000-02-29 00:00.
        const QDateTime at(c.day, QTime(17, 45, 12));
        EXPECT_EQ(QDateTime(c.first, QTime(0, 0)), MonthFirstDay(at)) << c.day.toString().toStdString();
        EXPECT_EQ(QDateTime(c.last, QTime(0, 0)), MonthLastDay(at)) << c.day.toString().toStdString();
    }
}
