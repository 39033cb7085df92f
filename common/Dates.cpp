/*
 * Parses the standard date text and gives the first and last day of a date's month, each at
 * midnight.
 */
#include "common/Dates.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include "platform/AppError.h"

QDateTime StrToDateTimeStd(const QString& text)
{
    // A year of one to four digits, a time that may be left out, and seconds that may be left out;
    // e.g. "2024-2-30" matches the pattern, but its date is invalid, so the text throws.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        QTime time(0, 0, 0);
        if (m.capturedLength(4) > 0)
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                         m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0);
        // A wall-clock reading, not an instant of the machine's zone: in
        // local time a reading inside a daylight-saving gap would be invalid.
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    throw ConversionError(QStringLiteral("“%1”不是有效的日期时间").arg(text));
}

QDateTime MonthFirstDay(const QDateTime& date)
{
    const QDate d = date.date();
    // Unlike StrToDateTimeStd's result, this value has no UTC spec.
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0, 0));
}

QDateTime MonthLastDay(const QDateTime& date)
{
    const QDate d = date.date();
    // daysInMonth accounts for leap years: for any day of February 2024 this gives 2024-02-29.
    return QDateTime(QDate(d.year(), d.month(), d.daysInMonth()), QTime(0, 0, 0));
}
